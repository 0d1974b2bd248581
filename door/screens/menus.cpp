/*
 * Draws the two menus and carries out the key each one returns. Drawing and dispatching are
 * separate: a menu function returns a key, and its dispatch function returns 0 to leave or 1 to
 * have the menu drawn again. The configuration menu runs as a loop inside the main menu's 'C'. The
 * screens' results gather in run.settings_changed, which decides on leaving whether the profile is
 * written.
 */
#include "door/screens/menus.h"

#include <string>
#include <string_view>

#include "door/call/door_run.h"
#include "door/download/reply_upload.h"
#include "door/download/start_download.h"
#include "door/line/caller_io.h"
#include "door/profiles/profile_store.h"
#include "door/screens/area_selection.h"
#include "door/screens/choice_screens.h"
#include "door/screens/key_wait.h"
#include "door/screens/pointer_reset.h"
#include "door/text/ascii.h"
#include "door/text/colours.h"

namespace kz::door {

namespace {

// Each text opens the bracket for the item after it, so the order matters and the last text must
// end the line instead. This lets the key alone be coloured between its brackets.
struct MenuItem {
    char key;
    const char* text;  // closes the key's bracket, names the item and opens the next bracket
};

constexpr MenuItem kMainItems[] = {
    {'C', "]onfiguration  ["}, {'D', "]ownload mail  ["}, {'Q', "]uit\r\n"}};
// Where kzp.ctl offers the offline reader's packet, whose replies come back by U.
constexpr MenuItem kMainItemsWithUpload[] = {{'C', "]onfiguration  ["},
                                             {'D', "]ownload mail  ["},
                                             {'U', "]pload replies  ["},
                                             {'Q', "]uit\r\n"}};
constexpr MenuItem kConfigurationItems[] = {{'A', "]rea Selection  ["},
                                            {'C', "]ompressor type  ["},
                                            {'P', "]rotocol type  ["},
                                            {'Q', "]uit this menu\r\n"}};
// With the pointer reset switched on in kzp.ctl.
constexpr MenuItem kConfigurationItemsWithReset[] = {{'A', "]rea Selection  ["},
                                                     {'C', "]ompressor type  ["},
                                                     {'P', "]rotocol type  ["},
                                                     {'R', "]eset  ["},
                                                     {'Q', "]uit this menu\r\n"}};

// Draws a menu screen and waits for one of its keys; returns it in capitals.
template <std::size_t N>
int run_menu(CallerLine& line, const std::string& title_line, const char* heading,
             const MenuItem (&items)[N]) {
    clear_screen(line);
    put_format(line, "\r\n%s\r\n\r\n", title_line.c_str());
    set_colour(line, kMenuHeadingColour);
    put_format(line, "%s", heading);
    set_colour(line, kNormalColour);
    // Opens the first item's bracket, as no earlier text does so.
    put_format(line, "\r\n\r\n[");
    for (const MenuItem& item : items) {
        set_colour(line, kMenuKeyColour);
        put_format(line, "%c", item.key);
        set_colour(line, kNormalColour);
        put_format(line, "%s", item.text);
    }
    put_format(line, "\r\n");
    show_select_prompt(line);
    std::string keys;
    for (const MenuItem& item : items) keys += item.key;
    // The key string is built in item order, so the position returned is also the item's index,
    // and the result is in capitals as the table has it.
    return items[wait_for_key_of(line, keys)].key;
}

}  // namespace

int main_menu(CallerLine& line, const std::string& title_line, bool upload_offered) {
    constexpr const char* kHeading = " -= Main Menu =- ";
    if (upload_offered) return run_menu(line, title_line, kHeading, kMainItemsWithUpload);
    return run_menu(line, title_line, kHeading, kMainItems);
}

int configuration_menu(CallerLine& line, const std::string& title_line, bool reset_offered) {
    constexpr const char* kHeading = " -= Configuration Menu =- ";
    if (reset_offered) return run_menu(line, title_line, kHeading, kConfigurationItemsWithReset);
    return run_menu(line, title_line, kHeading, kConfigurationItems);
}

int main_dispatch(DoorRun& run, int key) {
    switch (key) {
        case 'C':
            // Cleared on entry so that a change from an earlier visit does not cause another
            // write. It must stay outside the loop, or a change would be forgotten before 'Q' is
            // reached.
            run.settings_changed = false;
            while (configuration_dispatch(run, configuration_menu(run.line, run.title_line,
                                                                  run.settings.lastread_reset)) !=
                   0) {
            }
            return 1;
        case 'D':
            start_download(run);
            return 1;
        case 'U':
            // The offer is checked again here, so a 'U' passed in while replies are not offered
            // does nothing and returns to the menu.
            if (replies_offered(run.settings)) start_reply_upload(run);
            return 1;
        case 'Q':
            return 0;
        default:
            return 1;
    }
}

int configuration_dispatch(DoorRun& run, int key) {
    switch (key) {
        case 'A':
            // The flag is only raised here, never assigned the result. Otherwise a later screen
            // left without a change would cancel an earlier one: after "pxpzq" the protocol is
            // back where it began, yet the profile is still written once.
            if (area_selection_dialogue(run.line, run.areas, run.paths.area_file_path,
                                        run.caller.record, run.profile))
                run.settings_changed = true;
            return 1;
        case 'C':
            if (choose_archiver(run.line, run.settings, run.profile.profile))
                run.settings_changed = true;
            return 1;
        case 'P':
            if (choose_protocol(run.line, run.settings, run.profile.profile))
                run.settings_changed = true;
            return 1;
        // The reset works on the caller's pointers and not on the profile, so it leaves
        // settings_changed as it was.
        case 'R':
            if (run.settings.lastread_reset)
                reset_pointers_dialogue(run.line, run.areas, run.paths.area_file_path, run.caller,
                                        used_selections(run.profile), run.call_log);
            return 1;
        case 'Q':
            // Unsaved changes would be lost without a word at the end of the call. A save
            // refused for a record that holds another caller was told already.
            if (run.settings_changed &&
                save_profile(run.profile, run.paths.user_data_path, run.line) == 0)
                report_problem(run.line, kSaveFailedText);
            // Returned even when the save failed, so the caller gets back to the main menu after
            // the report.
            return 0;
        default:
            return 1;
    }
}

}  // namespace kz::door
