# Runs a validator and fails on anything it says but success, hints, notes and warnings included (on which the
# validators may exit 0), except the tags named in ALLOW.
#   cmake "-DCOMMAND=validator;arg;..." [-DALLOW=tag;...] -P Validated.cmake
execute_process(COMMAND ${COMMAND} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
set(said "${out}${err}")
string(REGEX REPLACE "[^\n]*Validation was successful[^\n]*" "" said "${said}")
foreach(tag IN LISTS ALLOW)
    string(REGEX REPLACE "[^\n]*: ${tag}( [^\n]*)?" "" said "${said}")
endforeach()
string(STRIP "${said}" said)
if(NOT status EQUAL 0 OR NOT said STREQUAL "")
    message(FATAL_ERROR "${COMMAND} (exit ${status}):\n${out}${err}")
endif()
