/*
 * Records the code before calling the hook or std::exit, so exit_code_in_progress already gives it
 * inside the hook and the exit handlers.
 */
#include "platform/program_exit.h"

#include <cstdlib>

namespace kz::platform {

namespace {

ExitHook g_exit_hook = nullptr;
int g_exit_code = -1;

}  // namespace

void exit_program(int code) {
    g_exit_code = code;
    if (g_exit_hook != nullptr) g_exit_hook(code);
    std::exit(code);
}

int exit_code_in_progress() {
    return g_exit_code;
}

void set_exit_hook(ExitHook hook) {
    g_exit_hook = hook;
}

}  // namespace kz::platform
