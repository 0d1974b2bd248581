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
int run_menu(DoorRun& run, const char* heading, const MenuItem (&items)[N]) {
    clear_screen(run.line);
    put_format(run.line, "\r\n%s\r\n\r\n", run.title_line.c_str());
    set_colour(run.line, kMenuHeadingColour);
    put_format(run.line, "%s", heading);
    set_colour(run.line, kNormalColour);
    put_format(run.line, "\r\n\r\n[");
    for (const MenuItem& item : items) {
        set_colour(run.line, kMenuKeyColour);
        put_format(run.line, "%c", item.key);
        set_colour(run.line, kNormalColour);
        put_format(run.line, "%s", item.text);
    }
    put_format(run.line, "\r\n");
    show_select_prompt(run.line);
    std::string keys;
    for (const MenuItem& item : items) keys += item.key;
    return items[wait_for_key_of(run.line, keys)].key;
}

}  // namespace

int main_menu(DoorRun& run) {
    constexpr const char* kHeading = " -= Main Menu =- ";
    if (replies_offered(run.settings)) return run_menu(run, kHeading, kMainItemsWithUpload);
    return run_menu(run, kHeading, kMainItems);
}

int configuration_menu(DoorRun& run) {
    constexpr const char* kHeading = " -= Configuration Menu =- ";
    if (run.settings.lastread_reset) return run_menu(run, kHeading, kConfigurationItemsWithReset);
    return run_menu(run, kHeading, kConfigurationItems);
}

int main_dispatch(DoorRun& run, int key) {
    switch (key) {
        case 'C':
            run.settings_changed = false;
            while (configuration_dispatch(run, configuration_menu(run)) != 0) {
            }
            return 1;
        case 'D':
            start_download(run);
            return 1;
        case 'U':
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
            area_selection_dialogue(run);
            return 1;
        case 'C':
            choose_archiver(run);
            return 1;
        case 'P':
            choose_protocol(run);
            return 1;
        case 'R':
            if (run.settings.lastread_reset) reset_pointers_dialogue(run);
            return 1;
        case 'Q':
            // Unsaved changes would be lost without a word at the end of the call. A save
            // refused for a record that holds another caller was told already.
            if (run.settings_changed &&
                save_profile(run.profile, run.paths.user_data_path, run.line) == 0)
                report_problem(run.line, kSaveFailedText);
            return 0;
        default:
            return 1;
    }
}

}  // namespace kz::door
