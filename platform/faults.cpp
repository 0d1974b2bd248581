/*
 * Both plans let a call through unless its point and file name match; FailNthCall also counts the
 * matching calls.
 */
#include "platform/faults.h"

#include <strings.h>

#include <string>

namespace kz::platform {

bool last_component_is(std::string_view path, std::string_view file_name) {
    const std::size_t cut = path.find_last_of("/\\");
    const std::string last(cut == std::string_view::npos ? path : path.substr(cut + 1));
    return ::strcasecmp(last.c_str(), std::string(file_name).c_str()) == 0;
}

int FailNthCall::fault(FaultPoint point, std::string_view name) {
    if ((points_ & point) == 0) return 0;
    if (!only_name_.empty() && !last_component_is(name, only_name_)) return 0;
    // Testing for equality makes the error strike once: with n_ at 3, calls 1, 2 and 4 go ahead.
    if (++calls_ != n_) return 0;
    fired_ = true;
    return error_;
}

int FailCallsOn::fault(FaultPoint point, std::string_view name) {
    if ((points_ & point) == 0 || !last_component_is(name, file_name_)) return 0;
    return error_;
}

}  // namespace kz::platform
