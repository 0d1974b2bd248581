// The export pass over a large JAM message base into the text bundle, against a raw copy of
// the same base bytes in the same run (in turns, each going first as often): 20 bases of 1 500
// messages of about 2 KB, each message with the subfields a tosser gives it (names, subject, MSGID,
// kludges, SEEN-BY, PATH), one caller with every area selected and a message limit above the total.
// The raw copy reads each base's .jhr and .jdt whole in 64 KB reads through a plain open(), as a
// copy program would, and appends their bytes to one file through an 8192-byte buffer: the I/O
// the export cannot avoid.
//
// Usage: jam_export_bench [directory]   (default: a fresh directory under the system's
// temporary one)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bbs/jam_base.h"
#include "bbs/jam_records.h"
#include "bbs/jam_subfields.h"
#include "bench/bench_timing.h"
#include "common/area_record.h"
#include "door/areas/area_table.h"
#include "door/bundle/bundle_export.h"
#include "door/call/door_run.h"
#include "platform/console.h"
#include "platform/file.h"

namespace {

constexpr int kAreas = 20;
constexpr int kMessagesPerArea = 1500;
constexpr std::size_t kTextTarget = 2000;
constexpr int kRuns = 6;  // even: each of the export and the copy goes first as often

using kz::bench::Clock;
using kz::bench::median;
using kz::bench::median_ratio;
using kz::bench::seconds_since;

// The sysop's screen, not looked at.
class QuietConsole final : public kz::platform::Console {
  public:
    void write(const char*, std::size_t) override {}
    void flush() override {}
    int poll_key() override { return kz::platform::kNoKey; }
    void leave_out_keyboard() override {}
    void leave_out_screen() override {}
    void lend_keyboard() override {}
    void take_back_keyboard() override {}
};

bool write_whole(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const int fd =
        kz::platform::open_file(name, kz::platform::Access::write, kz::platform::Create::truncate);
    if (fd < 0) return false;
    const bool ok = kz::platform::write_file(fd, bytes.data(), bytes.size()) >= 0;
    return kz::platform::close_file(fd) == 0 && ok;
}

// A message text of about kTextTarget bytes: lines of words ended by CR, some longer than a
// display line, a tear line and an Origin line (kludges, SEEN-BY and PATH are subfields).
std::string message_text(std::mt19937& random) {
    static const char* const kWords[] = {"the",     "offline",  "reader", "message", "board",
                                         "caller",  "download", "bundle", "sysop",   "area",
                                         "tonight", "modem",    "a",      "of",      "and"};
    std::uniform_int_distribution<int> word(0, 14);
    std::uniform_int_distribution<int> line_words(6, 22);
    std::string text;
    while (text.size() < kTextTarget) {
        const int words = line_words(random);
        for (int i = 0; i < words; ++i) {
            if (i > 0) text += ' ';
            text += kWords[word(random)];
        }
        text += '\r';
    }
    text += "--- Bench 1.0\r * Origin: The Bench Board (1:234/5)\r";
    return text;
}

void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// One base of kMessagesPerArea messages, its four files made in memory and written whole.
bool make_jam_base(const std::string& base, std::mt19937& random) {
    std::vector<std::uint8_t> headers(kz::door::kJamBaseHeaderSize);
    std::vector<std::uint8_t> index;
    std::vector<std::uint8_t> text;
    kz::door::JamBaseHeader base_header;
    base_header.date_created = 1700000000;
    base_header.active_msgs = kMessagesPerArea;
    base_header.mod_counter = kMessagesPerArea;
    kz::door::encode_jam_base_header(base_header, headers);
    for (int n = 1; n <= kMessagesPerArea; ++n) {
        const std::string receiver = n % 5 == 0 ? "Bench Caller" : "All";
        std::vector<std::uint8_t> table;
        kz::door::append_jam_subfield(kz::door::kJamSubSender, "Writer " + std::to_string(n % 37),
                                      table);
        kz::door::append_jam_subfield(kz::door::kJamSubReceiver, receiver, table);
        kz::door::append_jam_subfield(kz::door::kJamSubSubject,
                                      "Subject of message " + std::to_string(n), table);
        kz::door::append_jam_subfield(kz::door::kJamSubOriginAddress, "1:234/5", table);
        kz::door::append_jam_subfield(kz::door::kJamSubMsgid, "1:234/5 6789abcd", table);
        kz::door::append_jam_subfield(kz::door::kJamSubKludge, "CHRS: CP437 2", table);
        kz::door::append_jam_subfield(kz::door::kJamSubSeenBy, "1/2 3/4 5/6", table);
        kz::door::append_jam_subfield(kz::door::kJamSubPath, "234/5", table);
        const std::string body = message_text(random);
        kz::door::JamMessageHeader header;
        header.subfield_len = static_cast<std::uint32_t>(table.size());
        header.date_written = 725889600 + static_cast<std::uint32_t>(n);  // January 1993
        header.message_number = static_cast<std::uint32_t>(n);
        header.attribute = kz::door::kJamAttrTypeEcho;
        header.text_offset = static_cast<std::uint32_t>(text.size());
        header.text_length = static_cast<std::uint32_t>(body.size());
        std::vector<std::uint8_t> entry(kz::door::kJamIndexEntrySize);
        kz::door::encode_jam_index_entry(
            {kz::door::jam_name_crc(receiver), static_cast<std::uint32_t>(headers.size())}, entry);
        append(index, entry);
        std::vector<std::uint8_t> head(kz::door::kJamMessageHeaderSize);
        kz::door::encode_jam_message_header(header, head);
        append(headers, head);
        append(headers, table);
        text.insert(text.end(), body.begin(), body.end());
    }
    return write_whole(base + ".jhr", headers) && write_whole(base + ".jdx", index) &&
           write_whole(base + ".jdt", text);
}

bool make_bases(const std::filesystem::path& dir, std::vector<std::string>& bases) {
    std::mt19937 random(1);
    std::filesystem::create_directories(dir / "jam");
    std::vector<std::uint8_t> area_file;
    for (int area = 1; area <= kAreas; ++area) {
        kz::AreaRecord record;
        record.name = kz::door::padded_area_name(std::to_string(area));
        record.path = (dir / "jam" / ("area" + std::to_string(area))).string();
        record.desc = "Area " + std::to_string(area);
        record.attr = area % 2 == 0 ? kz::kAreaAttrEchomail : 0;
        record.kind = kz::AreaKind::jam;
        std::array<std::uint8_t, kz::kAreaRecordSize> bytes{};
        kz::encode_area_record(record, bytes);
        area_file.insert(area_file.end(), bytes.begin(), bytes.end());
        bases.push_back(record.path);
        if (!make_jam_base(record.path, random)) return false;
    }
    return write_whole((dir / "kz_area.dat").string(), area_file);
}

// The raw copy: each base's .jhr and .jdt read whole, their bytes appended to `to`.
bool raw_copy(const std::vector<std::string>& bases, const std::string& to, std::int64_t& copied) {
    const int out =
        kz::platform::open_file(to, kz::platform::Access::write, kz::platform::Create::truncate);
    if (out < 0) return false;
    std::array<char, 8192> buffer{};
    std::size_t used = 0;
    std::vector<char> chunk(65536);
    bool ok = true;
    copied = 0;
    for (const std::string& base : bases) {
        for (const char* extension : {".jhr", ".jdt"}) {
            const std::string name = base + extension;
            const int in = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
            if (in < 0) return false;
            for (;;) {
                const long got = kz::platform::read_file(in, chunk.data(), chunk.size());
                if (got <= 0) break;
                copied += got;
                for (long at = 0; at < got;) {
                    const std::size_t piece =
                        std::min(buffer.size() - used, static_cast<std::size_t>(got - at));
                    std::copy_n(chunk.data() + at, piece, buffer.data() + used);
                    used += piece;
                    at += static_cast<long>(piece);
                    if (used == buffer.size()) {
                        ok = kz::platform::write_file(out, buffer.data(), used) >= 0 && ok;
                        used = 0;
                    }
                }
            }
            (void)::close(in);  // read only
        }
    }
    if (used > 0) ok = kz::platform::write_file(out, buffer.data(), used) >= 0 && ok;
    return kz::platform::close_file(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir =
        argc > 1 ? std::filesystem::path(argv[1])
                 : std::filesystem::temp_directory_path() /
                       ("kz-jam-export-bench-" + std::to_string(std::time(nullptr)));
    std::filesystem::create_directories(dir / "out");
    std::vector<std::string> bases;
    std::printf("making %d JAM bases of %d messages in %s ...\n", kAreas, kMessagesPerArea,
                dir.string().c_str());
    if (!make_bases(dir, bases)) {
        // A diagnostic: nowhere to report its own failure.
        (void)std::fprintf(stderr, "jam_export_bench: cannot write the bases in %s\n",
                           dir.string().c_str());
        return 1;
    }

    QuietConsole console;
    kz::door::DoorRun run;
    run.line.local_mode = true;
    run.line.console = &console;
    run.paths.area_file_path = (dir / "kz_area.dat").string();
    run.paths.include_path = (dir / "kz.inc").string();
    run.paths.bundle_text_path = (dir / "out" / "KZ_MSG.TXT").string();
    run.caller.record.user_name = "Bench Caller";
    run.caller.record.lastread_slot = 1;
    run.caller.record.privilege = 10;
    run.caller.msg_limit = 32767;
    int read_errors = 0;
    if (kz::door::load_area_entries(run.paths.area_file_path, run.areas.area_table, read_errors) !=
        kz::door::kAreaFileRead) {
        // A diagnostic: nowhere to report its own failure.
        (void)std::fprintf(stderr, "jam_export_bench: cannot read the area file in %s\n",
                           dir.string().c_str());
        return 1;
    }
    for (int area = 1; area <= kAreas; ++area) {
        run.profile.profile.selections[static_cast<std::size_t>(area - 1)] =
            kz::AreaSelection{kz::door::padded_area_name(std::to_string(area)), kz::kSelectAll};
    }
    run.profile.selection_count = kAreas;

    // As export_bench: each run times the pair twice, over the files the pass before left and
    // into new files (the old ones removed before the clock starts).
    const std::string raw_path = (dir / "out" / "raw.bin").string();
    std::vector<double> export_times, copy_times, fresh_export_times, fresh_copy_times;
    int exported = 0;
    std::int64_t copied = 0;
    for (int i = 0; i < kRuns; ++i) {
        for (const bool fresh : {false, true}) {
            if (fresh) {
                std::filesystem::remove(run.paths.bundle_text_path);
                std::filesystem::remove(raw_path);
            }
            // Pointers stay pending, so every run exports the same messages. The export and
            // the copy take turns at going first, so that neither always meets what the
            // other's file left the disk to do.
            kz::door::PendingPointers pending;
            bool copy_ok = false;
            const auto time_export = [&] {
                const Clock::time_point start = Clock::now();
                exported = kz::door::export_bundle(run.line, run.caller, run.areas,
                                                   kz::door::used_selections(run.profile),
                                                   run.paths, run.settings, pending);
                (fresh ? fresh_export_times : export_times).push_back(seconds_since(start));
            };
            const auto time_copy = [&] {
                const Clock::time_point start = Clock::now();
                copy_ok = raw_copy(bases, raw_path, copied);
                (fresh ? fresh_copy_times : copy_times).push_back(seconds_since(start));
            };
            if (i % 2 == 0) {
                time_export();
                time_copy();
            } else {
                time_copy();
                time_export();
            }
            if (exported != kAreas * kMessagesPerArea || !copy_ok) {
                // A diagnostic: nowhere to report its own failure.
                (void)std::fprintf(stderr, "jam_export_bench: exported %d messages, copy %s\n",
                                   exported, copy_ok ? "ok" : "failed");
                return 1;
            }
        }
        std::printf(
            "run %d: export %.3f s, raw copy %.3f s, ratio %.2f; new files: export %.3f s, raw "
            "copy %.3f s, ratio %.2f\n",
            i + 1, export_times.back(), copy_times.back(), export_times.back() / copy_times.back(),
            fresh_export_times.back(), fresh_copy_times.back(),
            fresh_export_times.back() / fresh_copy_times.back());
    }
    const auto bundle_bytes = std::filesystem::file_size(dir / "out" / "KZ_MSG.TXT");
    std::printf("messages %d, base bytes copied %lld, bundle bytes %llu\n", exported,
                static_cast<long long>(copied), static_cast<unsigned long long>(bundle_bytes));
    std::printf("median: export %.3f s, raw copy %.3f s, ratio %.2f (of the pairs %.2f)\n",
                median(export_times), median(copy_times), median(export_times) / median(copy_times),
                median_ratio(export_times, copy_times));
    std::printf(
        "median, new files: export %.3f s, raw copy %.3f s, ratio %.2f (of the pairs %.2f)\n",
        median(fresh_export_times), median(fresh_copy_times),
        median(fresh_export_times) / median(fresh_copy_times),
        median_ratio(fresh_export_times, fresh_copy_times));
    if (argc <= 1) std::filesystem::remove_all(dir);
    return 0;
}
