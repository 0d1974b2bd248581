# The test of the tests' labels (cmake -P): the kinds test_kinds.cmake finds in the sample test
# program, whose tests' names say the kind each must get, and the labels test_labels.cmake
# gives to the names ctest knows the tests by.
#
#   -D SAMPLE=<the built sample program> -D SOURCE_DIR=<the source tree> -D WORK=<scratch dir>
cmake_policy(VERSION 3.20)

set(failed FALSE)
macro(expect_same what expected actual)
  if(NOT "${expected}" STREQUAL "${actual}")
    message("${what}:\n  expected ${expected}\n  got      ${actual}")
    set(failed TRUE)
  endif()
endmacro()

# The kinds: every test whose name ends in IsProcess, and no other.
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -D "PROGRAM=${SAMPLE}" -D "OUT=${WORK}/kinds.cmake"
                        -D "SOURCE_DIR=${SOURCE_DIR}" -P "${SOURCE_DIR}/testsupport/test_kinds.cmake"
                RESULT_VARIABLE status)
expect_same("test_kinds.cmake's status" "0" "${status}")
include("${WORK}/kinds.cmake")
execute_process(COMMAND "${SAMPLE}" --gtest_list_tests OUTPUT_VARIABLE listing)
set(wanted)
set(suite "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([A-Za-z0-9_]+IsProcess)(/[0-9]+)?( |$)")
    list(APPEND wanted "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES wanted)
list(SORT wanted)
list(LENGTH wanted wanted_count)
expect_same("process tests in the sample" "5" "${wanted_count}")
set(found "${KZ_PROCESS_TESTS}")
list(SORT found)
expect_same("the sample's process tests" "${wanted}" "${found}")

# The labels, recorded by a stand-in for ctest's own command (a script has no tests to set).
function(set_tests_properties)
  math(EXPR last "${ARGC} - 1")
  set(names)
  foreach(i RANGE ${last})
    if("${ARGV${i}}" STREQUAL "PROPERTIES")
      math(EXPR value "${i} + 2")
      set(labels "${ARGV${value}}")
      break()
    endif()
    list(APPEND names "${ARGV${i}}")
  endforeach()
  foreach(name IN LISTS names)
    string(MAKE_C_IDENTIFIER "${name}" key)
    set_property(GLOBAL PROPERTY "labels_${key}" "${labels}")
  endforeach()
endfunction()
file(WRITE "${WORK}/given_kinds.cmake"
     "set(KZ_PROCESS_TESTS \"Kinds.Started;Some/Cases.Run;Slow.Started\")\n")
set(KZ_TEST_PREFIX "pread.")
set(KZ_TEST_KINDS "${WORK}/given_kinds.cmake")
set(KZ_SLOW_TESTS "Slow;Kinds.Long;Some/Cases.Run")
# Each case: the name ctest knows, then the labels it must get.
set(cases
    "pread.Kinds.Plain" "unit"
    "pread.Kinds.Started" "process"
    "pread.Kinds.StartedToo" "unit"
    "pread.Kinds.Long" "unit\;slow"
    "pread.Some/Cases.Run/0  # GetParam() = 0" "process\;slow"
    "pread.Some/Cases.Run/Named  # GetParam() = 8-byte object <01-00 2E-00>" "process\;slow"
    "pread.Slow.Any" "unit\;slow"
    "pread.Slow.Started" "process\;slow"
    "pread.Typed/0.Test  # TypeParam = int" "unit"
    "pread.pread.Kinds.Started" "unit")
set(KZ_TESTS)
list(LENGTH cases count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  list(GET cases ${i} name)
  list(APPEND KZ_TESTS "${name}")
endforeach()
include("${SOURCE_DIR}/testsupport/test_labels.cmake")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET cases ${i} name)
  list(GET cases ${j} labels)
  string(MAKE_C_IDENTIFIER "${name}" key)
  get_property(given GLOBAL PROPERTY "labels_${key}")
  expect_same("labels of '${name}'" "${labels}" "${given}")
endforeach()

if(failed)
  message(FATAL_ERROR "the tests' labels are not as they must be")
endif()
