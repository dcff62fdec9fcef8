# The Repeater check fails, saying so, where it finds no QML file to look at: an empty folder, a
# folder that is not there, and a folder of other files (a check pointed at the wrong place
# would otherwise pass having looked at nothing).
# Run as: cmake -DCHECK=<CheckRepeaters.cmake> -DWORK_DIR=<scratch folder> -DNO_QML=<folder without .qml>
#           -P check_repeaters_no_qml_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/empty)

set(failures "")
foreach(folder ${WORK_DIR}/empty ${WORK_DIR}/missing ${NO_QML})
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${folder} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    list(APPEND failures "${folder}: passed:\n${output}")
  elseif(NOT output MATCHES "No QML file")
    list(APPEND failures "${folder}: failed without saying it found no QML file:\n${output}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "The check failed on each folder without QML files")
