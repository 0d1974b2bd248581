// Helpers of the sample test program that the test of the test labels lists: one that starts
// a process two calls away, one that starts none.
#pragma once

#include <string>

#include "testsupport/test_support.h"

namespace kz::testing::kinds_sample {

// Runs a built program; only the helper below calls it.
inline int run_built(const std::string& name) {
    return run_process({built_program(name)}).exit_code;
}

// Starts a process through run_built.
inline int make_board() {
    return run_built("tools/sample/kz_sample_bbs");
}

inline int twice(int n) {
    return 2 * n;
}

}  // namespace kz::testing::kinds_sample
