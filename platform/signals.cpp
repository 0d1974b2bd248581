#include "platform/signals.h"

#include <signal.h>

#include <cstring>

#include "platform/terminal_modes.h"

namespace kz::platform {

namespace {

volatile sig_atomic_t hangup_flag = 0;

void on_hangup(int) {
    hangup_flag = 1;
}

// Puts the terminals back, then lets the signal end the program as it would have.
void on_fatal_signal(int sig) {
    restore_all_terminal_modes();
    (void)::signal(sig, SIG_DFL);  // fails only for a bad signal number
    (void)::raise(sig);            // ends this process; it fails only for a bad signal number
}

void handle(int sig, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

}  // namespace

void install_hangup_handling() {
    handle(SIGPIPE, SIG_IGN);
    handle(SIGHUP, on_hangup);
    handle(SIGINT, on_fatal_signal);
    handle(SIGTERM, on_fatal_signal);
    handle(SIGQUIT, on_fatal_signal);
}

bool hangup_received() {
    return hangup_flag != 0;
}

}  // namespace kz::platform
