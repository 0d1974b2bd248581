#include "door/screens/area_selection.h"

#include <span>
#include <string>
#include <string_view>

#include "common/area_file.h"
#include "door/areas/area_list.h"
#include "door/areas/area_table.h"
#include "door/call/door_run.h"
#include "door/line/caller_io.h"
#include "door/profiles/profile_store.h"
#include "door/run/control_file.h"
#include "door/screens/key_wait.h"
#include "door/text/ascii.h"
#include "door/text/colours.h"
#include "door/text/one_line_text.h"

namespace kz::door {

namespace {

constexpr std::size_t kTypedNameLength = 2;

// The slot in use whose name is `padded`, letters compared without regard to case; or -1.
int selected_slot(const ProfileState& state, std::string_view padded) {
    const std::span<const AreaSelection> used = used_selections(state);
    for (std::size_t slot = 0; slot < used.size(); ++slot)
        if (same_ignoring_case(used[slot].area_name, padded)) return static_cast<int>(slot);
    return -1;
}

void remove_slot(ProfileState& state, int slot) {
    auto& slots = state.profile.selections;
    for (int later = slot + 1; later < state.selection_count; ++later)
        slots[static_cast<std::size_t>(later - 1)] = slots[static_cast<std::size_t>(later)];
    --state.selection_count;
    slots[static_cast<std::size_t>(state.selection_count)] = AreaSelection{};
}

// The help text of type_in_areas, each piece after its colour.
void show_typing_help(DoorRun& run) {
    set_colour(run.line, kBrightYellow);
    put_format(run.line, "\r\nType in area names separated by spaces.\r\n");
    set_colour(run.line, kCyan);
    put_format(run.line, "eg.\r\n");
    set_colour(run.line, kBrightWhite);
    put_format(run.line, "     2 5 10,P 23 30,P 40\r\n\r\n");
    set_colour(run.line, kNormalColour);
    put_format(run.line, "The above example enables packing of:\r\n");
    put_format(run.line, "     * ALL messages in areas 2, 5 and 23.\r\n");
    put_format(run.line, "     * Personal messages to you in areas 10 and 30.\r\n\r\n");
    put_format(run.line, "     * If area '40' was previously selected, then it\r\n");
    put_format(run.line, "       will now be toggled off(ie deselected).\r\n\r\n");
    set_colour(run.line, kBrightWhite);
    put_format(run.line, ": ");
}

// One slot of the selected list: its name, description and kind, with the More prompt after
// each of the three steps. Returns false when the caller stopped the list.
bool show_selected_slot(DoorRun& run, int fd, const AreaSelection& slot) {
    more_prompt(run.line);
    if (run.line.more_stopped) return false;
    set_colour(run.line, kBrightMagenta);
    put_format(run.line, "Area: ");
    set_colour(run.line, kBrightYellow);
    put_format(run.line, "%s ", slot.area_name.c_str());
    const AreaTableEntry* entry = find_area(run.areas.area_table, slot.area_name);
    if (entry == nullptr) {
        report_problem(run.line, kAreaMissingText);
        return true;
    }
    if (read_area_record(fd, *entry, run.areas.current_area) != 1) {
        report_problem(run.line, kAreaFileReadText);
        return true;
    }
    set_colour(run.line, kBrightWhite);
    put_format(run.line, "%s\r\n", one_line_text(run.areas.current_area.desc).c_str());
    more_prompt(run.line);
    if (run.line.more_stopped) return false;
    // A kind neither 'A' nor 'P' (a damaged or hand-made profile) counts as 'A', as the export
    // takes it.
    set_colour(run.line, kCyan);
    put_format(run.line, slot.kind == kSelectPersonal ? "(Personal Messages Only)\r\n"
                                                      : "(ALL Messages)\r\n");
    more_prompt(run.line);
    if (run.line.more_stopped) return false;
    put_format(run.line, "\r\n");
    return true;
}

}  // namespace

void area_selection_dialogue(DoorRun& run) {
    for (;;) {
        set_colour(run.line, kDialoguePromptColour);
        put_format(run.line,
                   "[+]Toggle area selections, [A]rea list, [L]ist selected areas, [Q]uit :");
        set_colour(run.line, kNormalColour);
        constexpr std::string_view kDialogueKeys = "+ALQ";
        const char key = kDialogueKeys[wait_for_key_of(run.line, kDialogueKeys)];
        if (key == '+') {
            type_in_areas(run);
        } else if (key == 'A') {
            show_area_list(run.line, run.areas, run.paths.area_file_path,
                           run.caller.record.privilege, run.caller.record.keys);
        } else if (key == 'L') {
            show_selected_areas(run);
        } else {
            return;
        }
    }
}

void type_in_areas(DoorRun& run) {
    show_typing_help(run);
    get_line(run.line);
    put_format(run.line, "\r\n");
    if (run.line.input_line.empty()) return;
    const std::string line = run.line.input_line;
    parse_area_line(run, line);
    run.settings_changed = true;
}

void parse_area_line(DoorRun& run, std::string_view line) {
    line = trim_leading_blanks(line);
    std::size_t at = 0;
    const auto char_at = [&](std::size_t i) { return i < line.size() ? line[i] : '\0'; };
    for (;;) {
        std::string name;
        while (name.size() < kTypedNameLength && is_letter_or_digit(char_at(at)))
            name += ascii_upper(line[at++]);
        // At the end of the line the character after the comma is the terminator: 'A' later.
        const char kind = char_at(at) == ',' ? ascii_upper(char_at(at + 1)) : kSelectAll;
        // The rest of a longer word and a ",P"; then blanks, and punctuation after a blank.
        while (is_letter_or_digit(char_at(at)) || is_punctuation(char_at(at))) ++at;
        while (at < line.size() && !is_letter_or_digit(line[at])) ++at;
        toggle_area(run, name, kind);
        if (at >= line.size()) break;
    }
    put_console_text(run.line, "\r\n");
}

void toggle_area(DoorRun& run, std::string_view name, char kind) {
    const std::string padded = padded_area_name(name);
    const AreaTableEntry* entry = find_area(run.areas.area_table, padded);
    if (entry == nullptr || !area_allowed(run.caller.record.privilege, run.caller.record.keys,
                                          entry->priv, entry->lock)) {
        set_colour(run.line, kRefusalColour);
        put_format(run.line, "Invalid area: '%s'\r\n", padded.c_str());
        return;
    }
    ProfileState& state = run.profile;
    const int slot = selected_slot(state, padded);
    if (slot >= 0) {
        remove_slot(state, slot);
        set_colour(run.line, kRefusalColour);
        put_format(run.line, "Area '%s' deselected.\r\n", padded.c_str());
        return;
    }
    if (state.selection_count >= static_cast<std::int16_t>(kSelectionSlots)) {
        set_colour(run.line, kRefusalColour);
        put_format(run.line, kSlotsFullText, padded.c_str());
        return;
    }
    state.profile.selections[static_cast<std::size_t>(state.selection_count)] =
        AreaSelection{padded, kind == kSelectPersonal ? kSelectPersonal : kSelectAll};
    ++state.selection_count;
    set_colour(run.line, kBrightCyan);
    put_format(run.line, "Area '%s' added.\r\n", padded.c_str());
}

void show_selected_areas(DoorRun& run) {
    sort_selections(run.profile);
    clear_screen(run.line);
    run.line.page_counter = 0;
    set_colour(run.line, kBrightCyan);
    put_format(run.line, "\r\nAreas Selected:\r\n");
    const int fd = open_area_file(run.paths.area_file_path);
    if (fd < 0) {
        report_area_file_unopened(run.line, run.paths.area_file_path);
        return;
    }
    for (const AreaSelection& selection : used_selections(run.profile))
        if (!show_selected_slot(run, fd, selection)) break;
    (void)platform::close_file(fd);  // read only: a failed close loses nothing
    if (run.profile.selection_count == 0) {
        set_colour(run.line, kBrightWhite);
        put_format(run.line, "(None Selected)\r\n");
    }
    put_format(run.line, "\r\n");
}

}  // namespace kz::door
