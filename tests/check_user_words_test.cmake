# The words check names exactly the statements of the fixture that fill raw failure text into
# words (each marked "// flagged" on its first line), by file and line, and fails on them.
# Run as: cmake -DCHECK=<CheckUserWords.cmake> -DFIXTURE=<folder> -P check_user_words_test.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE} -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "The check passed a folder that fills raw failure text into words:\n${output}")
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

string(REGEX MATCHALL "[A-Za-z_/]+\\.(h|cpp):[0-9]+: (a raw text|words with)" reports "${output}")
set(reported "")
foreach(report ${reports})
  string(REGEX REPLACE ": (a raw text|words with)$" "" at "${report}")
  list(APPEND reported "${at}")
endforeach()

list(SORT expected)
list(SORT reported)
if(NOT expected STREQUAL reported)
  message(FATAL_ERROR "Expected the check to name:\n  ${expected}\nIt named:\n  ${reported}\nIts output:\n${output}")
endif()
list(LENGTH expected count)
message(STATUS "The check named the ${count} statements that fill raw failure text into words")
