#include "door/run/control_file.h"

#include <optional>
#include <string>
#include <vector>

#include "bbs/privilege.h"
#include "door/run/door_run.h"
#include "door/run/exit_path.h"
#include "door/text/ascii.h"
#include "door/text/decimal_value.h"
#include "platform/file.h"

namespace kz::door {

namespace {

constexpr char kEndOfText = 0x1A;  // Ctrl-Z: the end of a text file on the old systems

bool is_separator(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The blank-separated words of a line, each cut to kMaxWord characters.
std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_separator(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_separator(line[i])) ++i;
        if (i > start) words.emplace_back(line.substr(start, std::min(i - start, kMaxWord)));
    }
    return words;
}

// Everything after the line's first ':', leading spaces removed, cut to kMaxWord.
std::string description_of(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return "";
    return std::string(trim_leading_blanks(line.substr(colon + 1)).substr(0, kMaxWord));
}

std::string as_directory(const std::string& word) {
    return (!word.empty() && word.back() == '\\') ? word : word + '\\';
}

// A switch keyword's value: on or off, in any letter case; anything else is fatal.
bool switch_value(DoorRun& run, const std::string& key, const std::string& value) {
    if (same_ignoring_case(value, "on")) return true;
    if (!same_ignoring_case(value, "off"))
        fatal_usage(run, "Unknown value '%s' for key word '%s' in KZ.CTL", value.c_str(),
                    key.c_str());
    return false;
}

bool is_skipped(std::string_view line) {
    if (line.empty() || line[0] == ';') return true;
    for (char c : line)
        if (!is_separator(c)) return false;
    return true;
}

// Splits the file's bytes into lines as a text-mode read does (CR LF is a line end; only the
// first kMaxControlLine characters of a line count) and hands each to the parser.
class LineSplitter {
  public:
    explicit LineSplitter(DoorRun& run) : run_(run) {}

    // Returns false once the end-of-text mark is met.
    bool feed(const char* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = bytes[i];
            if (c == kEndOfText) return false;
            if (c == '\n') {
                end_line();
                continue;
            }
            // One character more than counts, so that a CR right before the LF can be seen.
            if (line_.size() <= kMaxControlLine) line_ += c;
        }
        return true;
    }

    void finish() {
        if (!line_.empty()) end_line();
    }

  private:
    void end_line() {
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        if (line_.size() > kMaxControlLine) line_.resize(kMaxControlLine);
        // Text stops at a NUL, as it does for the C library's line reader.
        const std::size_t nul = line_.find('\0');
        if (nul != std::string::npos) line_.resize(nul);
        if (!is_skipped(line_)) parse_control_line(run_, line_);
        line_.clear();
    }

    DoorRun& run_;
    std::string line_;
};

}  // namespace

void read_control_file(DoorRun& run) {
    const int fd = platform::open_file(run.paths.control_path, platform::Access::read,
                                       platform::Create::never);
    if (fd < 0)
        fatal_usage_on_file(run, run.paths.control_path,
                            "Trouble opening the control file 'KZP.CTL'.");
    DoorSettings& settings = run.settings;
    settings = DoorSettings{};
    settings.msg_limits.fill(kDefaultMsgLimit);

    LineSplitter splitter(run);
    char buffer[4096];
    for (;;) {
        const long n = platform::read_file(fd, buffer, sizeof buffer);
        // A read error ends the file, as it ends the C library's line reader.
        if (n <= 0) break;
        if (!splitter.feed(buffer, static_cast<std::size_t>(n))) break;
        if (static_cast<std::size_t>(n) < sizeof buffer) break;
    }
    splitter.finish();
    (void)platform::close_file(fd);  // read only: a failed close loses nothing
}

namespace {

// The msg_limits index of a privilege's name (any letter case); a name that is none ends the
// door through fatal_usage.
std::size_t privilege_index(DoorRun& run, const std::string& name) {
    std::size_t index = 0;
    while (index < kPrivilegeNames.size() && !same_ignoring_case(name, kPrivilegeNames[index]))
        ++index;
    if (index == kPrivilegeNames.size())
        fatal_usage(run, "Unknown user privilege level identifier '%s' in KZ.CTL", name.c_str());
    return index;
}

// bundle_charset's value, CP437 or UTF-8 in any letter case; any other ends the door through
// fatal_usage.
BundleCharset bundle_charset_value(DoorRun& run, const std::string& key, const std::string& value) {
    if (same_ignoring_case(value, "CP437")) return BundleCharset::as_stored;
    if (same_ignoring_case(value, "UTF-8")) return BundleCharset::utf8;
    fatal_usage(run, "Unknown value '%s' for key word '%s' in KZ.CTL", value.c_str(), key.c_str());
}

// qwk_bbsid's value: 1-8 letters or digits, kept in upper case; anything else ends the door
// through fatal_usage (the id names a file on the sysop's disk and the caller's).
std::string bbsid_value(DoorRun& run, const std::string& key, const std::string& value) {
    bool good = !value.empty() && value.size() <= kMostBbsIdLength;
    std::string id;
    for (const char c : value) {
        good = good && ((c >= '0' && c <= '9') || (ascii_upper(c) >= 'A' && ascii_upper(c) <= 'Z'));
        id += ascii_upper(c);
    }
    if (!good)
        fatal_usage(run, "Unknown value '%s' for key word '%s' in KZ.CTL", value.c_str(),
                    key.c_str());
    return id;
}

// caller_name's value: real or alias, in any letter case; any other ends the door.
DropFileName caller_name_value(DoorRun& run, const std::string& key, const std::string& value) {
    if (same_ignoring_case(value, "real")) return DropFileName::real_name;
    if (same_ignoring_case(value, "alias")) return DropFileName::alias;
    fatal_usage(run, "Unknown value '%s' for key word '%s' in KZ.CTL", value.c_str(), key.c_str());
}

// One security_level line: the range and the privilege name, added to the table.
void add_security_range(DoorRun& run, const std::vector<std::string>& words) {
    SecurityRange range;
    if (!parse_security_range(words[1], range))
        fatal_usage(run, "Bad security level range '%s' in KZ.CTL (n or n-m, 0 to %d)",
                    words[1].c_str(), kMaxSecurityLevel);
    const std::optional<std::int16_t> privilege = privilege_level(words[2]);
    if (!privilege)
        fatal_usage(run, "Unknown user privilege level identifier '%s' in KZ.CTL",
                    words[2].c_str());
    range.privilege = *privilege;
    std::vector<SecurityRange>& table = run.settings.drop_file.security_levels;
    if (overlaps(table, range))
        fatal_usage(run, "Security levels '%s' overlap an earlier security_level line in KZ.CTL",
                    words[1].c_str());
    table.push_back(range);
}

}  // namespace

bool makes_packet(const DoorSettings& settings, const PackerEntry& packer) {
    return packets_offered(settings.qwk) && same_ignoring_case(packer.extension, "QWK");
}

void parse_control_line(DoorRun& run, std::string_view line) {
    const std::vector<std::string> words = words_of(line);
    if (words.empty()) return;
    const std::string& key = words[0];
    DoorSettings& settings = run.settings;

    bool known = false;
    for (std::string_view keyword : kControlKeywords)
        known = known || same_ignoring_case(key, keyword);
    if (!known) fatal_usage(run, "Unknown key word '%s' in KZ.CTL", key.c_str());

    // A keyword without the words it needs would leave its setting to chance: say so.
    auto need = [&](std::size_t count) {
        if (words.size() < count + 1)
            fatal_usage(run, "Missing value for key word '%s' in KZ.CTL", key.c_str());
    };

    if (same_ignoring_case(key, "lastuser_path")) {
        need(1);
        settings.lastuser_path = as_directory(words[1]);
    } else if (same_ignoring_case(key, "export_path")) {
        need(1);
        settings.export_path = as_directory(words[1]);
    } else if (same_ignoring_case(key, "multitasker")) {
        // Accepted and ignored.
    } else if (same_ignoring_case(key, "packer")) {
        if (settings.packer_count >= kMaxPackers) return;
        need(2);
        PackerEntry& entry = settings.packers[static_cast<std::size_t>(settings.packer_count)];
        entry.extension = words[1].substr(0, 3);
        entry.key_letter = ascii_upper(words[2][0]);
        entry.description = description_of(line);
        ++settings.packer_count;
    } else if (same_ignoring_case(key, "msg_limit")) {
        need(2);
        settings.msg_limits[privilege_index(run, words[1])] =
            static_cast<std::int16_t>(decimal_value(words[2], -32768, 32767));
    } else if (same_ignoring_case(key, "call_log")) {
        need(1);
        settings.call_log_path = words[1];
    } else if (same_ignoring_case(key, "bundle_charset")) {
        need(1);
        settings.bundle_charset = bundle_charset_value(run, key, words[1]);
    } else if (same_ignoring_case(key, "protocol")) {
        if (settings.protocol_count >= kMaxProtocols) return;
        need(1);
        ProtocolEntry& entry =
            settings.protocols[static_cast<std::size_t>(settings.protocol_count)];
        entry.key_letter = ascii_upper(words[1][0]);
        entry.description = description_of(line);
        ++settings.protocol_count;
    } else if (same_ignoring_case(key, "qwk_bbsid")) {
        need(1);
        settings.qwk.bbsid = bbsid_value(run, key, words[1]);
    } else if (same_ignoring_case(key, "qwk_bbs_name")) {
        settings.qwk.bbs_name = description_of(line);
    } else if (same_ignoring_case(key, "qwk_place")) {
        settings.qwk.place = description_of(line);
    } else if (same_ignoring_case(key, "qwk_phone")) {
        settings.qwk.phone = description_of(line);
    } else if (same_ignoring_case(key, "qwk_sysop")) {
        settings.qwk.sysop = description_of(line);
    } else if (same_ignoring_case(key, "lastread_reset")) {
        need(1);
        settings.lastread_reset = switch_value(run, key, words[1]);
    } else if (same_ignoring_case(key, "drop_file")) {
        need(1);
        const std::optional<DropFileForm> form = drop_file_form(words[1]);
        if (!form)
            fatal_usage(run, "Unknown value '%s' for key word '%s' in KZ.CTL", words[1].c_str(),
                        key.c_str());
        settings.drop_file.used = true;
        settings.drop_file.form = *form;
        settings.drop_file.directory = words.size() > 2 ? as_directory(words[2]) : "";
    } else if (same_ignoring_case(key, "caller_name")) {
        need(1);
        settings.drop_file.name = caller_name_value(run, key, words[1]);
    } else if (same_ignoring_case(key, "raw_socket")) {
        need(1);
        settings.drop_file.raw_socket = switch_value(run, key, words[1]);
    } else if (same_ignoring_case(key, "security_level")) {
        need(2);
        add_security_range(run, words);
    } else if (same_ignoring_case(key, "lock_keys")) {
        need(1);
        const std::optional<std::uint8_t> keys = parse_lock_keys(words[1]);
        if (!keys)
            fatal_usage(run, "Unknown value '%s' for key word '%s' in KZ.CTL", words[1].c_str(),
                        key.c_str());
        settings.drop_file.lock_keys = *keys;
    } else {
        // A keyword of the table that no branch here takes yet.
        fatal_usage(run, "Unknown key word '%s' in KZ.CTL", key.c_str());
    }
}

}  // namespace kz::door
