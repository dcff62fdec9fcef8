# The Repeater check names exactly the Repeaters of the fixture that sit directly in a layout
# (each marked "// flagged" on its line), by file and line, and fails on them.
# Run as: cmake -DCHECK=<CheckRepeaters.cmake> -DFIXTURE=<folder> -P check_repeaters_test.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE} -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "The check passed a folder with Repeaters directly in layouts:\n${output}")
endif()

set(expected "")
file(GLOB files RELATIVE ${FIXTURE} ${FIXTURE}/*.qml)
foreach(file ${files})
  file(STRINGS ${FIXTURE}/${file} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "// flagged")
      list(APPEND expected "${file}:${number}")
    endif()
  endforeach()
endforeach()

string(REGEX MATCHALL "[A-Za-z_]+\\.qml:[0-9]+: Repeater directly inside" reports "${output}")
set(reported "")
foreach(report ${reports})
  string(REGEX REPLACE ": Repeater directly inside$" "" at "${report}")
  list(APPEND reported "${at}")
endforeach()

list(SORT expected)
list(SORT reported)
if(NOT expected STREQUAL reported)
  message(FATAL_ERROR "Expected the check to name:\n  ${expected}\nIt named:\n  ${reported}\nIts output:\n${output}")
endif()
list(LENGTH expected count)
message(STATUS "The check named the ${count} Repeaters placed directly in layouts")
