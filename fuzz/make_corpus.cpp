// Writes the fuzz targets' seed inputs: make_fuzz_corpus <directory> fills <directory>/<target>/
// with a few small, well-formed inputs (and a few just past the edge) built with the records'
// own encoders, so that fuzzing starts from files the programs really meet.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bbs/caller_record.h"
#include "bbs/jam_records.h"
#include "bbs/jam_subfields.h"
#include "bbs/maximus_area.h"
#include "bbs/msg_header.h"
#include "common/area_record.h"
#include "index/index.h"

using namespace kz;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Set by main before any seed function runs, because write_seed and index_with_keys both build
// their paths from it.
std::filesystem::path g_root;

// Replaces a seed of the same name and creates the target's folder when needed, so a second run
// over the same directory works. A failure ends the whole program with code 1, and the seeds
// written before it stay on disk.
void write_seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::filesystem::path folder = g_root / target;
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open shows up here too, since writing to a stream that never opened fails as well.
    if (!out) {
        // A diagnostic: nowhere to report its own failure.
        (void)std::fprintf(stderr, "make_fuzz_corpus: cannot write %s/%s\n", target.c_str(),
                           name.c_str());
        std::exit(1);
    }
}

// A plain literal passed here ends at its first zero byte, because it becomes a std::string first.
// Seeds that need a zero byte add it as std::string(1, '\0').
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The control_file target takes the whole input as the file, so these seeds carry no choice byte
// in front.
void control_file_seeds() {
    // The literal is split after \x1a because the next letters, "af", are hex digits and would
    // otherwise be taken into the escape.
    write_seed("control_file", "full",
               text("; the door's settings\r\n"
                    "lastuser_path c:\\max\r\n"
                    "export_path  c:\\kz\\out\\\r\n"
                    "multitasker DESQview\r\n"
                    "packer ZIP Z :Zip archives\r\n"
                    "packer ARC A :   Arc\r\n"
                    "packer TXT N :No compression\r\n"
                    "protocol Z :Zmodem\r\n"
                    "protocol X :Xmodem\r\n"
                    "msg_limit Normal 200\r\n"
                    "MSG_LIMIT sysop 32767\r\n"
                    "\x1a"
                    "after the end\r\n"));
    write_seed("control_file", "lf_only", text("lastuser_path /bbs\nexport_path /tmp\n\n   \n"));
    write_seed("control_file", "unknown_word", text("lastuser_path x\nfrobnicate 1\n"));
    write_seed("control_file", "bad_privilege", text("msg_limit Wizard 5\n"));
    write_seed("control_file", "missing_value", text("packer ZIP\n"));
    write_seed("control_file", "lastread_reset", text("lastread_reset On\nlastread_reset maybe\n"));
    // The ranges 0-9 and 9-12 both hold level 9. The target aborts if the settings end up with two
    // ranges that share a level, so this seed leads straight to that check.
    write_seed("control_file", "drop_file",
               text("drop_file DOOR32.SYS /srv/bbs/node1\ncaller_name alias\nraw_socket on\n"
                    "security_level 0-9 Twit\nsecurity_level 10 Normal\nlock_keys 18\n"
                    "security_level 9-12 Sysop\n"));
}

// The length counts the record alone, so the resize has to come before the task byte goes in
// front. The target reads that byte as a signed number; values up to 127 stay as they are.
Bytes caller_record(const door::CallerRecord& record, std::size_t length, std::uint8_t task) {
    Bytes bytes(door::kCallerRecordSize);
    door::encode_caller_record(record, bytes);
    bytes.resize(length);
    bytes.insert(bytes.begin(), task);
    return bytes;
}

void caller_record_seeds() {
    door::CallerRecord record;
    record.user_name = "Anna Example";
    record.lastread_slot = 3;
    record.minutes_left = 45;
    record.user_flags = 0x20;
    record.keys = 0x81;
    record.privilege = 3;
    record.screen_lines = 24;
    write_seed("caller_record", "ansi_task0", caller_record(record, door::kCallerRecordSize, 0));
    // From here the same record is changed to extreme values, such as the lowest signed and the
    // highest unsigned 16-bit number. Both seeds below use it, the second one with only 120 bytes
    // of record.
    record.user_name = std::string(40, 'N');
    record.privilege = -32768;
    record.screen_lines = 0;
    record.minutes_left = 65535;
    write_seed("caller_record", "edges_task7", caller_record(record, door::kCallerRecordSize, 7));
    write_seed("caller_record", "short_task12", caller_record(record, 120, 12));
}

// Each record is encoded in a fresh buffer of the fixed size and then appended, so record i starts
// at i * kAreaRecordSize.
Bytes area_records(const std::vector<AreaRecord>& areas) {
    Bytes bytes;
    for (const AreaRecord& area : areas) {
        Bytes one(kAreaRecordSize);
        encode_area_record(area, one);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

void area_file_seeds() {
    const std::vector<AreaRecord> areas = {
        {" 1", "/bbs/msg/1/", "Local chat", "", 0, 0, 0},
        {"10", "/bbs/msg/10/", "Echo mail", "ECHO", 3, 0x01, kAreaAttrEchomail},
        {" 2", "/bbs/msg/2/", "Net mail", "", 10, 0, kAreaAttrNetmail},
        {"1", "/bbs/msg/x/", "Unpadded", "", -2, 0xFF, 0},
    };
    // The first byte gives the length of the key behind it: 2 for "10" here, 1 for "2" in the torn
    // seed.
    Bytes with_key = {2, '1', '0'};
    const Bytes records = area_records(areas);
    with_key.insert(with_key.end(), records.begin(), records.end());
    write_seed("area_file", "four_areas", with_key);
    Bytes torn = {1, '2'};
    // Takes the first record and 100 bytes beyond it, so the file's length is not the four whole
    // records of the seed above.
    torn.insert(torn.end(), records.begin(), records.begin() + kAreaRecordSize + 100);
    write_seed("area_file", "torn_tail", torn);
}

// record_length is both the buffer's size and the length given to the encoder, so the two cannot
// disagree. It must not be negative: the cast would turn it into a huge size.
Bytes maximus_file(const std::vector<areaconv::MaximusArea>& areas, std::int16_t record_length) {
    Bytes bytes;
    for (const areaconv::MaximusArea& area : areas) {
        Bytes one(static_cast<std::size_t>(record_length));
        areaconv::encode_maximus_area(area, record_length, one);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

void area_dat_seeds() {
    const std::vector<areaconv::MaximusArea> areas = {
        {"1", "c:\\max\\msg\\1\\", "", "Local chat", 0, 0, 0},
        {"FILES", "", "", "A file area", 0, 0, 0},
        {"7", "c:\\max\\msg\\7\\", "ECHO_TAG", "Echo", 5, 0x10, 0x20},
    };
    write_seed("area_dat", "three_980", maximus_file(areas, 980));
    write_seed("area_dat", "two_1024", maximus_file({areas[0], areas[2]}, 1024));
    Bytes short_tail = maximus_file(areas, 980);
    // Three records of 980 bytes make 2940; without the last 300, 2640 remain, which is two whole
    // records and 680 bytes of the third.
    short_tail.resize(short_tail.size() - 300);
    write_seed("area_dat", "short_tail", short_tail);
}

void area_list_seeds() {
    // Mixes CR LF with bare LF, and tabs with spaces, and leaves the last line without a line end.
    write_seed("area_list", "sample",
               text("; the sample's areas\r\n"
                    "1   msg msg\\1\\   Disgrace - local - General chat for everyone\r\n"
                    "\r\n"
                    "10  msg /srv/10/ Normal 1358 echo OFFLINE Offline readers\n"
                    "# net\n"
                    "20  msg msg\\20 -2 - echo+net - NetMail\n"
                    "99\tmsg\tmsg\\99\\\tSysop\t8\tlocal\t-\tSysop only"));
    write_seed("area_list", "bad_third",
               text("1 msg m\\ 0 - local - a\n2 msg m 0 - local - b\n"
                    "3 jam m\\ 0 - local - c\n"));
    // Split after \x1a because the "2" that follows is a hex digit and would join the escape.
    write_seed("area_list", "end_mark",
               text("1 msg m 0 - local - a\n\x1a"
                    "2 msg"));
}

void body_line_seeds() {
    // The target turns this first byte into that many bytes of header, so 190 makes the body start
    // at byte 190 of the message file.
    auto with_offset = [](std::uint8_t offset, const std::string& body) {
        Bytes bytes = text(body);
        bytes.insert(bytes.begin(), offset);
        return bytes;
    };
    // The zero byte is joined on as a std::string of its own, since inside the literal it would
    // cut off everything behind it. The text after it lets a reader that runs past the body's end
    // be noticed.
    write_seed("body_line", "echo_message",
               with_offset(190, std::string("AREA:ECHO_TAG\r\x01MSGID: 1:2/3 abc\rHello there,\r"
                                            "a line\x8d with a soft CR\n and a LF.\r"
                                            "SEEN-BY: 1/2 3/4\r\x01PATH: 1/2\r") +
                                    std::string(1, '\0') + "after the end"));
    write_seed("body_line", "long_words",
               with_offset(0, "short " + std::string(150, 'w') + " tail\t\tand " +
                                  std::string(78, 'x') + " y\r"));
    // Uses the largest offset one byte can give, and a body that stops with neither a CR nor a
    // zero byte.
    write_seed("body_line", "no_nul", with_offset(255, "last line without end"));
}

void message_export_seeds() {
    auto message = [](const std::string& from, const std::string& to, const std::string& subject,
                      const std::string& body) {
        door::MsgHeader header;
        header.from_name = from;
        header.to_name = to;
        header.subject = subject;
        header.date_time = "01 Dec 26  10:00:00";
        Bytes bytes(door::kMsgHeaderSize);
        door::encode_msg_header(header, ByteSpan(bytes.data(), bytes.size()));
        bytes.insert(bytes.end(), body.begin(), body.end());
        return bytes;
    };
    write_seed("message_export", "echo_message",
               message("Ann Caller", "All", "Hello",
                       std::string("AREA:ECHO\r\x01MSGID: 1\rHi,\r") + std::string(100, 'w') +
                           " end\rSEEN-BY: 1/2\r" + std::string(1, '\0')));
    // The sender's name holds an escape sequence, and the subject holds a line break followed by
    // text shaped like a header line.
    write_seed("message_export", "escape_subject",
               message("Bob\x1b[2J", "Fuzz Caller", "Re: \r\nFrom    : forged", "text\r"));
    write_seed("message_export", "header_only", message("A", "B", "C", ""));
}

void drop_file_seeds() {
    // The first byte: bit 0 DOOR.SYS, bit 1 the alias.
    const std::string door32 =
        "2\r\n5\r\n38400\r\nSome BBS 1.0\r\n17\r\nJoe Caller\r\nJo\r\n30\r\n45\r\n1\r\n3\r\n";
    // A first byte of 0 leaves both bits clear: DOOR32.SYS with the real name.
    write_seed("drop_file", "door32_telnet", text(std::string(1, '\0') + door32));
    write_seed("drop_file", "door32_local_alias",
               text(std::string(1, '\2') + "0\n0\n0\nBBS\n1\nA B\nAB\n10\n60\n0\n1\n"));
    std::string door_sys =
        "COM2:\r\n19200\r\n8\r\n4\r\n38400\r\nY\r\nN\r\nY\r\nY\r\nAnn Sender\r\nTown\r\n"
        "1\r\n2\r\nPW\r\n100\r\n12\r\n01/01/26\r\n2700\r\n45\r\nGR\r\n23\r\nY\r\nABC\r\n"
        "1\r\n12/31/27\r\n212\r\nZ\r\n0\r\n0\r\n0\r\n9999\r\n";
    // The text has 31 lines at this point, fewer than the 36 needed to reach the alias. This seed
    // must be written before the loop below makes the text longer.
    write_seed("drop_file", "door_sys_31", text(std::string(1, '\1') + door_sys));
    for (int line = 32; line <= 52; ++line) door_sys += line == 36 ? "Annie\r\n" : "0\r\n";
    write_seed("drop_file", "door_sys_52_alias", text(std::string(1, '\3') + door_sys));
}

void fido_date_seeds() {
    write_seed("fido_date", "plain", text("05 Dec 26  14:03:59"));
    write_seed("fido_date", "weekday", text("Sat  5 Dec 26 14:03"));
    // The target's years run from 1980 to 2079, so 00 means 2000, a leap year in which 29 February
    // exists.
    write_seed("fido_date", "leap_day", text("29 Feb 00  23:59:59"));
    // Every number is within its own range, but April has only 30 days.
    write_seed("fido_date", "no_date", text("31 Apr 26  14:03:59"));
}

void area_line_seeds() {
    // In these seeds the first byte counts the slots and three bytes follow for each one: none
    // after 0, six after 2 and 300 after \x64, which is 100. The typed line comes last.
    write_seed("area_line", "no_slots", text(std::string(1, '\0') + "1 2 10,P 1A,p ZZ 50 60 x"));
    // The A stands in a new literal because it is a hex digit and would be read as part of \x10.
    write_seed("area_line", "two_slots",
               text(std::string("\x02\x11\x10"
                                "A\x11\x12"
                                "P") +
                    "1,P 2 5"));
    write_seed("area_line", "full",
               text(std::string(1, '\x64') + std::string(300, '\x21') + "1 2"));
}

void get_line_seeds() {
    auto bursts = [](const std::vector<std::string>& list) {
        Bytes bytes;
        for (const std::string& burst : list) {
            // The target keeps only the low six bits of this byte, so a burst may have at most 63
            // characters. One of 64 would be read as length 0, and its characters would then be
            // taken as lengths.
            bytes.push_back(static_cast<std::uint8_t>(burst.size()));
            bytes.insert(bytes.end(), burst.begin(), burst.end());
        }
        return bytes;
    };
    // The empty string becomes a lone 0 byte, a pass in which nothing arrives.
    write_seed("get_line", "typed", bursts({"a", "", "bc", "\b\bx", "\r"}));
    write_seed("get_line", "escapes", bursts({"\x1b[A\x1b[2J", std::string(1, '\0') + "\xff\r"}));
    // Five bursts of 60 make 300 characters with no line end between them. They are kept apart
    // because a single burst cannot carry more than 63. The last burst ends that line and sends a
    // second one, "1".
    std::vector<std::string> long_line(5, std::string(60, 'L'));
    long_line.push_back("\r1\r");
    write_seed("get_line", "long_line", bursts(long_line));
}

// A real index file made by the library itself, with the operation bytes in front.
Bytes index_with_keys(int key_count, const Bytes& ops) {
    // The file needs g_root to exist already. It does because main runs other seed functions
    // first, and their write_seed calls create it; the write_seed that takes this function's
    // result comes too late for that.
    const std::filesystem::path file = g_root / "index.tmp";
    IndexFile f;
    index_create(file.string(), f, 0);
    // The multiplier scatters the keys instead of inserting them in rising order: i = 0, 1, 2, 3
    // give 0, 919, 838, 757. As 7919 and 1000 share no factor, no number repeats below 1000 keys.
    for (int i = 0; i < key_count; ++i) {
        IndexEntry e;
        // The names are short: they always fit.
        (void)set_entry_key(e, "Caller number " + std::to_string(i * 7919 % 1000));
        e.record = i * 442;
        (void)index_insert(e, f);  // a repeated name stays out: fine for a seed
    }
    // The library holds blocks in a cache of its own, so the file is closed before it is read
    // back.
    index_close(f);
    std::ifstream in(file, std::ios::binary);
    // The target takes this count modulo 24, so a list must stay below 24 operations. With 24 the
    // count would read as 0 and the operation bytes would become the start of the index file.
    Bytes bytes{static_cast<std::uint8_t>(ops.size())};
    bytes.insert(bytes.end(), ops.begin(), ops.end());
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    return bytes;
}

// A JAM base in the target's layout: the lengths of .jhr, .jdx and .jdt, their bytes, then
// .jlr. Messages as a tosser writes them, one of them deleted in its header and one in the
// index.
Bytes jam_base(std::uint32_t base_number, std::size_t messages, std::size_t last_reads) {
    // The base header comes first in .jhr, so the first message's header lies at offset
    // kJamBaseHeaderSize.
    Bytes headers(door::kJamBaseHeaderSize);
    door::JamBaseHeader base;
    base.base_msg_num = base_number;
    base.active_msgs = static_cast<std::uint32_t>(messages);
    door::encode_jam_base_header(base, headers);
    Bytes index;
    Bytes texts;
    for (std::size_t n = 0; n < messages; ++n) {
        // The subfields are built before the header because the header must state their total
        // length.
        std::vector<std::uint8_t> table;
        door::append_jam_subfield(door::kJamSubSender, "Anna Example", table);
        door::append_jam_subfield(door::kJamSubReceiver, n % 2 == 0 ? "All" : "Bob", table);
        door::append_jam_subfield(door::kJamSubSubject, "Subject " + std::to_string(n), table);
        door::append_jam_subfield(door::kJamSubMsgid, "2:200/2 " + std::to_string(n), table);
        door::append_jam_subfield(door::kJamSubKludge, "TZUTC: 0100", table);
        door::append_jam_subfield(door::kJamSubSeenBy, "200/1 2", table);
        door::append_jam_subfield(door::kJamSubPath, "200/2", table);
        const std::string text = "Line one\rLine two of " + std::to_string(n) + "\r";
        door::JamMessageHeader header;
        header.subfield_len = static_cast<std::uint32_t>(table.size());
        header.message_number = base_number + static_cast<std::uint32_t>(n);
        header.date_written = 1798000000;
        header.attribute = door::kJamAttrTypeEcho | (n == 1 ? door::kJamAttrDeleted : 0);
        // The size before this text is appended is where the text will start. The index entry's
        // header offset is taken from headers in the same way, so both must be read before the
        // inserts below.
        header.text_offset = static_cast<std::uint32_t>(texts.size());
        header.text_length = static_cast<std::uint32_t>(text.size());
        door::JamIndexEntry entry;
        // Has to be made from the same name as the receiver subfield above.
        entry.receiver_crc = door::jam_name_crc(n % 2 == 0 ? "All" : "Bob");
        entry.header_offset =
            n == 2 ? door::kJamNoHeader : static_cast<std::uint32_t>(headers.size());
        Bytes record(door::kJamMessageHeaderSize);
        door::encode_jam_message_header(header, record);
        headers.insert(headers.end(), record.begin(), record.end());
        headers.insert(headers.end(), table.begin(), table.end());
        Bytes entry_bytes(door::kJamIndexEntrySize);
        door::encode_jam_index_entry(entry, entry_bytes);
        index.insert(index.end(), entry_bytes.begin(), entry_bytes.end());
        texts.insert(texts.end(), text.begin(), text.end());
    }
    Bytes seed;
    for (const Bytes* file : {&headers, &index, &texts}) {
        // Low byte first, then high byte, as the target reads them. Only 16 bits are kept, so each
        // of the three files must stay below 65536 bytes.
        seed.push_back(static_cast<std::uint8_t>(file->size() & 0xFF));
        seed.push_back(static_cast<std::uint8_t>(file->size() >> 8));
    }
    for (const Bytes* file : {&headers, &index, &texts})
        seed.insert(seed.end(), file->begin(), file->end());
    // These records get no length in front: whatever is left after the three counted files becomes
    // .jlr.
    for (std::size_t n = 0; n < last_reads; ++n) {
        Bytes record(door::kJamLastReadSize);
        door::encode_jam_last_read(
            {door::jam_name_crc("anna example"), static_cast<std::uint32_t>(n), 3, 4}, record);
        seed.insert(seed.end(), record.begin(), record.end());
    }
    return seed;
}

void jam_base_seeds() {
    write_seed("jam_base", "four_messages", jam_base(1, 4, 2));
    // The numbers run from 0xFFFFFFF0 to 0xFFFFFFF2, close to the 32-bit limit without wrapping
    // round.
    write_seed("jam_base", "high_numbers", jam_base(0xFFFFFFF0, 3, 0));
    write_seed("jam_base", "empty", jam_base(1, 0, 1));
    Bytes cut = jam_base(1, 3, 1);
    // The last-read record takes 16 of these bytes, so the last text loses 14 of its 23 and keeps
    // just "Line one" and its CR. The lengths in front still state the full size, and the target
    // cuts them to what is there.
    cut.resize(cut.size() - 30);  // the last text and the last-read record cut short
    write_seed("jam_base", "cut_short", cut);
}

void index_file_seeds() {
    // An operation's low two bits choose the action and the rest the key: 1, 5 and 9 insert K0, K1
    // and K2, and 0 finds K0.
    write_seed("index_file", "empty_tree", index_with_keys(0, {1, 5, 9, 0}));
    write_seed("index_file", "one_block", index_with_keys(20, {4, 1, 3, 7, 2}));
    // Inserts K0 to K3, deletes K0 to K2 with 3, 7 and 11, then looks for the deleted K0, first
    // exactly and then as find-or-greater.
    write_seed("index_file", "two_levels", index_with_keys(160, {1, 5, 9, 13, 3, 7, 11, 0, 2}));
}

}  // namespace

// A reply packet as readers write it: the board's id, then one reply to conference 12 and
// one private to 12 whose block count runs past the end; the two bytes in front set the limits.
void rep_reader_seeds() {
    // The packet is made of 128-byte blocks padded with spaces, and the first block holds only the
    // board's id.
    std::string packet(128, ' ');
    packet.replace(0, 5, "KZBBS");
    // Each message really takes two blocks, its header and one of text, so "2" is right. The
    // second message starts at byte 384 of a 640-byte packet, and nine blocks from there would
    // reach byte 1536.
    for (const char* blocks : {"2", "9"}) {
        std::string header(128, ' ');
        header.replace(1, 2, "12");
        header.replace(21, 9, "Bob Brown");
        header.replace(71, 9, "Re: Lunch");
        header.replace(116, 1, blocks);
        header[122] = static_cast<char>(0xE1);
        if (blocks[0] == '9') header[0] = '*';
        std::string text = "Hello Bob,\xE3see you.\xE3";
        // Pads the text to a whole block, so that the next header starts on a block boundary.
        text.resize(128, ' ');
        packet += header + text;
    }
    write_seed("rep_reader", "two_replies", text(std::string("\x10\x03") + packet));
}

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fprintf(stderr, "usage: make_fuzz_corpus <directory>\n");  // as above
        return 2;
    }
    // Must come before the calls below. index_file_seeds must not be the first of them, as it puts
    // a temporary file in this directory before it writes a seed.
    g_root = argv[1];
    control_file_seeds();
    caller_record_seeds();
    drop_file_seeds();
    area_file_seeds();
    area_dat_seeds();
    area_list_seeds();
    body_line_seeds();
    message_export_seeds();
    area_line_seeds();
    fido_date_seeds();
    get_line_seeds();
    index_file_seeds();
    rep_reader_seeds();
    jam_base_seeds();
    return 0;
}
