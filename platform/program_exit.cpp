#include "platform/program_exit.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace kz::platform {

namespace {

ExitHook g_exit_hook = nullptr;
int g_exit_code = -1;
// A plain buffer: the exit handlers that read it run while static objects may be destroyed.
std::array<char, 256> g_exit_reason{};
std::size_t g_exit_reason_length = 0;

}  // namespace

void exit_program(int code) {
    g_exit_code = code;
    if (g_exit_hook != nullptr) g_exit_hook(code);
    std::exit(code);
}

void exit_program_for(int code, std::string_view reason) {
    g_exit_reason_length = std::min(reason.size(), g_exit_reason.size());
    std::memcpy(g_exit_reason.data(), reason.data(), g_exit_reason_length);
    exit_program(code);
}

std::string_view exit_reason_in_progress() {
    return {g_exit_reason.data(), g_exit_reason_length};
}

int exit_code_in_progress() {
    return g_exit_code;
}

void set_exit_hook(ExitHook hook) {
    g_exit_hook = hook;
}

}  // namespace kz::platform
