// Driving a call to a screen: the caller's keys, each followed by the texts that show the door
// has answered them, for any caller's end that can type and wait (PtyCall's `send` or
// TelnetClient's `type`, and `wait_for`).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kz::testing {

// One step: `keys` typed, then each of `then` waited for in turn.
struct CallStep {
    std::string keys;
    std::vector<std::string> then;
};

// The door's waits at its screens, the last text each shows before it waits.
inline const std::string kMenuWait = " Select: ";     // both menus and the choice screens
inline const std::string kDialogueWait = "[Q]uit :";  // the area selection dialogue
inline const std::string kAreaLineWait = ": ";        // the typed line of area names

// From the main menu into the area selection dialogue, `areas` typed as the toggle line, and
// back to the main menu (saving the selection).
inline std::vector<CallStep> select_areas_steps(const std::string& areas) {
    return {
        {"c", {" -= Configuration Menu =- ", kMenuWait}},
        {"a", {kDialogueWait}},
        {"+", {"toggled off(ie deselected).", kAreaLineWait}},
        {areas + "\r", {kDialogueWait}},
        {"q", {" -= Configuration Menu =- ", kMenuWait}},
        {"q", {" -= Main Menu =- ", kMenuWait}},
    };
}

// Types each step's keys and waits for its texts, up to `timeout_seconds` each. Fails at the
// first text that does not come, naming the step.
template <typename Caller>
::testing::AssertionResult drive_call(Caller& caller, const std::vector<CallStep>& steps,
                                      int timeout_seconds = 10) {
    for (const CallStep& step : steps) {
        if constexpr (requires { caller.type(step.keys); })
            caller.type(step.keys);
        else
            caller.send(step.keys);
        for (const std::string& text : step.then) {
            if (!caller.wait_for(text, timeout_seconds))
                return ::testing::AssertionFailure()
                       << "after the keys '" << step.keys << "' no '" << text << "' came";
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace kz::testing
