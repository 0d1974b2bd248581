/*
 * Takes the files of a QWK packet apart into one QwkPacket. read_qwk_directory lists the directory
 * once, then fetches files by upper-case name and hands their bytes to a parser for each format;
 * the parsers share nothing but the packet they fill. Trouble is appended to packet.error and
 * reading goes on with what is still usable, so the other fields may be partly filled when error
 * is set. Index entries are decoded but not compared with the messages.
 */
#include "testsupport/qwk_reader.h"

#include <dirent.h>
#include <algorithm>
#include <cmath>

#include "testsupport/test_support.h"

namespace kz::testing {

namespace {

// Strips spaces only; a field padded with NULs or tabs keeps them.
std::string rtrim(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::vector<std::string> crlf_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        // A last line without a newline still counts, while a newline at the very end adds no
        // empty line.
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// Low byte first: 0x2C 0x01 gives 44 + 256 = 300. The casts keep bytes from 0x80 up from turning
// negative. The caller must ensure that at + 1 is inside `bytes`.
int word_at(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Walks the 128-byte blocks from header to header, each header's block count giving the distance
// to the next. A partial block at the end is reported but not read as a header.
void read_messages(const std::string& bytes, QwkPacket& packet) {
    packet.messages_size = bytes.size();
    if (bytes.size() % 128 != 0) packet.error += "MESSAGES.DAT not whole blocks; ";
    if (bytes.size() < 128) return;
    packet.producer_block = bytes.substr(0, 128);
    std::size_t at = 128;
    while (at + 128 <= bytes.size()) {
        const std::string h = bytes.substr(at, 128);
        QwkReadMessage m;
        m.offset = at;
        m.status = h[0];
        m.number = rtrim(h.substr(1, 7));
        m.date = h.substr(8, 8);
        m.time = h.substr(16, 5);
        m.to = rtrim(h.substr(21, 25));
        m.from = rtrim(h.substr(46, 25));
        m.subject = rtrim(h.substr(71, 25));
        m.password = rtrim(h.substr(96, 12));
        m.reference = rtrim(h.substr(108, 8));
        m.blocks = rtrim(h.substr(116, 6));
        m.active = static_cast<unsigned char>(h[122]);
        m.conference = word_at(h, 123);
        m.logical = word_at(h, 125);
        m.net_tag = h[127];
        const long blocks = std::strtol(m.blocks.c_str(), nullptr, 10);
        // The count includes the header block, so 1 means no text. A blank or non-numeric field
        // parses as 0 and lands here too. Without a good count the next header cannot be located,
        // so reading stops; the messages before it are kept.
        if (blocks < 1 || at + static_cast<std::size_t>(blocks) * 128 > bytes.size()) {
            packet.error += "bad block count at " + std::to_string(at) + "; ";
            return;
        }
        // A count of 3 takes 2 * 128 = 256 bytes of text, and `at` later moves on by 384.
        m.raw_text = bytes.substr(at + 128, static_cast<std::size_t>(blocks - 1) * 128);
        // The padding must go before the split, or it would become a last line of spaces.
        std::string text = rtrim(m.raw_text);
        std::vector<std::string> lines;
        std::size_t from = 0;
        while (from < text.size()) {
            std::size_t end = text.find('\xE3', from);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(from, end - from));
            from = end + 1;
        }
        // QWKE: the fields' lines at the top of the text.
        std::size_t first = 0;
        // Stops at the first line that is no new field. A second "To: " line therefore stays in
        // the text, as does everything after it.
        for (; first < lines.size(); ++first) {
            const std::string& line = lines[first];
            bool taken = false;
            for (const char* key : {"To", "From", "Subject"}) {
                const std::string lead = std::string(key) + ": ";
                if (line.rfind(lead, 0) == 0 && !m.qwke.contains(key)) {
                    m.qwke[key] = line.substr(lead.size());
                    taken = true;
                    break;
                }
            }
            if (!taken) break;
        }
        m.lines.assign(lines.begin() + static_cast<long>(first), lines.end());
        packet.messages.push_back(m);
        at += static_cast<std::size_t>(blocks) * 128;
    }
}

std::vector<QwkIndexEntry> read_index(const std::string& bytes, QwkPacket& packet,
                                      const std::string& name) {
    std::vector<QwkIndexEntry> entries;
    if (bytes.size() % 5 != 0) packet.error += name + " not whole records; ";
    // Five bytes a record: four for the block number, one for the conference. Leftover bytes are
    // ignored here.
    for (std::size_t at = 0; at + 5 <= bytes.size(); at += 5) {
        QwkIndexEntry entry;
        entry.mbf = bytes.substr(at, 4);
        entry.block = static_cast<std::uint32_t>(std::lround(mbf_value(entry.mbf)));
        entry.conference = static_cast<unsigned char>(bytes[at + 4]);
        entries.push_back(entry);
    }
    return entries;
}

void read_headers(const std::string& bytes, QwkPacket& packet) {
    std::string section;
    for (const std::string& line : crlf_lines(bytes)) {
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            // Creates the section even if no keys follow, so an empty one can still be seen.
            packet.headers[section];
            continue;
        }
        // Splits at the first ": ", so a value may contain another. A key line before any section
        // is an error.
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos || section.empty()) {
            packet.error += "HEADERS.DAT line '" + line + "'; ";
            continue;
        }
        packet.headers[section][line.substr(0, colon)] = line.substr(colon + 2);
    }
}

}  // namespace

double mbf_value(const std::string& four_bytes) {
    const auto byte = [&](int i) {
        return static_cast<unsigned char>(four_bytes[static_cast<std::size_t>(i)]);
    };
    // A zero exponent byte means zero, whatever the other bytes hold.
    if (byte(3) == 0) return 0.0;
    // The top mantissa bit is always 1 and not stored; its place holds the sign, so it is masked
    // off and 0x800000 put back. Bytes 00 00 00 82 give 2^23 * 2^(130 - 128 - 24) = 2.
    const std::uint32_t mantissa = 0x800000U | (static_cast<std::uint32_t>(byte(2) & 0x7F) << 16) |
                                   (static_cast<std::uint32_t>(byte(1)) << 8) | byte(0);
    const double sign = (byte(2) & 0x80) != 0 ? -1.0 : 1.0;
    return sign * std::ldexp(static_cast<double>(mantissa), byte(3) - 128 - 24);
}

QwkPacket read_qwk_directory(const std::string& directory) {
    QwkPacket packet;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
        packet.error = "no directory";
        return packet;
    }
    std::map<std::string, std::string> on_disk;  // upper-case name -> name
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Names differing only in case share one entry and the last one listed wins, though
        // packet.files holds both.
        on_disk[upper(name)] = name;
        packet.files.push_back(upper(name));
    }
    ::closedir(dir);
    std::sort(packet.files.begin(), packet.files.end());
    // An absent file reads as empty, which the parsers accept silently; that is why MESSAGES.DAT
    // alone is tested for by name.
    const auto bytes_of = [&](const std::string& name) {
        const auto found = on_disk.find(name);
        return found == on_disk.end() ? std::string() : read_bytes(directory + found->second);
    };
    if (!on_disk.contains("MESSAGES.DAT")) packet.error += "no MESSAGES.DAT; ";
    read_messages(bytes_of("MESSAGES.DAT"), packet);
    packet.control = crlf_lines(bytes_of("CONTROL.DAT"));
    for (const std::string& line : crlf_lines(bytes_of("DOOR.ID"))) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        // "A = B" gives key "A" and value "B". With nothing but spaces after the sign, the start
        // becomes line.size(), giving an empty value where npos would make substr throw.
        packet.door_id[rtrim(line.substr(0, equals))] =
            line.substr(line.find_first_not_of(' ', equals + 1) == std::string::npos
                            ? line.size()
                            : line.find_first_not_of(' ', equals + 1));
    }
    for (const auto& [name, real] : on_disk)
        if (name.size() > 4 && name.substr(name.size() - 4) == ".NDX")
            packet.indexes[name] = read_index(bytes_of(name), packet, name);
    read_headers(bytes_of("HEADERS.DAT"), packet);
    return packet;
}

}  // namespace kz::testing
