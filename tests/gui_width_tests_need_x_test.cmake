# The GUI tests that change the window's width while a layout rearranges try something only under
# an X server. Without one (no display, and no Xvfb to start) each must fail and say why, never
# pass offscreen.
# Run as: cmake -DGUI_TESTS=<app_gui_tests> -DNO_PROGRAMS=<empty folder> -P gui_width_tests_need_x_test.cmake
set(filter "*WindowChangesWidth*")
file(MAKE_DIRECTORY ${NO_PROGRAMS})
# A PATH without Xvfb and no DISPLAY: the test main falls back to the offscreen platform.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY PATH=${NO_PROGRAMS} QT_QPA_PLATFORM=offscreen
    ${GUI_TESTS} --gtest_filter=${filter}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

string(REGEX MATCHALL "\\[ RUN      \\] [^\n]*" ran "${output}")
string(REGEX MATCHALL "\\[       OK \\] [^\n]*" passed "${output}")
string(REGEX MATCHALL "runs on the \"offscreen\" platform" refusals "${output}")
list(LENGTH ran ran_count)
list(LENGTH passed passed_count)
list(LENGTH refusals refusal_count)
if(result EQUAL 0 OR ran_count LESS 2 OR NOT passed_count EQUAL 0 OR NOT refusal_count EQUAL ran_count)
  message(FATAL_ERROR "Offscreen, the width-change tests must each fail saying they need the X server "
    "(ran ${ran_count}, passed ${passed_count}, said why ${refusal_count}, exit ${result}):\n${output}")
endif()
message(STATUS "Offscreen, the ${ran_count} width-change tests failed, each saying it needs the X server")
