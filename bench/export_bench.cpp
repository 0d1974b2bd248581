// The export pass over a large base, into the text bundle and into the offline reader's packet,
// against a raw copy of the same message bytes in the same run (in turns): 20 areas of 1
// 500 messages of about 2 KB, one caller with every area selected and a message limit above the
// total. The raw copy lists each area as the export does, opens every message file with a plain
// open() as a copy program would, reads it whole and appends its bytes to one file through an
// 8192-byte buffer: the I/O the export cannot avoid.
//
// Usage: export_bench [directory]   (default: a fresh directory under the system's temporary one)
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

#include "bbs/message_base.h"
#include "bbs/msg_header.h"
#include "bench/bench_timing.h"
#include "common/area_record.h"
#include "door/areas/area_table.h"
#include "door/bundle/bundle_export.h"
#include "door/call/door_run.h"
#include "door/download/packet_download.h"
#include "platform/console.h"
#include "platform/file.h"

namespace {

constexpr int kAreas = 20;
constexpr int kMessagesPerArea = 1500;
constexpr std::size_t kBodyTarget = 2000;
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

bool write_all_and_close(int fd, const std::string& bytes) {
    if (fd < 0) return false;
    const bool ok = kz::platform::write_file(fd, bytes.data(), bytes.size()) >= 0;
    return kz::platform::close_file(fd) == 0 && ok;
}

bool write_whole(const std::string& name, const std::string& bytes) {
    return write_all_and_close(
        kz::platform::open_file(name, kz::platform::Access::write, kz::platform::Create::truncate),
        bytes);
}

// A message body of about kBodyTarget bytes: a kludge line, lines of words broken by CR, some
// longer than a display line, a SEEN-BY line, and the NUL.
std::string message_body(std::mt19937& random) {
    static const char* const kWords[] = {"the",     "offline",  "reader", "message", "board",
                                         "caller",  "download", "bundle", "sysop",   "area",
                                         "tonight", "modem",    "a",      "of",      "and"};
    std::uniform_int_distribution<int> word(0, 14);
    std::uniform_int_distribution<int> line_words(6, 22);
    std::string body = "\x01MSGID: 1:234/5 6789abcd\r";
    while (body.size() < kBodyTarget) {
        const int words = line_words(random);
        for (int i = 0; i < words; ++i) {
            if (i > 0) body += ' ';
            body += kWords[word(random)];
        }
        body += '\r';
    }
    body += "SEEN-BY: 1/2 3/4 5/6\r";
    body.push_back('\0');
    return body;
}

bool make_base(const std::filesystem::path& dir, std::vector<std::string>& area_paths) {
    std::mt19937 random(1);
    std::string area_file;
    for (int area = 1; area <= kAreas; ++area) {
        const std::filesystem::path folder = dir / "msg" / std::to_string(area);
        std::filesystem::create_directories(folder);
        kz::AreaRecord record;
        record.name = kz::door::padded_area_name(std::to_string(area));
        record.path = folder.string() + "/";
        record.desc = "Area " + std::to_string(area);
        record.attr = area % 2 == 0 ? kz::kAreaAttrEchomail : 0;
        std::array<std::uint8_t, kz::kAreaRecordSize> bytes{};
        kz::encode_area_record(record, bytes);
        area_file.append(bytes.begin(), bytes.end());
        area_paths.push_back(record.path);
        // 1 500 new files in one directory: listed once, not once for each new name.
        kz::platform::NewFilesDirectory files;
        if (!kz::platform::list_for_new_files(record.path, files)) return false;
        for (int n = 1; n <= kMessagesPerArea; ++n) {
            kz::door::MsgHeader header;
            header.from_name = "Writer " + std::to_string(n % 37);
            header.to_name = n % 5 == 0 ? "Bench Caller" : "All";
            header.subject = "Subject of message " + std::to_string(n);
            header.date_time = "01 Jan 93  12:00:00";
            std::array<std::uint8_t, kz::door::kMsgHeaderSize> head{};
            kz::door::encode_msg_header(header, head);
            const std::string bytes_out =
                std::string(head.begin(), head.end()) + message_body(random);
            const int fd = kz::platform::open_new_file_in(files, std::to_string(n) + ".MSG",
                                                          kz::platform::Access::write,
                                                          kz::platform::Create::truncate);
            if (!write_all_and_close(fd, bytes_out)) return false;
        }
    }
    return write_whole((dir / "kz_area.dat").string(), area_file);
}

// The raw copy: every message file of every area, listed as the export lists them, read
// whole, its bytes appended to `to`.
bool raw_copy(const std::vector<std::string>& area_paths, const std::string& to,
              std::int64_t& copied) {
    const int out =
        kz::platform::open_file(to, kz::platform::Access::write, kz::platform::Create::truncate);
    if (out < 0) return false;
    std::array<char, 8192> buffer{};
    std::size_t used = 0;
    std::vector<char> message(4096);
    bool ok = true;
    copied = 0;
    for (const std::string& path : area_paths) {
        kz::door::AreaScan scan;
        kz::door::scan_area(path, scan);
        for (const std::int16_t number : scan.numbers) {
            const std::string name = path + std::to_string(number) + ".MSG";
            const int in = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
            if (in < 0) continue;
            const long got = kz::platform::read_file(in, message.data(), message.size());
            (void)::close(in);  // read only
            if (got <= 0) continue;
            copied += got;
            for (long at = 0; at < got;) {
                const std::size_t piece =
                    std::min(buffer.size() - used, static_cast<std::size_t>(got - at));
                std::copy_n(message.data() + at, piece, buffer.data() + used);
                used += piece;
                at += static_cast<long>(piece);
                if (used == buffer.size()) {
                    ok = kz::platform::write_file(out, buffer.data(), used) >= 0 && ok;
                    used = 0;
                }
            }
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
                       ("kz-export-bench-" + std::to_string(std::time(nullptr)));
    std::filesystem::create_directories(dir / "out");
    std::vector<std::string> area_paths;
    std::printf("making %d areas of %d messages in %s ...\n", kAreas, kMessagesPerArea,
                dir.string().c_str());
    if (!make_base(dir, area_paths)) {
        // A diagnostic: nowhere to report its own failure.
        (void)std::fprintf(stderr, "export_bench: cannot write the base in %s\n",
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
    run.settings.export_path = (dir / "out").string() + "/";
    run.settings.qwk.bbsid = "BENCH";
    const kz::door::PacketPaths packet_paths =
        kz::door::packet_paths(run.settings.export_path, 0, run.settings.qwk.bbsid);
    int read_errors = 0;
    if (kz::door::load_area_entries(run.paths.area_file_path, run.areas.area_table, read_errors) !=
        kz::door::kAreaFileRead) {
        // A diagnostic: nowhere to report its own failure.
        (void)std::fprintf(stderr, "export_bench: cannot read the area file in %s\n",
                           dir.string().c_str());
        return 1;
    }
    for (int area = 1; area <= kAreas; ++area) {
        run.profile.profile.selections[static_cast<std::size_t>(area - 1)] =
            kz::AreaSelection{kz::door::padded_area_name(std::to_string(area)), kz::kSelectAll};
    }
    run.profile.selection_count = kAreas;

    // Each run times both passes twice: writing over the files the run before left, as the
    // door writes over the bundle of an earlier call, and writing new files, the old ones
    // removed before the clock starts. Over an existing file the times include what the file
    // system does when a file cut to nothing is written again: it drops the old pages at the
    // open, and ext4 (auto_da_alloc) starts writing the new ones out at the close, in the
    // writer's own time, at a cost that depends on what the disk is doing.
    const std::string raw_path = (dir / "out" / "raw.bin").string();
    std::vector<double> export_times, packet_times, copy_times, fresh_export_times,
        fresh_copy_times;
    int exported = 0;
    int packed = 0;
    std::int64_t copied = 0;
    for (int i = 0; i < kRuns; ++i) {
        for (const bool fresh : {false, true}) {
            if (fresh) {
                std::filesystem::remove(run.paths.bundle_text_path);
                std::filesystem::remove(raw_path);
            }
            // Pointers stay pending, so every run exports the same messages. The export and
            // the copy take turns at going first, so that neither always meets what the
            // other's file left the disk to do; the packet goes after both.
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
                copy_ok = raw_copy(area_paths, raw_path, copied);
                (fresh ? fresh_copy_times : copy_times).push_back(seconds_since(start));
            };
            if (i % 2 == 0) {
                time_export();
                time_copy();
            } else {
                time_copy();
                time_export();
            }
            if (!fresh) {
                const Clock::time_point start = Clock::now();
                packed = kz::door::export_packet(run.line, run.caller, run.areas,
                                                 kz::door::used_selections(run.profile), run.paths,
                                                 run.settings, packet_paths, pending);
                packet_times.push_back(seconds_since(start));
            }
            if (exported != kAreas * kMessagesPerArea || packed != exported || !copy_ok) {
                // A diagnostic: nowhere to report its own failure.
                (void)std::fprintf(stderr,
                                   "export_bench: exported %d messages, packed %d, copy %s\n",
                                   exported, packed, copy_ok ? "ok" : "failed");
                return 1;
            }
        }
        std::printf(
            "run %d: export %.3f s, packet %.3f s, raw copy %.3f s, ratios %.2f %.2f; new files: "
            "export %.3f s, raw copy %.3f s, ratio %.2f\n",
            i + 1, export_times.back(), packet_times.back(), copy_times.back(),
            export_times.back() / copy_times.back(), packet_times.back() / copy_times.back(),
            fresh_export_times.back(), fresh_copy_times.back(),
            fresh_export_times.back() / fresh_copy_times.back());
    }
    const auto bundle_bytes = std::filesystem::file_size(dir / "out" / "KZ_MSG.TXT");
    std::printf("messages %d, message bytes %lld, bundle bytes %llu\n", exported,
                static_cast<long long>(copied), static_cast<unsigned long long>(bundle_bytes));
    const auto packet_bytes = std::filesystem::file_size(
        kz::platform::host_path(packet_paths.files_directory + "MESSAGES.DAT"));
    std::printf("packet MESSAGES.DAT bytes %llu\n", static_cast<unsigned long long>(packet_bytes));
    std::printf("median: export %.3f s, raw copy %.3f s, ratio %.2f (of the pairs %.2f)\n",
                median(export_times), median(copy_times), median(export_times) / median(copy_times),
                median_ratio(export_times, copy_times));
    std::printf(
        "median, new files: export %.3f s, raw copy %.3f s, ratio %.2f (of the pairs %.2f)\n",
        median(fresh_export_times), median(fresh_copy_times),
        median(fresh_export_times) / median(fresh_copy_times),
        median_ratio(fresh_export_times, fresh_copy_times));
    std::printf("median: packet %.3f s, raw copy %.3f s, ratio %.2f\n", median(packet_times),
                median(copy_times), median(packet_times) / median(copy_times));
    if (argc <= 1) std::filesystem::remove_all(dir);
    return 0;
}
