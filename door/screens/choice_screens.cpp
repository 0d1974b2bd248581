/*
 * Lets the caller pick an archiver or a protocol by key letter and keeps the pick as an index in
 * the profile. Both public functions turn their settings entries into one common list and pass it,
 * with the profile field to change, to a shared screen. Saving is left to the caller, who learns
 * from the result whether the index changed.
 */
#include "door/screens/choice_screens.h"

#include <string>
#include <vector>

#include "door/line/caller_io.h"
#include "door/run/control_file.h"
#include "door/screens/key_wait.h"
#include "door/text/ascii.h"
#include "door/text/colours.h"

namespace kz::door {

namespace {

// The description is borrowed, so the entry it points to must outlive the screen.
struct ChoiceEntry {
    char key_letter;
    const std::string* description;
};

// One choice screen over `entries`, working on the profile's `index`. True when it changed.
bool choose_entry(CallerLine& line, const char* request, const char* none_defined,
                  const std::vector<ChoiceEntry>& entries, std::uint8_t& index) {
    clear_screen(line);
    set_colour(line, kBrightGreen);
    put_format(line, "%s", request);
    if (entries.empty()) {
        // No key could ever end the wait below.
        report_problem(line, none_defined);
        return false;
    }
    set_colour(line, kBrightCyan);
    put_format(line, "Your current selection: \r\n");
    set_colour(line, kCyan);
    // The stored index may lie beyond the list, so the entry to show is worked out without
    // touching the profile.
    const int current = effective_choice(index, static_cast<int>(entries.size()));
    put_format(line, "( %s )\r\n\r\n",
               entries[static_cast<std::size_t>(current)].description->c_str());
    set_colour(line, kNormalColour);
    for (const ChoiceEntry& entry : entries)
        put_format(line, "[%c] %s\r\n", entry.key_letter, entry.description->c_str());
    put_format(line, "\r\n");
    show_select_prompt(line);
    std::string keys;
    for (const ChoiceEntry& entry : entries) keys += entry.key_letter;
    // The lowest entry with the key letter wins.
    const std::size_t chosen = wait_for_key_of(line, keys);
    // Compared with the stored index, not the one shown: a stored 7 with three entries displays
    // the first, and picking that one stores 0 and counts as a change.
    if (chosen == index) return false;
    index = static_cast<std::uint8_t>(chosen);
    return true;
}

}  // namespace

bool choose_archiver(CallerLine& line, const DoorSettings& settings, UserProfile& profile) {
    std::vector<ChoiceEntry> entries;
    for (const PackerEntry& packer : used_packers(settings))
        entries.push_back({packer.key_letter, &packer.description});
    return choose_entry(line,
                        "Please select an archiver for compression of the mail bundle.\r\n\r\n",
                        kNoArchiversText, entries, profile.packer_index);
}

bool choose_protocol(CallerLine& line, const DoorSettings& settings, UserProfile& profile) {
    std::vector<ChoiceEntry> entries;
    for (const ProtocolEntry& protocol : used_protocols(settings))
        entries.push_back({protocol.key_letter, &protocol.description});
    return choose_entry(line,
                        "Please select a protocol for the transfering of mail bundles.\r\n\r\n",
                        kNoProtocolsText, entries, profile.protocol_index);
}

}  // namespace kz::door
