# Fails when code anywhere in the app puts a failure's raw text into words written for the user.
# A failure is shown by its words (UserWords, base/exceptions.h) as they stand, so their only
# source is a literal: the type takes nothing else, and this check covers what it cannot see,
# the values a literal's placeholders are filled with. It flags
#   - a raw text filled into the words: .arg( of a UserWords literal holding errorString(),
#     errorMessage(, errorSummary(, what(), message(), serverMessage, detailsJson, rawText, a
#     process's standard error, a reply's statusMessage, strerror or errnoText;
#   - words with nothing written in them (UserWords(u"%1").arg(...)), which pass any text on.
# The raw text belongs beside the words, as the failure's detail (StateError(words, detail)),
# which only "Copy full details" and the log show. Comments are not read.
# Run as: cmake -DSOURCE_DIR=<repo>/src/app -P CheckUserWords.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
if(NOT files)
  message(FATAL_ERROR "No C++ file found under ${SOURCE_DIR}: nothing was checked")
endif()
list(SORT files)

set(raw "(errorString|errorMessage|errorSummary|what|message|strerror|errnoText)[ ]*[(]|serverMessage|detailsJson|rawText|StandardError|statusMessage")
set(arg "[.]arg[(]([^()]|[(][^()]*[)])*")
set(literal "UserWords[(]([ ]*u?\"[^\"]*\")+[ ]*[)]")
set(rules
  "${literal}([ ]*${arg}[)])*[ ]*${arg}([(][^()]*)?(${raw})|a raw text filled into words"
  "UserWords[(][ ]*u?\"[^\"A-Za-z]*\"[ ]*[)][ ]*[.]arg[(]|words with nothing written in them")

set(violations "")
foreach(file ${files})
  file(READ ${SOURCE_DIR}/${file} text)
  # Escaped quotes never end a literal; characters CMake lists treat specially are kept apart.
  string(REPLACE "\\\"" "" text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\\" "/" text "${text}")
  string(REGEX MATCHALL "/\\*([^*]|\\*+[^*/])*\\*+/" blocks "${text}")
  foreach(block IN LISTS blocks)
    string(REGEX REPLACE "[^\n]" "" kept "${block}")
    string(REPLACE "${block}" "${kept}" text "${text}")
  endforeach()
  # A statement ends at ";" (kept as "@end@"), "{" or "}"; it is judged whole, and named by its
  # first line that makes words.
  string(REPLACE ";" "@end@" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  set(statement "")
  set(at 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(at EQUAL 0 AND code MATCHES "UserWords")
      set(at ${number})
    endif()
    string(APPEND statement " ${code}")
    if(code MATCHES "@end@|[{}]")
      if(at GREATER 0)
        string(REGEX REPLACE "[ \t]+" " " statement "${statement}")
        foreach(rule IN LISTS rules)
          string(REGEX REPLACE "\\|[^|]*$" "" pattern "${rule}")
          string(REGEX REPLACE "^.*\\|" "" name "${rule}")
          if(statement MATCHES "${pattern}")
            list(APPEND violations "${file}:${at}: ${name}")
          endif()
        endforeach()
      endif()
      set(statement "")
      set(at 0)
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Words written for the user take no raw failure text: pass it as the failure's detail "
                      "(StateError(words, detail)):\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "No raw failure text is filled into words in ${count} files")
