# Fails when code of the screens (features/) or the shared controls (ui/) reaches a failure's raw
# text. A screen says a failure in words: errorBannerMessage, failureLine, ErrorDetail (whose
# report holds the raw text, behind "Copy full details") and the message functions built on them;
# the raw text goes only to the diagnostic log, through logFailure (services/diagnostics). So the
# raw sources are forbidden here:
#   rawText                    the field of ErrorInfo that holds the failure's own text
#   errorMessage( errorSummary(  the raw text, and the type name with it
#   .what() .message() .serverMessage() .detailsJson()  (and ->) an exception's own texts
# ui/error_detail.cpp, which turns failures into words and reports, is the one exception.
# Comments are not read.
# Run as: cmake -DSOURCE_DIR=<repo>/src/app -P CheckFailureWords.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(folders "features;ui")
set(exempt "ui/error_detail.cpp")
set(ident_char "A-Za-z0-9_")
set(rules
  "(^|[^${ident_char}])rawText([^${ident_char}]|$)|rawText"
  "(^|[^${ident_char}])errorMessage[ \t]*\\(|errorMessage("
  "(^|[^${ident_char}])errorSummary[ \t]*\\(|errorSummary("
  "(\\.|->)[ \t]*what[ \t]*\\(|what()"
  "(\\.|->)[ \t]*message[ \t]*\\(|message()"
  "(\\.|->)[ \t]*serverMessage[ \t]*\\(|serverMessage()"
  "(\\.|->)[ \t]*detailsJson[ \t]*\\(|detailsJson()")

set(files "")
foreach(folder ${folders})
  file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  list(APPEND files ${found})
endforeach()
# Having looked at nothing proves nothing: a moved or mistyped folder must not pass.
if(NOT files)
  message(FATAL_ERROR "No C++ file found under ${SOURCE_DIR}/{${folders}}: nothing was checked")
endif()
list(SORT files)

set(violations "")
foreach(file ${files})
  if(file IN_LIST exempt)
    continue()
  endif()
  file(READ ${SOURCE_DIR}/${file} text)
  # Characters CMake lists treat specially never matter to the rules.
  string(REPLACE ";" " " text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\\" "/" text "${text}")
  # Block comments keep their line ends, so that line numbers hold.
  string(REGEX MATCHALL "/\\*([^*]|\\*+[^*/])*\\*+/" blocks "${text}")
  foreach(block IN LISTS blocks)
    string(REGEX REPLACE "[^\n]" "" kept "${block}")
    string(REPLACE "${block}" "${kept}" text "${text}")
  endforeach()
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "//.*$" "" code "${line}")
    foreach(rule IN LISTS rules)
      string(REGEX REPLACE "\\|[^|]*$" "" pattern "${rule}")
      string(REGEX REPLACE "^.*\\|" "" name "${rule}")
      if(code MATCHES "${pattern}")
        list(APPEND violations "${file}:${number}: ${name} reaches a failure's raw text")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Screens must say failures in words (errorBannerMessage, failureLine, ErrorDetail) and "
                      "log the raw text with logFailure:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "No raw failure text reaches the screens in ${count} files")
