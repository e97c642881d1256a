# Writes the vandrel-cli(1) man page from the program's own --help texts, so the page cannot drift from them.
#   cmake -DCLI=path/to/vandrel-cli -DOUT=vandrel-cli.1 -DVERSION=1.1 -P ManPage.cmake
function(help_text result)
    execute_process(COMMAND ${CLI} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${CLI} ${ARGN} --help failed")
    endif()
    string(REPLACE "\\" "\\e" text "${text}")
    string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" text "${text}")
    set(${result} "${text}" PARENT_SCOPE)
endfunction()

help_text(overview)
set(page ".TH VANDREL-CLI 1 \"\" \"Vandrel ${VERSION}\" \"User Commands\"
.SH NAME
vandrel-cli \\- find and remove duplicate nodes in XML files
.SH SYNOPSIS
.B vandrel-cli
.I COMMAND
[\\fIOPTIONS\\fR] \\fIFILE\\fR...
.SH DESCRIPTION
Each command takes a candidate XPath (\\fB-n\\fR), evaluated from the root element, and a key XPath
(\\fB-k\\fR), evaluated from each candidate. Candidates with equal keys are duplicates; the first in
document order stays (\\fB--keep last\\fR: the last).
.PP
.nf
${overview}.fi
.SH COMMANDS
")
foreach(command remove report scan batch paths keys)
    help_text(text ${command})
    string(APPEND page ".SS ${command}\n.nf\n${text}.fi\n")
endforeach()
string(APPEND page ".SH EXIT STATUS
0 success; 1 a file did not load, an XPath failed or a write failed; 2 wrong usage;
3 \\fBremove --check\\fR found duplicates.
.SH SEE ALSO
The manual with examples: \\fI/usr/share/doc/vandrel/cli.md\\fR (under the installation prefix).
")
file(WRITE ${OUT} "${page}")
