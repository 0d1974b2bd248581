# Read by ctest after the tests of one test program were added: gives each of them its labels,
# process or unit (as test_kinds.cmake found them), and slow for the tests the suite's
# declaration names. Set before it is included:
#
#   KZ_TESTS        the tests as ctest names them (the discovery's list)
#   KZ_TEST_PREFIX  the prefix the discovery put before each name
#   KZ_TEST_KINDS   the file test_kinds.cmake wrote (missing until the program is built)
#   KZ_SLOW_TESTS   whole suites ("Suite", "Prefix/Suite") or single tests ("Suite.Test")

cmake_policy(PUSH)
cmake_policy(VERSION 3.20)
unset(KZ_PROCESS_TESTS)
include("${KZ_TEST_KINDS}" OPTIONAL)

set(kz_labelled_unit)
set(kz_labelled_unit_slow)
set(kz_labelled_process)
set(kz_labelled_process_slow)
string(LENGTH "${KZ_TEST_PREFIX}" kz_prefix_length)
foreach(kz_test IN LISTS KZ_TESTS)
  # "Suite.Test", "Prefix/Suite.Test/Case  # GetParam() = ..." less the prefix and the value:
  # the suite, and the test as the kinds name it (a parameterised test's cases share its code).
  string(SUBSTRING "${kz_test}" ${kz_prefix_length} -1 kz_name)
  string(REGEX REPLACE "  # .*" "" kz_name "${kz_name}")
  string(FIND "${kz_name}" "." kz_dot)
  string(SUBSTRING "${kz_name}" 0 ${kz_dot} kz_suite)
  math(EXPR kz_after_dot "${kz_dot} + 1")
  string(SUBSTRING "${kz_name}" ${kz_after_dot} -1 kz_single)
  string(REGEX REPLACE "/.*" "" kz_single "${kz_single}")
  set(kz_single "${kz_suite}.${kz_single}")
  set(kz_kind unit)
  if(kz_single IN_LIST KZ_PROCESS_TESTS)
    set(kz_kind process)
  endif()
  if(kz_suite IN_LIST KZ_SLOW_TESTS OR kz_single IN_LIST KZ_SLOW_TESTS)
    list(APPEND kz_labelled_${kz_kind}_slow "${kz_test}")
  else()
    list(APPEND kz_labelled_${kz_kind} "${kz_test}")
  endif()
endforeach()
foreach(kz_labels unit unit_slow process process_slow)
  if(kz_labelled_${kz_labels})
    string(REPLACE "_" ";" kz_label_list "${kz_labels}")
    set_tests_properties(${kz_labelled_${kz_labels}} PROPERTIES LABELS "${kz_label_list}")
  endif()
endforeach()
cmake_policy(POP)
