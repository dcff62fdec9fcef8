# The raw-failure-text check names exactly the lines of the fixture that reach a failure's raw
# text (each marked "// flagged"), by file and line, and fails on them.
# Run as: cmake -DCHECK=<CheckFailureWords.cmake> -DFIXTURE=<folder> -P check_failure_words_test.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE} -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "The check passed a folder that shows raw failure texts:\n${output}")
endif()

set(expected "")
file(GLOB_RECURSE files RELATIVE ${FIXTURE} ${FIXTURE}/*.h ${FIXTURE}/*.cpp)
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

string(REGEX MATCHALL "[A-Za-z_/]+\\.(h|cpp):[0-9]+: [^ ]+ reaches" reports "${output}")
set(reported "")
foreach(report ${reports})
  string(REGEX REPLACE ": [^ ]+ reaches$" "" at "${report}")
  list(APPEND reported "${at}")
endforeach()

list(SORT expected)
list(SORT reported)
if(NOT expected STREQUAL reported)
  message(FATAL_ERROR "Expected the check to name:\n  ${expected}\nIt named:\n  ${reported}\nIts output:\n${output}")
endif()
list(LENGTH expected count)
message(STATUS "The check named the ${count} lines that reach a failure's raw text")
