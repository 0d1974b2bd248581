#include "door/screens/choice_screens.h"

#include <string>
#include <vector>

#include "door/call/door_run.h"
#include "door/line/caller_io.h"
#include "door/screens/key_wait.h"
#include "door/text/ascii.h"
#include "door/text/colours.h"

namespace kz::door {

namespace {

struct ChoiceEntry {
    char key_letter;
    const std::string* description;
};

// One choice screen over `entries`, working on the profile's `index`.
void choose_entry(DoorRun& run, const char* request, const char* none_defined,
                  const std::vector<ChoiceEntry>& entries, std::uint8_t& index) {
    clear_screen(run.line);
    set_colour(run.line, kBrightGreen);
    put_format(run.line, "%s", request);
    if (entries.empty()) {
        // No key could ever end the wait below.
        report_problem(run.line, none_defined);
        return;
    }
    set_colour(run.line, kBrightCyan);
    put_format(run.line, "Your current selection: \r\n");
    set_colour(run.line, kCyan);
    const int current = effective_choice(index, static_cast<int>(entries.size()));
    put_format(run.line, "( %s )\r\n\r\n",
               entries[static_cast<std::size_t>(current)].description->c_str());
    set_colour(run.line, kNormalColour);
    for (const ChoiceEntry& entry : entries)
        put_format(run.line, "[%c] %s\r\n", entry.key_letter, entry.description->c_str());
    put_format(run.line, "\r\n");
    show_select_prompt(run.line);
    std::string keys;
    for (const ChoiceEntry& entry : entries) keys += entry.key_letter;
    // The lowest entry with the key letter wins.
    const std::size_t chosen = wait_for_key_of(run.line, keys);
    if (chosen != index) {
        run.settings_changed = true;
        index = static_cast<std::uint8_t>(chosen);
    }
}

}  // namespace

void choose_archiver(DoorRun& run) {
    std::vector<ChoiceEntry> entries;
    for (const PackerEntry& packer : used_packers(run.settings))
        entries.push_back({packer.key_letter, &packer.description});
    choose_entry(run, "Please select an archiver for compression of the mail bundle.\r\n\r\n",
                 kNoArchiversText, entries, run.profile.profile.packer_index);
}

void choose_protocol(DoorRun& run) {
    std::vector<ChoiceEntry> entries;
    for (const ProtocolEntry& protocol : used_protocols(run.settings))
        entries.push_back({protocol.key_letter, &protocol.description});
    choose_entry(run, "Please select a protocol for the transfering of mail bundles.\r\n\r\n",
                 kNoProtocolsText, entries, run.profile.profile.protocol_index);
}

}  // namespace kz::door
