# The Debian package vandrel, made in a build folder by `cpack -G DEB` (scripts/test-package.sh builds, checks,
# installs and removes it): what `cmake --install` lays out, under /usr, with stripped programs, compressed man
# pages, the changelog written from CHANGELOG.md and the manual's doc-base entry (packaging/DebianStaging.cmake),
# and dependencies computed from the programs by dpkg-shlibdeps. docs/packaging.md says why it is made this way.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vandrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vandrel developers")
set(CPACK_PACKAGE_CONTACT "${VANDREL_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find and remove duplicate nodes in XML files")
# Lines of at most 80 characters, as the Debian control file wants them.
set(CPACK_PACKAGE_DESCRIPTION [=[
Vandrel finds and removes duplicate nodes in XML files. The candidate nodes
are named by an XPath (/catalog/item), what identifies each of them by a key
XPath (@id, a child element, or the candidate's own text). Candidates with
equal keys are duplicates: the first in document order stays, every later one
goes. Keys are compared by the locale's collation, letter case ignored unless
asked for.

The desktop program vandrel opens one file, suggests XPaths from its
structure, reports every duplicate and shows the cleaned document; a second
tab cleans many files into a folder of your choice. The command-line tool
vandrel-cli does the same for scripts and pipelines, and reads large files
once while removing.

Saves cut the removed nodes out of the source and change nothing else.
Loading is safe for untrusted files: no external entity or DTD is read and
nothing touches the network.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped by the staging script, as dh_strip strips, rather than by CPack's plain strip.
set(CPACK_STRIP_FILES FALSE)
set(CPACK_VANDREL_STRIP ${CMAKE_STRIP})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.vandrel.example/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/DebianStaging.cmake)
set(CPACK_VANDREL_DEBIAN_CHANGELOG ${VANDREL_DEBIAN_CHANGELOG})
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
