/*
 * Lets the caller choose areas for the profile from a small key menu and shows what is chosen. A
 * typed line goes from type_in_areas to parse_area_line, which cuts it into names and kinds, and
 * then name by name to toggle_area, which adds or removes one slot. The slots in use are the first
 * selection_count ones, so a change to the slots and a change to that count belong together.
 * Nothing here saves the profile; the dialogue's result only reports that a line was typed.
 */
#include "door/screens/area_selection.h"

#include <span>
#include <string>
#include <string_view>

#include "common/area_file.h"
#include "door/areas/area_list.h"
#include "door/areas/area_table.h"
#include "door/line/caller_io.h"
#include "door/profiles/profile_store.h"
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

// `slot` must be in use. Later slots move down one, which keeps their order, and the freed last
// one is blanked so that no old name stays behind the count: with four in use, removing slot 1
// copies 2 to 1 and 3 to 2, then clears 3.
void remove_slot(ProfileState& state, int slot) {
    auto& slots = state.profile.selections;
    for (int later = slot + 1; later < state.selection_count; ++later)
        slots[static_cast<std::size_t>(later - 1)] = slots[static_cast<std::size_t>(later)];
    --state.selection_count;
    slots[static_cast<std::size_t>(state.selection_count)] = AreaSelection{};
}

// The help text of type_in_areas, each piece after its colour.
void show_typing_help(CallerLine& line) {
    set_colour(line, kBrightYellow);
    put_format(line, "\r\nType in area names separated by spaces.\r\n");
    set_colour(line, kCyan);
    put_format(line, "eg.\r\n");
    set_colour(line, kBrightWhite);
    put_format(line, "     2 5 10,P 23 30,P 40\r\n\r\n");
    set_colour(line, kNormalColour);
    put_format(line, "The above example enables packing of:\r\n");
    put_format(line, "     * ALL messages in areas 2, 5 and 23.\r\n");
    put_format(line, "     * Personal messages to you in areas 10 and 30.\r\n\r\n");
    put_format(line, "     * If area '40' was previously selected, then it\r\n");
    put_format(line, "       will now be toggled off(ie deselected).\r\n\r\n");
    set_colour(line, kBrightWhite);
    put_format(line, ": ");
}

// One slot of the selected list: its name, description and kind, with the More prompt after
// each of the three steps. Returns false when the caller stopped the list.
bool show_selected_slot(CallerLine& line, AreaTableState& areas, int fd,
                        const AreaSelection& slot) {
    more_prompt(line);
    if (line.more_stopped) return false;
    set_colour(line, kBrightMagenta);
    put_format(line, "Area: ");
    set_colour(line, kBrightYellow);
    put_format(line, "%s ", slot.area_name.c_str());
    const AreaTableEntry* entry = find_area(areas.area_table, slot.area_name);
    // A slot that cannot be described still returns true: false would end the whole list, and the
    // slots after it would not be shown.
    if (entry == nullptr) {
        report_problem(line, kAreaMissingText);
        return true;
    }
    // The read fills areas.current_area, which is shared with the other area screens; its
    // description is used below only after a result of 1.
    if (read_area_record(fd, *entry, areas.current_area) != 1) {
        report_problem(line, kAreaFileReadText);
        return true;
    }
    set_colour(line, kBrightWhite);
    put_format(line, "%s\r\n", one_line_text(areas.current_area.desc).c_str());
    more_prompt(line);
    if (line.more_stopped) return false;
    // A kind neither 'A' nor 'P' (a damaged or hand-made profile) counts as 'A', as the export
    // takes it.
    set_colour(line, kCyan);
    put_format(
        line, slot.kind == kSelectPersonal ? "(Personal Messages Only)\r\n" : "(ALL Messages)\r\n");
    more_prompt(line);
    if (line.more_stopped) return false;
    put_format(line, "\r\n");
    return true;
}

}  // namespace

bool area_selection_dialogue(CallerLine& line, AreaTableState& areas,
                             const std::string& area_file_path, const CallerRecord& caller,
                             ProfileState& profile) {
    bool typed = false;
    for (;;) {
        set_colour(line, kDialoguePromptColour);
        put_format(line, "[+]Toggle area selections, [A]rea list, [L]ist selected areas, [Q]uit :");
        set_colour(line, kNormalColour);
        constexpr std::string_view kDialogueKeys = "+ALQ";
        // The wait returns a position in kDialogueKeys, not the key itself. A key added there
        // needs a branch of its own below, or it would act as Q.
        const char key = kDialogueKeys[wait_for_key_of(line, kDialogueKeys)];
        if (key == '+') {
            // Once true it stays true: an empty line typed later must not hide an earlier change.
            if (type_in_areas(line, areas.area_table, caller, profile)) typed = true;
        } else if (key == 'A') {
            show_area_list(line, areas, area_file_path, caller.privilege, caller.keys);
        } else if (key == 'L') {
            show_selected_areas(line, areas, area_file_path, profile);
        } else {
            return typed;
        }
    }
}

bool type_in_areas(CallerLine& line, const std::vector<AreaTableEntry>& table,
                   const CallerRecord& caller, ProfileState& profile) {
    show_typing_help(line);
    get_line(line);
    put_format(line, "\r\n");
    if (line.input_line.empty()) return false;
    // parse_area_line works on a view of this text and writes to `line` while doing so. The copy
    // keeps the view valid whatever becomes of input_line meanwhile.
    const std::string typed = line.input_line;
    parse_area_line(line, table, caller, profile, typed);
    return true;
}

void parse_area_line(CallerLine& line, const std::vector<AreaTableEntry>& table,
                     const CallerRecord& caller, ProfileState& profile, std::string_view typed) {
    typed = trim_leading_blanks(typed);
    std::size_t at = 0;
    // Past the end it gives a NUL, which is neither letter, digit nor comma, so the code below can
    // look ahead without checking the length.
    const auto char_at = [&](std::size_t i) { return i < typed.size() ? typed[i] : '\0'; };
    // Each round handles one word: "10,P" gives the name 10 and kind P. The comma must follow the
    // second character at the latest: "100,P" gives the name 10 with kind 'A', since a '0' stands
    // where the comma is looked for, and "0,P" is skipped. After the first round `at` stands on a
    // letter or digit, so each further round moves on.
    for (;;) {
        std::string name;
        while (name.size() < kTypedNameLength && is_letter_or_digit(char_at(at)))
            name += ascii_upper(typed[at++]);
        // At the end of the line the character after the comma is the terminator: 'A' later.
        const char kind = char_at(at) == ',' ? ascii_upper(char_at(at + 1)) : kSelectAll;
        // The rest of a longer word and a ",P"; then blanks, and punctuation after a blank.
        while (is_letter_or_digit(char_at(at)) || is_punctuation(char_at(at))) ++at;
        while (at < typed.size() && !is_letter_or_digit(typed[at])) ++at;
        // The end is tested only after the toggle, so a line of nothing but blanks still makes one
        // call, with an empty name.
        toggle_area(line, table, caller, profile, name, kind);
        if (at >= typed.size()) break;
    }
    put_console_text(line, "\r\n");
}

void toggle_area(CallerLine& line, const std::vector<AreaTableEntry>& table,
                 const CallerRecord& caller, ProfileState& profile, std::string_view name,
                 char kind) {
    const std::string padded = padded_area_name(name);
    const AreaTableEntry* entry = find_area(table, padded);
    // An area that doesn't exist and one the caller may not see get the same answer.
    if (entry == nullptr ||
        !area_allowed(caller.privilege, caller.keys, entry->priv, entry->lock)) {
        set_colour(line, kRefusalColour);
        put_format(line, "Invalid area: '%s'\r\n", padded.c_str());
        return;
    }
    // Looked up before the test for room, so a caller with all slots in use can still deselect. A
    // name typed twice on one line is added and then removed again.
    const int slot = selected_slot(profile, padded);
    if (slot >= 0) {
        remove_slot(profile, slot);
        set_colour(line, kRefusalColour);
        put_format(line, "Area '%s' deselected.\r\n", padded.c_str());
        return;
    }
    if (profile.selection_count >= static_cast<std::int16_t>(kSelectionSlots)) {
        set_colour(line, kRefusalColour);
        put_format(line, kSlotsFullText, padded.c_str());
        return;
    }
    // A kind other than 'P' is stored as kSelectAll, so "5,X" selects all messages of area 5. The
    // test above keeps this index within the slots.
    profile.profile.selections[static_cast<std::size_t>(profile.selection_count)] =
        AreaSelection{padded, kind == kSelectPersonal ? kSelectPersonal : kSelectAll};
    ++profile.selection_count;
    set_colour(line, kBrightCyan);
    put_format(line, "Area '%s' added.\r\n", padded.c_str());
}

void show_selected_areas(CallerLine& line, AreaTableState& areas, const std::string& area_file_path,
                         ProfileState& profile) {
    sort_selections(profile);
    clear_screen(line);
    line.page_counter = 0;
    set_colour(line, kBrightCyan);
    put_format(line, "\r\nAreas Selected:\r\n");
    const int fd = open_area_file(area_file_path);
    if (fd < 0) {
        report_area_file_unopened(line, area_file_path);
        return;
    }
    // A stop at the More prompt leaves only the loop, so the file is still closed below.
    for (const AreaSelection& selection : used_selections(profile))
        if (!show_selected_slot(line, areas, fd, selection)) break;
    (void)platform::close_file(fd);  // read only: a failed close loses nothing
    // Reached only when the area file could be opened; otherwise an empty selection shows just the
    // report about the file.
    if (profile.selection_count == 0) {
        set_colour(line, kBrightWhite);
        put_format(line, "(None Selected)\r\n");
    }
    put_format(line, "\r\n");
}

}  // namespace kz::door
