// kz_sample_bbs [--whole-paths] DIR: writes into DIR a small BBS for trying the door,
// everything of this project's own making:
//   lastuser.bbs   the caller record of "Sample Caller" (ANSI, privilege Normal)
//   AREA.DAT       the BBS's compiled area list, for kz_area: local, EchoMail and NetMail
//                  areas, one for the sysop only and one file area without messages; their
//                  message directories relative to the directory the door is started in, or
//                  with --whole-paths from the root as a BBS writes them (for a board
//                  directory elsewhere, as the README's recipe makes; the area list keeps
//                  the relative ones)
//   msg/<area>/    a few hundred stored messages (*.MSG) with kludge lines, SEEN-BY lines,
//                  origin lines and lines far longer than a screen
// and copies beside them the sysop's files kept in the repository's examples/ folder (the same
// files the package installs as examples):
//   kzp.ctl        the sysop's control file: archivers and protocols
//   kz.inc         the sysop's text at the top of every bundle (a DOS text file)
//   pack.cmd       the packing script the door runs, here a sh script that calls zip
//   dload.cmd      the sending script, a sh script that calls sz, sb or sx (Zmodem, Ymodem,
//                  Xmodem) on the caller's line by the protocol's key letter
//   uload.cmd      the receiving script of the caller's reply packet: rz, rb or rx
//   unpack.cmd     the unpacking script of the reply packet: unzip of its one member
//   areas.lst      the areas of AREA.DAT as an area list, the form for a BBS without AREA.DAT
// The door's own area file is made from AREA.DAT by kz_area, as a sysop would.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/caller_record.h"
#include "bbs/maximus_area.h"
#include "bbs/msg_header.h"
#include "common/le_codec.h"
#include "platform/file.h"

namespace {

using kz::ByteSpan;

constexpr std::size_t kMaximusRecordLength = 1024;  // as the BBS writes its records
static_assert(kMaximusRecordLength >= kz::areaconv::kMaximusRecordRead);
constexpr std::uint16_t kLocal = 0;
constexpr std::uint16_t kEchoMail = kz::kAreaAttrEchomail;
constexpr std::uint16_t kNetMail = kz::kAreaAttrNetmail;
const char* const kCallerName = "Sample Caller";

struct SampleArea {
    const char* name;
    const char* desc;
    const char* tag;
    std::int16_t priv;
    std::uint16_t attr;
    int messages;  // 0 and no directory: a file area, which kz_area leaves out
};

const SampleArea kAreas[] = {
    {"1", "General chat for everyone", "", 0, kLocal, 45},
    {"2", "News from the sysop", "", 0, kLocal, 20},
    {"3", "Programming corner", "", 0, kLocal, 35},
    {"10", "Offline readers (EchoMail)", "OFFLINE", 0, kEchoMail, 70},
    {"11", "Old computers (EchoMail)", "OLDCOMP", 0, kEchoMail, 60},
    {"12", "Ham radio (EchoMail)", "HAMRADIO", 0, kEchoMail, 40},
    {"20", "NetMail", "", 0, kNetMail, 15},
    {"99", "Sysop only", "", 10, kLocal, 10},
    {"F1", "Uploads (files, no messages)", "", 0, kLocal, 0},
};

const char* const kPeople[] = {"The Sysop", "Ada Byte",   "Rex Modem",
                               "Lou Baud",  "Mia Parity", "Olaf Stopbit"};
const char* const kTopics[] = {
    "Best offline reader?", "Modem init strings", "Weekend meeting", "Bulletin schedule",
    "Fixing an old drive",  "Packet sizes",       "Antenna for 2 m", "Assembler tricks",
    "Door games",           "New files"};
const char* const kSentences[] = {
    "I tried it again last night and it worked on the first go.",
    "Does anyone still run a board on a single line?",
    "The mail came through in one bundle, which saved me a lot of time online.",
    "Thanks for the tip, I will give it a try this weekend.",
    "My modem drops the line whenever someone picks up the phone.",
    "We should meet at the usual place, bring your own disks.",
    "The manual says nothing about it, so I looked at the settings by hand.",
    "It took three tries, but the archive finally unpacked without errors."};

// A small fixed generator: the same sample every time.
struct Dice {
    std::uint32_t state = 12345;
    std::size_t roll(std::size_t faces) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % faces;
    }
};

[[noreturn]] void fail(const std::string& what) {
    // A diagnostic: nowhere to report its own failure.
    (void)std::fprintf(stderr, "kz_sample_bbs: cannot write %s\n", what.c_str());
    std::exit(1);
}

// The longest message directory a Maximus area record holds.
constexpr std::size_t kMostAreaPath = 79;

[[noreturn]] void fail_too_long(const std::string& root) {
    // A diagnostic: nowhere to report its own failure.
    (void)std::fprintf(stderr, "kz_sample_bbs: the path %s is too long for the area list\n",
                       root.c_str());
    std::exit(1);
}

void write_and_close(int fd, const std::string& name, const void* bytes, std::size_t size) {
    if (fd < 0 || kz::platform::write_file(fd, bytes, size) != static_cast<long>(size)) fail(name);
    if (kz::platform::close_file(fd) != 0) fail(name);
}

void write_whole(const std::string& name, const void* bytes, std::size_t size) {
    write_and_close(
        kz::platform::open_file(name, kz::platform::Access::write, kz::platform::Create::truncate),
        name, bytes, size);
}
void write_whole(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    write_whole(name, bytes.data(), bytes.size());
}

std::vector<std::uint8_t> caller_record() {
    kz::door::CallerRecord r;
    r.user_name = kCallerName;
    r.lastread_slot = 1;
    r.minutes_left = 45;
    r.user_flags = kz::door::kCallerAnsiFlag;
    r.privilege = 2;  // Normal
    r.screen_lines = 24;
    std::vector<std::uint8_t> bytes(kz::door::kCallerRecordSize);
    kz::door::encode_caller_record(r, ByteSpan(bytes));
    return bytes;
}

// The BBS's area list, each message directory under `root`: empty for paths relative to the
// directory the door is started in (the sample's own), or the sample's directory from the root
// (ending in '/'), as a BBS writes them, for a door started in a board directory elsewhere.
std::vector<std::uint8_t> area_dat(const std::string& root) {
    std::vector<std::uint8_t> bytes;
    for (const SampleArea& a : kAreas) {
        kz::areaconv::MaximusArea area;
        area.name = a.name;
        area.path = a.messages > 0 ? root + "msg\\" + a.name + "\\" : "";
        // The BBS's field holds 79 characters: a longer path would be cut and lead nowhere.
        if (area.path.size() > kMostAreaPath) fail_too_long(root);
        area.tag = a.tag;
        area.desc = a.desc;
        area.priv = a.priv;
        area.attr = a.attr;
        std::vector<std::uint8_t> record(kMaximusRecordLength);
        kz::areaconv::encode_maximus_area(area, static_cast<std::int16_t>(kMaximusRecordLength),
                                          ByteSpan(record));
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

// A body as the BBS stores it: lines end in CR; kludge lines start with ^A.
std::string message_body(const SampleArea& area, int number, Dice& dice) {
    std::string body;
    if (area.attr & kNetMail)
        body +=
            "\x01INTL 1:234/1 1:234/5\r\x01"
            "FMPT 1\r";
    body += "\x01MSGID: 1:234/5 " + std::to_string(10000 + number) + "\r";
    body += "\x01PID: kz_sample_bbs\r";
    if (number > 1 && dice.roll(3) == 0)
        body += "\x01REPLY: 1:234/5 " + std::to_string(9999 + number) + "\r";
    const std::size_t paragraphs = 1 + dice.roll(4);
    for (std::size_t p = 0; p < paragraphs; ++p) {
        // Every third paragraph is one long line that the reader's screen has to wrap.
        const bool one_line = dice.roll(3) == 0;
        const std::size_t sentences = one_line ? 4 + dice.roll(4) : 1 + dice.roll(3);
        for (std::size_t s = 0; s < sentences; ++s) {
            body += kSentences[dice.roll(std::size(kSentences))];
            body += one_line ? " " : "\r";
        }
        body += "\r";
    }
    if (area.attr & kEchoMail) {
        body += "--- kz_sample_bbs\r * Origin: The Sample Board (1:234/5)\r";
        body += "SEEN-BY: 100/1 101 234/1 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22\r";
        body += "SEEN-BY: 234/23 24 25\r\x01PATH: 234/5\r";
    }
    return body;
}

std::vector<std::uint8_t> message_file(const SampleArea& area, int number, Dice& dice) {
    kz::door::MsgHeader header;
    header.from_name = kPeople[dice.roll(std::size(kPeople))];
    // Every fourth message is to the caller and every seventh from the caller.
    header.to_name = number % 4 == 0 ? kCallerName : (area.attr & kNetMail ? "The Sysop" : "All");
    if (number % 7 == 0) header.from_name = kCallerName;
    header.subject = kTopics[dice.roll(std::size(kTopics))];
    char date[24];
    // The buffer holds the whole text.
    (void)std::snprintf(date, sizeof date, "%02d Dec 26  %02d:%02d:00", 1 + number % 21,
                        number % 24, (number * 7) % 60);
    header.date_time = date;
    header.attribute = (area.attr & kNetMail) ? kz::door::kMsgAttrPrivate : 0;
    const std::string body = message_body(area, number, dice);
    std::vector<std::uint8_t> bytes(kz::door::kMsgHeaderSize + body.size() + 1, 0);
    kz::door::encode_msg_header(header, ByteSpan(bytes));
    std::copy(body.begin(), body.end(), bytes.begin() + kz::door::kMsgHeaderSize);
    return bytes;
}

void make_directory(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) fail(path);
}

// The sysop's files of the sample, copied with their mode bits (the scripts are executable).
const char* const kSysopFiles[] = {"kzp.ctl",   "kz.inc",     "pack.cmd", "dload.cmd",
                                   "uload.cmd", "unpack.cmd", "areas.lst"};

void copy_sysop_file(const std::string& name, const std::string& dir) {
    std::error_code error;
    std::filesystem::copy_file(std::string(KZ_EXAMPLES_DIR) + "/" + name, dir + name,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) fail(dir + name);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view usage = "usage: kz_sample_bbs [--whole-paths] DIR\n";
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc == 2 && first == "--help") {
        // A diagnostic: nowhere to report its own failure.
        (void)std::fwrite(usage.data(), 1, usage.size(), stdout);
        return 0;
    }
    const bool whole_paths = argc == 3 && first == "--whole-paths";
    const std::string_view target = whole_paths ? argv[2] : first;
    // A word that starts with '-' is an option this program does not have, never a directory
    // to make (a directory of that name is made with ./-name).
    if (argc != (whole_paths ? 3 : 2) || target.empty() || target[0] == '-') {
        (void)std::fwrite(usage.data(), 1, usage.size(), stderr);
        return 2;
    }
    std::string dir(target);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    dir += '/';
    make_directory(dir + "out");
    write_whole(dir + "lastuser.bbs", caller_record());
    write_whole(dir + "AREA.DAT",
                area_dat(whole_paths ? kz::platform::absolute_host_path(dir) : std::string()));
    for (const char* name : kSysopFiles) copy_sysop_file(name, dir);
    Dice dice;
    for (const SampleArea& area : kAreas) {
        if (area.messages == 0) continue;
        const std::string area_dir = dir + "msg/" + area.name + "/";
        make_directory(area_dir);
        // An area's message files are many new names in one directory: listed once for all.
        kz::platform::NewFilesDirectory files;
        if (!kz::platform::list_for_new_files(area_dir, files)) fail(area_dir);
        for (int number = 1; number <= area.messages; ++number) {
            const std::string name = std::to_string(number) + ".MSG";
            const std::vector<std::uint8_t> bytes = message_file(area, number, dice);
            write_and_close(kz::platform::open_new_file_in(files, name, kz::platform::Access::write,
                                                           kz::platform::Create::truncate),
                            area_dir + name, bytes.data(), bytes.size());
        }
    }
    return 0;
}
