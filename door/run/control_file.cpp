#include "door/run/control_file.h"

#include <string>
#include <vector>

#include "bbs/privilege.h"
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
bool switch_value(const FatalReport& report, const std::string& key, const std::string& value) {
    if (same_ignoring_case(value, "on")) return true;
    if (!same_ignoring_case(value, "off"))
        fatal_usage(report, "Unknown value '%s' for key word '%s' in KZ.CTL", value.c_str(),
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
    LineSplitter(DoorSettings& settings, const FatalReport& report)
        : settings_(settings), report_(report) {}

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
        if (!is_skipped(line_)) parse_control_line(settings_, line_, report_);
        line_.clear();
    }

    DoorSettings& settings_;
    const FatalReport& report_;
    std::string line_;
};

}  // namespace

void read_control_file(const std::string& control_path, DoorSettings& settings,
                       const FatalReport& report) {
    const int fd =
        platform::open_file(control_path, platform::Access::read, platform::Create::never);
    if (fd < 0)
        fatal_usage_on_file(report, control_path, "Trouble opening the control file 'KZP.CTL'.");
    settings = DoorSettings{};
    settings.msg_limits.fill(kDefaultMsgLimit);

    LineSplitter splitter(settings, report);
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
std::size_t privilege_index(const FatalReport& report, const std::string& name) {
    std::size_t index = 0;
    while (index < kPrivilegeNames.size() && !same_ignoring_case(name, kPrivilegeNames[index]))
        ++index;
    if (index == kPrivilegeNames.size())
        fatal_usage(report, "Unknown user privilege level identifier '%s' in KZ.CTL", name.c_str());
    return index;
}

// bundle_charset's value, CP437 or UTF-8 in any letter case; any other ends the door through
// fatal_usage.
BundleCharset bundle_charset_value(const FatalReport& report, const std::string& key,
                                   const std::string& value) {
    if (same_ignoring_case(value, "CP437")) return BundleCharset::as_stored;
    if (same_ignoring_case(value, "UTF-8")) return BundleCharset::utf8;
    fatal_usage(report, "Unknown value '%s' for key word '%s' in KZ.CTL", value.c_str(),
                key.c_str());
}

// A keyword without the words it needs would leave its setting to chance: say so.
void need_words(const ControlLine& line, std::size_t count, const FatalReport& report) {
    if (line.words.size() < count + 1)
        fatal_usage(report, "Missing value for key word '%s' in KZ.CTL", line.words[0].c_str());
}

void take_lastuser_path(DoorSettings& settings, const ControlLine& line,
                        const FatalReport& report) {
    need_words(line, 1, report);
    settings.lastuser_path = as_directory(line.words[1]);
}

void take_export_path(DoorSettings& settings, const ControlLine& line, const FatalReport& report) {
    need_words(line, 1, report);
    settings.export_path = as_directory(line.words[1]);
}

void take_multitasker(DoorSettings&, const ControlLine&, const FatalReport&) {
    // Accepted and ignored.
}

void take_packer(DoorSettings& settings, const ControlLine& line, const FatalReport& report) {
    if (settings.packer_count >= kMaxPackers) return;  // later ones ignored, whatever they hold
    need_words(line, 2, report);
    PackerEntry& entry = settings.packers[static_cast<std::size_t>(settings.packer_count)];
    entry.extension = line.words[1].substr(0, 3);
    entry.key_letter = ascii_upper(line.words[2][0]);
    entry.description = description_of(line.text);
    ++settings.packer_count;
}

void take_msg_limit(DoorSettings& settings, const ControlLine& line, const FatalReport& report) {
    need_words(line, 2, report);
    settings.msg_limits[privilege_index(report, line.words[1])] =
        static_cast<std::int16_t>(decimal_value(line.words[2], -32768, 32767));
}

void take_protocol(DoorSettings& settings, const ControlLine& line, const FatalReport& report) {
    if (settings.protocol_count >= kMaxProtocols) return;  // later ones ignored, as packers
    need_words(line, 1, report);
    ProtocolEntry& entry = settings.protocols[static_cast<std::size_t>(settings.protocol_count)];
    entry.key_letter = ascii_upper(line.words[1][0]);
    entry.description = description_of(line.text);
    ++settings.protocol_count;
}

void take_call_log(DoorSettings& settings, const ControlLine& line, const FatalReport& report) {
    need_words(line, 1, report);
    settings.call_log_path = line.words[1];
}

void take_lastread_reset(DoorSettings& settings, const ControlLine& line,
                         const FatalReport& report) {
    need_words(line, 1, report);
    settings.lastread_reset = switch_value(report, line.words[0], line.words[1]);
}

void take_bundle_charset(DoorSettings& settings, const ControlLine& line,
                         const FatalReport& report) {
    need_words(line, 1, report);
    settings.bundle_charset = bundle_charset_value(report, line.words[0], line.words[1]);
}

// qwk_bbsid's value: 1-8 letters or digits, kept in upper case; anything else ends the door
// through fatal_usage (the id names a file on the sysop's disk and the caller's).
std::string bbsid_value(const FatalReport& report, const std::string& key,
                        const std::string& value) {
    bool good = !value.empty() && value.size() <= kMostBbsIdLength;
    std::string id;
    for (const char c : value) {
        good = good && ((c >= '0' && c <= '9') || (ascii_upper(c) >= 'A' && ascii_upper(c) <= 'Z'));
        id += ascii_upper(c);
    }
    if (!good)
        fatal_usage(report, "Unknown value '%s' for key word '%s' in KZ.CTL", value.c_str(),
                    key.c_str());
    return id;
}

void take_qwk_bbsid(DoorSettings& settings, const ControlLine& line, const FatalReport& report) {
    need_words(line, 1, report);
    settings.qwk.bbsid = bbsid_value(report, line.words[0], line.words[1]);
}

// The board's texts of the packet: the line's description, which may be empty.
void take_qwk_bbs_name(DoorSettings& settings, const ControlLine& line, const FatalReport&) {
    settings.qwk.bbs_name = description_of(line.text);
}

void take_qwk_place(DoorSettings& settings, const ControlLine& line, const FatalReport&) {
    settings.qwk.place = description_of(line.text);
}

void take_qwk_phone(DoorSettings& settings, const ControlLine& line, const FatalReport&) {
    settings.qwk.phone = description_of(line.text);
}

void take_qwk_sysop(DoorSettings& settings, const ControlLine& line, const FatalReport&) {
    settings.qwk.sysop = description_of(line.text);
}

// caller_name's value: real or alias, in any letter case; any other ends the door.
DropFileName caller_name_value(const FatalReport& report, const std::string& key,
                               const std::string& value) {
    if (same_ignoring_case(value, "real")) return DropFileName::real_name;
    if (same_ignoring_case(value, "alias")) return DropFileName::alias;
    fatal_usage(report, "Unknown value '%s' for key word '%s' in KZ.CTL", value.c_str(),
                key.c_str());
}

void take_drop_file(DoorSettings& settings, const ControlLine& line, const FatalReport& report) {
    need_words(line, 1, report);
    const std::vector<std::string>& words = line.words;
    const std::optional<DropFileForm> form = drop_file_form(words[1]);
    if (!form)
        fatal_usage(report, "Unknown value '%s' for key word '%s' in KZ.CTL", words[1].c_str(),
                    words[0].c_str());
    settings.drop_file.used = true;
    settings.drop_file.form = *form;
    settings.drop_file.directory = words.size() > 2 ? as_directory(words[2]) : "";
}

void take_caller_name(DoorSettings& settings, const ControlLine& line, const FatalReport& report) {
    need_words(line, 1, report);
    settings.drop_file.name = caller_name_value(report, line.words[0], line.words[1]);
}

void take_raw_socket(DoorSettings& settings, const ControlLine& line, const FatalReport& report) {
    need_words(line, 1, report);
    settings.drop_file.raw_socket = switch_value(report, line.words[0], line.words[1]);
}

// One security_level line: the range and the privilege name, added to the table.
void take_security_level(DoorSettings& settings, const ControlLine& line,
                         const FatalReport& report) {
    need_words(line, 2, report);
    const std::vector<std::string>& words = line.words;
    SecurityRange range;
    if (!parse_security_range(words[1], range))
        fatal_usage(report, "Bad security level range '%s' in KZ.CTL (n or n-m, 0 to %d)",
                    words[1].c_str(), kMaxSecurityLevel);
    const std::optional<std::int16_t> privilege = privilege_level(words[2]);
    if (!privilege)
        fatal_usage(report, "Unknown user privilege level identifier '%s' in KZ.CTL",
                    words[2].c_str());
    range.privilege = *privilege;
    std::vector<SecurityRange>& table = settings.drop_file.security_levels;
    if (overlaps(table, range))
        fatal_usage(report, "Security levels '%s' overlap an earlier security_level line in KZ.CTL",
                    words[1].c_str());
    table.push_back(range);
}

void take_lock_keys(DoorSettings& settings, const ControlLine& line, const FatalReport& report) {
    need_words(line, 1, report);
    const std::optional<std::uint8_t> keys = parse_lock_keys(line.words[1]);
    if (!keys)
        fatal_usage(report, "Unknown value '%s' for key word '%s' in KZ.CTL", line.words[1].c_str(),
                    line.words[0].c_str());
    settings.drop_file.lock_keys = *keys;
}

// A limit of the reply packet: a whole number from 1 to `most` in plain digits; anything else
// ends the door through fatal_usage.
std::int64_t limit_value(const FatalReport& report, const ControlLine& line, std::int64_t most) {
    need_words(line, 1, report);
    const std::string& value = line.words[1];
    std::int64_t number = 0;
    bool good = !value.empty();
    for (const char c : value) {
        good = good && c >= '0' && c <= '9' && number <= most;
        if (good) number = number * 10 + (c - '0');
    }
    if (!good || number < 1 || number > most)
        fatal_usage(report, "Unknown value '%s' for key word '%s' in KZ.CTL", value.c_str(),
                    line.words[0].c_str());
    return number;
}

constexpr std::int64_t kMostReplyBytes = 0x7FFF'FFFF;
constexpr std::int64_t kMostReplyCount = 32767;

void take_reply_archive_limit(DoorSettings& settings, const ControlLine& line,
                              const FatalReport& report) {
    settings.replies.most_archive_bytes = limit_value(report, line, kMostReplyBytes);
}

void take_reply_packet_limit(DoorSettings& settings, const ControlLine& line,
                             const FatalReport& report) {
    settings.replies.most_packet_bytes = limit_value(report, line, kMostReplyBytes);
}

void take_reply_message_limit(DoorSettings& settings, const ControlLine& line,
                              const FatalReport& report) {
    settings.replies.most_message_bytes = limit_value(report, line, kMostReplyBytes);
}

void take_reply_count_limit(DoorSettings& settings, const ControlLine& line,
                            const FatalReport& report) {
    settings.replies.most_messages = static_cast<int>(limit_value(report, line, kMostReplyCount));
}

// The area names after the keyword (at least one) added to `list`; `*` is every area.
void add_area_names(AreaNameList& list, const ControlLine& line, const FatalReport& report) {
    need_words(line, 1, report);
    for (std::size_t i = 1; i < line.words.size(); ++i) {
        if (line.words[i] == "*")
            list.every_area = true;
        else
            list.names.push_back(line.words[i]);
    }
}

void take_reply_areas(DoorSettings& settings, const ControlLine& line, const FatalReport& report) {
    ReplySettings& replies = settings.replies;
    // The first line replaces the default of every area; later ones add to it.
    if (!replies.areas_listed) replies.areas = AreaNameList{};
    replies.areas_listed = true;
    add_area_names(replies.areas, line, report);
}

void take_reply_private(DoorSettings& settings, const ControlLine& line,
                        const FatalReport& report) {
    add_area_names(settings.replies.private_areas, line, report);
}

void take_fido_address(DoorSettings& settings, const ControlLine& line, const FatalReport& report) {
    need_words(line, 1, report);
    if (!is_fido_address(line.words[1]))
        fatal_usage(report, "Unknown value '%s' for key word '%s' in KZ.CTL", line.words[1].c_str(),
                    line.words[0].c_str());
    settings.replies.address = line.words[1];
}

void take_origin(DoorSettings& settings, const ControlLine& line, const FatalReport&) {
    settings.replies.origin = description_of(line.text);
}

void take_echotoss_log(DoorSettings& settings, const ControlLine& line, const FatalReport& report) {
    need_words(line, 1, report);
    settings.replies.echotoss_path = line.words[1];
}

void take_reply_record(DoorSettings& settings, const ControlLine& line, const FatalReport& report) {
    need_words(line, 1, report);
    settings.replies.record_path = line.words[1];
}

}  // namespace

const std::array<ControlKeyword, 29> kControlKeywords = {{
    {"lastuser_path", take_lastuser_path},
    {"export_path", take_export_path},
    {"multitasker", take_multitasker},
    {"packer", take_packer},
    {"msg_limit", take_msg_limit},
    {"protocol", take_protocol},
    {"call_log", take_call_log},
    {"lastread_reset", take_lastread_reset},
    {"bundle_charset", take_bundle_charset},
    {"drop_file", take_drop_file},
    {"caller_name", take_caller_name},
    {"raw_socket", take_raw_socket},
    {"security_level", take_security_level},
    {"lock_keys", take_lock_keys},
    {"qwk_bbsid", take_qwk_bbsid},
    {"qwk_bbs_name", take_qwk_bbs_name},
    {"qwk_place", take_qwk_place},
    {"qwk_phone", take_qwk_phone},
    {"qwk_sysop", take_qwk_sysop},
    {"reply_archive_limit", take_reply_archive_limit},
    {"reply_packet_limit", take_reply_packet_limit},
    {"reply_message_limit", take_reply_message_limit},
    {"reply_count_limit", take_reply_count_limit},
    {"reply_areas", take_reply_areas},
    {"reply_private", take_reply_private},
    {"fido_address", take_fido_address},
    {"origin", take_origin},
    {"echotoss_log", take_echotoss_log},
    {"reply_record", take_reply_record},
}};

bool makes_packet(const DoorSettings& settings, const PackerEntry& packer) {
    return packets_offered(settings.qwk) && same_ignoring_case(packer.extension, "QWK");
}

void parse_control_line(DoorSettings& settings, std::string_view line, const FatalReport& report) {
    const ControlLine control{line, words_of(line)};
    if (control.words.empty()) return;
    const std::string& key = control.words[0];
    for (const ControlKeyword& keyword : kControlKeywords) {
        if (same_ignoring_case(key, keyword.name)) {
            keyword.take(settings, control, report);
            return;
        }
    }
    fatal_usage(report, "Unknown key word '%s' in KZ.CTL", key.c_str());
}

}  // namespace kz::door
