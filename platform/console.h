// The local console: the sysop's screen (standard output) and keyboard (standard input).
#pragma once

#include <cstddef>
#include <memory>

namespace kz::platform {

// Results of Console::poll_key besides a key byte.
inline constexpr int kNoKey = -1;          // no key waits
inline constexpr int kKeyboardEnded = -2;  // the keyboard is gone: end of input, or hang-up

class Console {
  public:
    virtual ~Console() = default;
    // Shows `n` bytes on the screen, unchanged.
    virtual void write(const char* bytes, std::size_t n) = 0;
    // Makes everything written so far visible.
    virtual void flush() = 0;
    // Never waits: a waiting key (0..255, no echo), kNoKey, or kKeyboardEnded once the
    // keyboard has ended (and on every later call).
    virtual int poll_key() = 0;
    // Leave a side out for good: the caller's line is that descriptor, so nothing may be read
    // from it twice or sent to the caller twice. A left-out keyboard gives kNoKey; a left-out
    // screen drops what is written.
    virtual void leave_out_keyboard() = 0;
    virtual void leave_out_screen() = 0;
    // Hand the keyboard to a program the door starts, and take it back when the program has
    // ended: meanwhile a terminal keyboard is in the mode it had before the door changed it
    // (the program reads it as it would from a shell), afterwards raw again. A left-out
    // keyboard (the caller's line) is not touched.
    virtual void lend_keyboard() = 0;
    virtual void take_back_keyboard() = 0;
};

// The console on standard output and standard input. The screen goes through the standard
// output stream. A terminal keyboard is switched to raw mode without echo on the first
// poll_key (and again at take_back_keyboard) and restored at exit (every path through std::exit,
// and a kill by SIGINT, SIGTERM or SIGQUIT); a keyboard that is no terminal gives its bytes one per
// poll and ends at the end of its input.
std::unique_ptr<Console> make_system_console();

}  // namespace kz::platform
