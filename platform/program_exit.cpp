#include "platform/program_exit.h"

#include <cstdlib>

namespace kz::platform {

namespace {

ExitHook g_exit_hook = nullptr;

}  // namespace

void exit_program(int code) {
    if (g_exit_hook != nullptr) g_exit_hook(code);
    std::exit(code);
}

void set_exit_hook(ExitHook hook) {
    g_exit_hook = hook;
}

}  // namespace kz::platform
