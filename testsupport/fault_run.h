// A run of a program's test build with one of its file calls set to fail (KZ_TEST_FAULT, as
// the test hooks describe it), and what its fault plan counted.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/test_support.h"

namespace kz::testing {

struct FaultRun {
    int exit_code = -1;
    long calls = 0;      // the calls the plan counted
    bool fired = false;  // the chosen call came, and failed
    std::string out;     // standard output
};

// Runs `argv` with `options` and with `fault` as KZ_TEST_FAULT (empty: nothing fails and
// nothing is counted); the plan's count goes to `count_path`, removed first.
inline FaultRun run_with_fault(const std::vector<std::string>& argv, ProcessOptions options,
                               const std::string& fault, const std::string& count_path) {
    if (!fault.empty()) {
        options.env.push_back("KZ_TEST_FAULT=" + fault);
        options.env.push_back("KZ_TEST_FAULT_COUNT=" + count_path);
    }
    (void)std::remove(count_path.c_str());  // may well not be there
    const ProcessResult r = run_process(argv, options);
    FaultRun result;
    result.exit_code = r.exit_code;
    result.out = r.out;
    std::istringstream count(read_bytes(count_path));
    int fired = 0;
    count >> result.calls >> fired;
    result.fired = fired != 0;
    return result;
}

}  // namespace kz::testing
