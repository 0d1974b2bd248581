// Inside the platform layer only: whether the installed fault plan (FaultPlan) makes a
// call at `point` on the descriptor `fd` fail, for the calls that live outside file.cpp.
#pragma once

#include "platform/faults.h"

namespace kz::platform {

// True when the plan makes this call fail; errno then holds its error. False without a plan.
bool planned_to_fail(FaultPoint point, int fd);

}  // namespace kz::platform
