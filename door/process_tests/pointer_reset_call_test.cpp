// A whole call of the built door on the sample board, keys on standard input: the caller
// selects two areas, sets the pointers back by 7 days and downloads; the bundle holds exactly
// the messages of those areas written within the last 7 days. The messages' dates are set
// relative to the time the test runs, so the test does not depend on the day. The same for a
// JAM area that the real crashmail tossed, its pointer the caller's record of the base's own
// last-read file.
#include <time.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bbs/caller_record.h"
#include "bbs/msg_header.h"
#include "common/area_record.h"
#include "common/le_codec.h"
#include "door/testing/door_test_support.h"
#include "testsupport/caller_record_file.h"
#include "testsupport/crashmail_run.h"
#include "testsupport/fido_packet.h"
#include "testsupport/jam_lock_holder.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::read_bytes;
using kz::testing::TempDir;
using kz::testing::write_bytes;

constexpr std::int64_t kHour = std::int64_t{60} * 60;

// `t` as FidoNet writes a date, in the door's local time (the call runs in UTC, where no clock
// change makes an hour ambiguous): "DD Mon YY  HH:MM:SS".
std::string fido_date_text(std::int64_t t) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t moment = static_cast<time_t>(t);
    tm local{};
    ::gmtime_r(&moment, &local);
    char text[32];
    // The buffer holds the whole text.
    (void)std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", local.tm_mday,
                        kMonths[local.tm_mon], local.tm_year % 100, local.tm_hour, local.tm_min,
                        local.tm_sec);
    return text;
}

// Gives message `number` of the folder the date text `date`, leaving the rest as it is.
void redate(const std::string& folder, int number, const std::string& date) {
    const std::string path = folder + std::to_string(number) + ".MSG";
    std::string bytes = read_bytes(path);
    ASSERT_GE(bytes.size(), kMsgHeaderSize) << path;
    std::array<std::uint8_t, kMsgHeaderSize> header_bytes{};
    std::copy(bytes.begin(), bytes.begin() + kMsgHeaderSize, header_bytes.begin());
    MsgHeader header = decode_msg_header(header_bytes);
    header.date_time = date;
    encode_msg_header(header, header_bytes);
    std::copy(header_bytes.begin(), header_bytes.end(), bytes.begin());
    write_bytes(path, bytes);
}

// The message numbers of the bundle's headings ("#<number> ...") between `from` and `to`.
std::set<int> headings_between(const std::string& bundle, const std::string& from,
                               const std::string& to) {
    std::set<int> numbers;
    const std::size_t start = bundle.find(from);
    const std::size_t end = to.empty() ? bundle.size() : bundle.find(to);
    if (start == std::string::npos || end == std::string::npos) return numbers;
    for (std::size_t at = bundle.find("\r\n#", start); at != std::string::npos && at < end;
         at = bundle.find("\r\n#", at + 1)) {
        int number = 0;
        if (std::sscanf(bundle.c_str() + at + 3, "%d", &number) == 1) numbers.insert(number);
    }
    return numbers;
}

std::set<int> range(int first, int last) {
    std::set<int> numbers;
    for (int n = first; n <= last; ++n) numbers.insert(n);
    return numbers;
}

TEST(PointerResetCall, SevenDaysBackThenDownloadBringsTheLastSevenDays) {
    TempDir dir;
    test::make_keyboard_board(dir, "door/kzp_test");
    write_bytes(dir.file("kzp.ctl"),
                read_bytes(dir.file("kzp.ctl")) + "lastread_reset on\ncall_log kz.log\n");
    // A caller with a 24-line screen, so that the two lines of the reset bring no More prompt.
    CallerRecord caller;
    caller.user_name = "Sample Caller";
    caller.lastread_slot = 1;
    caller.minutes_left = 60;
    caller.screen_lines = 24;
    caller.privilege = 10;
    caller.keys = 0xFF;
    write_bytes(dir.file("lastuser.bbs"), kz::testing::caller_record_bytes(caller));

    // Area 1 (45 messages) has one every 6 hours, area 10 (70) one every 3 hours, the last of
    // each half an hour ago; the caller has read them all. Within 7 days: 18-45 of area 1
    // (message 17 is 168.5 hours old), 15-70 of area 10.
    const std::int64_t now = static_cast<std::int64_t>(::time(nullptr));
    struct DatedArea {
        const char* folder;
        int count;
        std::int64_t step;
    };
    for (const DatedArea& area :
         {DatedArea{"msg/1/", 45, 6 * kHour}, DatedArea{"msg/10/", 70, 3 * kHour}}) {
        for (int n = 1; n <= area.count; ++n)
            redate(dir.file(area.folder), n,
                   fido_date_text(now - (area.count - n) * area.step - kHour / 2));
        const char word[4] = {0, 0, static_cast<char>(area.count), 0};
        write_bytes(dir.file(std::string(area.folder) + "LASTREAD.BBS"), std::string(word, 4));
    }

    kz::testing::ProcessOptions options;
    options.cwd = dir.path();
    options.env = {"KZ_TEST_CLOCK_SCALE=1000", "TZ=UTC"};
    // Areas 1 and 10; R, 7 days, a key; out of the menu; D, its two keys; quit.
    options.stdin_bytes = "CA+1 10\rQR7\r QD  Q";
    const kz::testing::ProcessResult call =
        kz::testing::run_process({dir.file("kzp"), "-K"}, options);
    ASSERT_EQ(0, call.exit_code) << call.out;
    const std::string shown = test::shown_text(call.out);
    EXPECT_NE(std::string::npos, shown.find("Area:  1 #45 -> #17\r\n")) << shown;
    EXPECT_NE(std::string::npos, shown.find("Area: 10 #70 -> #14\r\n")) << shown;
    EXPECT_NE(std::string::npos, shown.find("Exported 84 messages.")) << shown;
    // The reset is in the call log, before the download that took the mail again.
    const std::string log = read_bytes(dir.file("kz.log"));
    const std::size_t reset =
        log.find(" KZP Pointer reset: 7 days back, 2 areas, 2 pointers moved\n");
    EXPECT_NE(std::string::npos, reset) << log;
    EXPECT_LT(reset, log.find(" KZP Download: 2 areas, 84 messages,")) << log;

    const std::string bundle = read_bytes(dir.file("out/KZ_MSG.TXT"));
    EXPECT_EQ(range(18, 45), headings_between(bundle, "AREA:  1 ", "AREA: 10 "));
    EXPECT_EQ(range(15, 70), headings_between(bundle, "AREA: 10 ", ""));
    // The download took them: the pointers are at the areas' ends again.
    EXPECT_EQ(std::string("\0\0\x2d\0", 4), read_bytes(dir.file("msg/1/LASTREAD.BBS")));
    EXPECT_EQ(std::string("\0\0\x46\0", 4), read_bytes(dir.file("msg/10/LASTREAD.BBS")));
}

// A .jlr record's user id and pointers, read from the bytes by the test itself.
struct JamPointers {
    std::uint32_t user_id, last_read, high_read;
    bool operator==(const JamPointers&) const = default;
};

std::vector<JamPointers> jam_pointers(const std::string& base) {
    const std::string bytes = read_bytes(base + ".jlr");
    const ConstByteSpan all(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    std::vector<JamPointers> records;
    for (std::size_t at = 0; at + 16 <= bytes.size(); at += 16)
        records.push_back({get_u32(all, at + 4), get_u32(all, at + 8), get_u32(all, at + 12)});
    return records;
}

// Ten messages tossed by crashmail into a JAM base, one a day, the last half an hour ago;
// within 7 days: 4-10 (message 3 is 168.5 hours old). The caller takes them all; a reset while
// another program holds the base's lock stores nothing and says so; then the reset sets the
// caller's last read to 3 (the highest read stays at 10) and the download brings 4-10.
TEST(PointerResetCall, AJamAreaTossedByCrashmailGoesBackBySevenDays) {
    if (!kz::testing::Crashmail::installed()) GTEST_SKIP() << "crashmail is not installed";
    TempDir dir;
    test::make_keyboard_board(dir, "door/kzp_test");
    write_bytes(dir.file("kzp.ctl"), read_bytes(dir.file("kzp.ctl")) + "lastread_reset on\n");
    write_bytes(dir.file("lastuser.bbs"), test::keyboard_caller_record("Sample Caller", 1));
    kz::testing::make_dir(dir.file("jam"));
    const std::string base = dir.file("jam/chat");
    const kz::testing::FidoAddress board{2, 200, 1, 0};
    const kz::testing::FidoAddress uplink{2, 200, 2, 0};
    const std::int64_t now = static_cast<std::int64_t>(::time(nullptr));
    std::vector<kz::testing::PacketMessage> mail;
    for (int n = 1; n <= 10; ++n) {
        kz::testing::PacketMessage& message = mail.emplace_back();
        message.area = "CHAT";
        message.from = "Anna Sender";
        message.to = "All";
        message.subject = "Day " + std::to_string(n);
        message.date = fido_date_text(now - std::int64_t{10 - n} * 24 * kHour - kHour / 2);
        message.msgid = "2:200/2 " + std::to_string(30000000 + n);
        message.body = "Message " + std::to_string(n) + "\r";
    }
    kz::testing::Crashmail tosser(dir.file("toss"), board, uplink, {{"CHAT", true, base}});
    const kz::testing::ProcessResult toss =
        tosser.toss(kz::testing::fido_packet(uplink, board, mail));
    ASSERT_EQ(0, toss.exit_code) << toss.out << toss.err;
    AreaRecord area = test::area("70");
    area.path = base;
    area.desc = "Chat from JAM";
    area.kind = AreaKind::jam;
    write_bytes(dir.file("kz_area.dat"), test::area_file({area}));

    const auto call = [&](const std::string& keys) {
        kz::testing::ProcessOptions options;
        options.cwd = dir.path();
        options.env = {"KZ_TEST_CLOCK_SCALE=1000", "TZ=UTC"};
        options.stdin_bytes = keys;
        const kz::testing::ProcessResult run =
            kz::testing::run_process({dir.file("kzp"), "-K"}, options);
        EXPECT_EQ(0, run.exit_code) << run.out;
        return test::shown_text(run.out);
    };
    std::string shown = call("CA+70\rQQD  Q");
    ASSERT_NE(std::string::npos, shown.find("Exported 10 messages.")) << shown;
    ASSERT_EQ((std::vector<JamPointers>{{1, 10, 10}}), jam_pointers(base));

    {
        const kz::testing::JamLockHolder holder(base);
        ASSERT_GT(holder.pid(), 0);
        shown = call("CR7\r QQ");
    }
    EXPECT_NE(std::string::npos,
              shown.find("Area: 70 #10 (unchanged)\r\n"
                         "Trouble storing your last-read pointer, please inform your sysop!"))
        << shown;
    EXPECT_EQ((std::vector<JamPointers>{{1, 10, 10}}), jam_pointers(base));

    shown = call("CR7\r QQ");
    EXPECT_NE(std::string::npos, shown.find("Area: 70 #10 -> #3\r\n")) << shown;
    EXPECT_EQ((std::vector<JamPointers>{{1, 3, 10}}), jam_pointers(base));

    shown = call("D  Q");
    EXPECT_NE(std::string::npos, shown.find("Exported 7 messages.")) << shown;
    EXPECT_EQ(range(4, 10),
              headings_between(read_bytes(dir.file("out/KZ_MSG.TXT")), "AREA: 70 ", ""));
    EXPECT_EQ((std::vector<JamPointers>{{1, 10, 10}}), jam_pointers(base));
    EXPECT_FALSE(std::filesystem::exists(base + "LASTREAD.BBS"));
}

}  // namespace
}  // namespace kz::door
