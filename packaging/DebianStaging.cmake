# CPack runs this in the Debian package's staging folder, after the install and before the archive, to do what
# Debian's own tools (dh_strip, dh_installman, dh_installchangelogs, dh_installdocs) would: programs stripped of
# debugging data and notes, man pages compressed, the changelog written from CHANGELOG.md, the manual registered
# with doc-base. `cmake --install` leaves the files as they are.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
find_program(GZIP gzip REQUIRED)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "failed: ${ARGN}")
    endif()
endfunction()

foreach(program vandrel vandrel-cli)
    run(${CPACK_VANDREL_STRIP} --remove-section=.comment --remove-section=.note --strip-unneeded ${root}/bin/${program})
endforeach()

file(GLOB pages ${root}/share/man/man*/*.[0-9])
if(pages STREQUAL "")
    message(FATAL_ERROR "no man pages under ${root}/share/man")
endif()
foreach(page IN LISTS pages)
    run(${GZIP} -9nf ${page})
endforeach()

execute_process(COMMAND ${GZIP} -9nc ${CPACK_VANDREL_DEBIAN_CHANGELOG}
                OUTPUT_FILE ${root}/share/doc/vandrel/changelog.gz RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${CPACK_VANDREL_DEBIAN_CHANGELOG} failed")
endif()

set(manual ${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/vandrel/vandrel.html)
file(WRITE ${root}/share/doc-base/vandrel "Document: vandrel
Title: Vandrel user manual
Author: Vandrel developers
Abstract: How to find and remove duplicate nodes in XML files with the desktop
 program vandrel and the command-line tool vandrel-cli.
Section: Text

Format: HTML
Index: ${manual}
Files: ${manual}
")
