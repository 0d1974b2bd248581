# Run after each link of a test program (cmake -P): finds which of its tests are process tests
# and writes them ("Suite.Test"), as the list KZ_PROCESS_TESTS, to the file OUT for
# test_labels.cmake.
#
#   -D PROGRAM=<test program> -D OUT=<file to write> -D SOURCE_DIR=<the source tree>
#
# A test is a process test when its code starts a process (a built program, a forked child, a
# shell) or opens a pseudo-terminal or a socket, itself or through a helper of its file or of
# the test support headers it includes: such tests wait on other processes and on time, and
# they are what a quick run leaves out. The program names each test's file and line itself (its
# JSON listing), so a new test or a test moved needs no list here.

cmake_policy(VERSION 3.20)
if(NOT PROGRAM OR NOT OUT OR NOT SOURCE_DIR)
  message(FATAL_ERROR "test_kinds.cmake needs -D PROGRAM=... -D OUT=... -D SOURCE_DIR=...")
endif()

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests "--gtest_output=json:${OUT}.json"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors TIMEOUT 60)
if(NOT status EQUAL 0 OR NOT EXISTS "${OUT}.json")
  message(FATAL_ERROR "${PROGRAM} did not list its tests (${status}): ${errors}")
endif()
file(READ "${OUT}.json" listing)
file(REMOVE "${OUT}.json")

# What a file does to be a process test, as the facilities it calls: the test support's ways of
# running programs and children, the platform's program starts, and the system calls themselves.
set(word_before "(^|[^A-Za-z0-9_])")
set(word_after "([^A-Za-z0-9_]|$)")
set(process_calls
    "run_process|start_child|run_with_fault|run_and_kill_after|run_with_file_size_limit"
    "run_on_own_terminal|run_program|start_program|built_program|make_tcp_connection"
    "listen_on_loopback|fork|forkpty|openpty|socket|posix_spawn|posix_spawnp")
list(JOIN process_calls "|" process_calls)
# Classes whose work runs a program from their .cpp, out of the scan's sight: Crashmail tosses
# by running crashmail.
set(process_types "PtyCall|TelnetClient|StartGate|Crashmail")
set(facility_regex
    "${word_before}((${process_calls})[ \t]*\\(|(${process_types})${word_after})")

# The code of a file: its text without string and character literals and line comments, where a
# word is only a mention; semicolons made into another character, so that the text can travel
# through CMake's lists.
function(code_of path out)
  file(READ "${path}" text)
  string(ASCII 2 semicolon)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REGEX REPLACE "'(\\\\.|[^'\\\\\n])'" "' '" text "${text}")
  string(REGEX REPLACE "\"(\\\\.|[^\"\\\\\n])*\"" "\"\"" text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The test support headers a file includes from the source tree (as the layer table names
# them: under testsupport/ or door/testing/, or named *test_support.h or *_fixture.h), and
# theirs in turn.
function(support_headers_of path out)
  set(found)
  set(pending "${path}")
  while(pending)
    list(POP_FRONT pending current)
    file(STRINGS "${current}" includes REGEX "^#include \"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      if(header MATCHES "^(testsupport|door/testing)/|(test_support|_fixture)\\.h$"
         AND EXISTS "${SOURCE_DIR}/${header}" AND NOT "${SOURCE_DIR}/${header}" IN_LIST found)
        list(APPEND found "${SOURCE_DIR}/${header}")
        list(APPEND pending "${SOURCE_DIR}/${header}")
      endif()
    endforeach()
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The top-level declarations of `headers` and of `path` (each starts a line with a letter),
# and which of them start processes. A declaration is named by its class or struct, or else by
# the word before its first parenthesis (a test macro's name, all capitals, names none); it
# starts processes when its code calls a facility or a declaration found so: a board made by
# running the sample maker, a fixture that runs the door. Found again until no more are.
# Gives in `out` each declaration of `path` as its first line and its kind ("12:process").
function(process_lines_of path headers out)
  string(ASCII 1 cut)
  set(pieces)
  set(piece_lines)
  foreach(file IN LISTS headers path)
    code_of("${file}" code)
    string(REGEX REPLACE "\n([A-Za-z_])" "\n${cut}\\1" code "${code}")
    string(REGEX MATCHALL "[^${cut}]+" file_pieces "${code}")
    set(line 1)
    foreach(piece IN LISTS file_pieces)
      list(APPEND pieces "${piece}")
      if(file STREQUAL path)
        list(APPEND piece_lines ${line})
      else()
        list(APPEND piece_lines 0)
      endif()
      string(REGEX MATCHALL "\n" newlines "${piece}")
      list(LENGTH newlines count)
      math(EXPR line "${line} + ${count}")
    endforeach()
  endforeach()
  list(LENGTH pieces piece_count)
  math(EXPR last_piece "${piece_count} - 1")
  set(process_pieces)
  set(helpers)
  set(regex "${facility_regex}")
  set(grown TRUE)
  while(grown)
    set(grown FALSE)
    foreach(i RANGE ${last_piece})
      if(i IN_LIST process_pieces)
        continue()
      endif()
      list(GET pieces ${i} piece)
      if(piece MATCHES "${regex}")
        list(APPEND process_pieces ${i})
        set(name "")
        if(piece MATCHES "^(struct|class)[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
          set(name "${CMAKE_MATCH_2}")
        elseif(piece MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(")
          set(name "${CMAKE_MATCH_1}")
        endif()
        if(name AND NOT name MATCHES "^[A-Z0-9_]+$" AND NOT name IN_LIST helpers)
          list(APPEND helpers "${name}")
          list(JOIN helpers "|" names)
          set(regex "${facility_regex}|${word_before}(${names})${word_after}")
          set(grown TRUE)
        endif()
      endif()
    endforeach()
  endwhile()
  set(starts)
  foreach(i RANGE ${last_piece})
    list(GET piece_lines ${i} line)
    if(line GREATER 0)
      if(i IN_LIST process_pieces)
        list(APPEND starts "${line}:process")
      else()
        list(APPEND starts "${line}:unit")
      endif()
    endif()
  endforeach()
  set(${out} "${starts}" PARENT_SCOPE)
endfunction()

# Every test is a process test when its own code (from its line to the next declaration) calls
# a facility or a helper of its file or of its test support headers that starts processes.
set(process_tests)
set(analysed_files)
string(JSON suite_count LENGTH "${listing}" testsuites)
if(suite_count GREATER 0)
  math(EXPR last_suite "${suite_count} - 1")
  foreach(s RANGE ${last_suite})
    string(JSON suite GET "${listing}" testsuites ${s})
    string(JSON suite_name GET "${suite}" name)
    string(JSON test_count LENGTH "${suite}" testsuite)
    math(EXPR last_test "${test_count} - 1")
    foreach(t RANGE ${last_test})
      string(JSON test GET "${suite}" testsuite ${t})
      string(JSON test_name GET "${test}" name)
      string(JSON file GET "${test}" file)
      string(JSON line GET "${test}" line)
      string(MAKE_C_IDENTIFIER "${file}" file_id)
      if(NOT file IN_LIST analysed_files)
        list(APPEND analysed_files "${file}")
        support_headers_of("${file}" headers)
        process_lines_of("${file}" "${headers}" lines_${file_id})
      endif()
      # The test's code is the last declaration that starts at or before its line.
      set(kind unit)
      foreach(start IN LISTS lines_${file_id})
        string(REGEX MATCH "^[0-9]+" start_line "${start}")
        if(start_line GREATER line)
          break()
        endif()
        string(REGEX REPLACE "^[0-9]+:" "" kind "${start}")
      endforeach()
      # A parameterised test's instances ("Test/Case") share its code.
      string(REGEX REPLACE "/.*" "" test_name "${test_name}")
      if(kind STREQUAL "process" AND NOT "${suite_name}.${test_name}" IN_LIST process_tests)
        list(APPEND process_tests "${suite_name}.${test_name}")
      endif()
    endforeach()
  endforeach()
endif()

file(WRITE "${OUT}.new" "set(KZ_PROCESS_TESTS \"${process_tests}\")\n")
file(RENAME "${OUT}.new" "${OUT}")
