// kz_sample_bbs DIR: writes into DIR what the BBS would leave for the door: the caller record
// lastuser.bbs, the BBS's compiled area list AREA.DAT (for kz_area) and three message areas
// msg/1, msg/2, msg/3 with a few stored messages each. The door's own kzp.ctl is the sysop's
// text and is written by the script that calls this.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/le_codec.h"
#include "door/caller_record.h"
#include "platform/file.h"

namespace {

using kz::ByteSpan;

// AREA.DAT as the BBS compiles it: fixed-length records, the length stored in the first.
constexpr std::size_t kMaximusRecordLength = 1024;
constexpr std::size_t kMsgHeaderSize = 190;

struct SampleArea {
    const char* name;
    const char* desc;
    std::int16_t priv;
    std::uint16_t attr;
    std::vector<const char*> subjects;
};

const SampleArea kAreas[] = {
    {"1",
     "Local chat for everyone",
     0,
     0,
     {"Welcome to the board", "Offline readers?", "Re: Offline readers?"}},
    {"2", "Sysop's news", 0, 0, {"New door installed", "Board hours"}},
    {"3", "Netmail", 2, 0x0001, {"Hello from afar"}},
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "kz_sample_bbs: cannot write %s\n", what.c_str());
    std::exit(1);
}

void write_whole(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const int fd =
        kz::platform::open_file(name, kz::platform::Access::write, kz::platform::Create::truncate);
    if (fd < 0 || kz::platform::write_file(fd, bytes.data(), bytes.size()) < 0) fail(name);
    kz::platform::close_file(fd);
}

std::vector<std::uint8_t> caller_record() {
    kz::door::CallerRecord r;
    r.user_name = "Sample Caller";
    r.lastread_slot = 1;
    r.minutes_left = 45;
    r.user_flags = 0x0020;  // ANSI
    r.keys = 0;
    r.privilege = 2;  // Normal
    r.screen_lines = 24;
    std::vector<std::uint8_t> bytes(kz::door::kCallerRecordSize);
    kz::door::encode_caller_record(r, ByteSpan(bytes));
    return bytes;
}

std::vector<std::uint8_t> area_dat(const std::string& msg_root) {
    std::vector<std::uint8_t> bytes;
    for (const SampleArea& a : kAreas) {
        std::vector<std::uint8_t> rec(kMaximusRecordLength);
        ByteSpan b(rec);
        kz::put_i16(b, 4, static_cast<std::int16_t>(kMaximusRecordLength));
        kz::put_text(b, 8, 40, a.name);
        kz::put_text(b, 50, 80, msg_root + a.name + "\\");
        kz::put_text(b, 170, 80, a.desc);
        kz::put_i16(b, 392, a.priv);
        kz::put_u16(b, 828, a.attr);
        bytes.insert(bytes.end(), rec.begin(), rec.end());
    }
    return bytes;
}

std::vector<std::uint8_t> message(const char* from, const char* to, const char* subject,
                                  const std::string& body, std::uint16_t attr) {
    // The header, the body and the NUL that ends it.
    std::vector<std::uint8_t> bytes(kMsgHeaderSize + body.size() + 1, 0);
    ByteSpan b(bytes);
    kz::put_text(b, 0, 36, from);
    kz::put_text(b, 36, 36, to);
    kz::put_text(b, 72, 72, subject);
    kz::put_text(b, 144, 20, "22 Dec 26  03:00:00");
    kz::put_u16(b, 186, attr);
    for (std::size_t i = 0; i < body.size(); ++i)
        bytes[kMsgHeaderSize + i] = static_cast<std::uint8_t>(body[i]);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kz_sample_bbs DIR\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    write_whole(dir + "lastuser.bbs", caller_record());
    write_whole(dir + "AREA.DAT", area_dat("msg\\"));
    for (const SampleArea& a : kAreas) {
        const std::string area_dir = dir + "msg/" + a.name + "/";
        std::error_code ec;
        std::filesystem::create_directories(area_dir, ec);
        if (ec) fail(area_dir);
        int number = 1;
        for (const char* subject : a.subjects) {
            const bool to_caller = number % 2 == 0;
            const std::string body = std::string("This is message ") + std::to_string(number) +
                                     " of the sample area " + a.name + ".\r\rSee you online!\r";
            write_whole(area_dir + std::to_string(number) + ".MSG",
                        message("The Sysop", to_caller ? "Sample Caller" : "All", subject, body,
                                a.attr & 0x0001 ? 0x0001 : 0));
            ++number;
        }
    }
    return 0;
}
