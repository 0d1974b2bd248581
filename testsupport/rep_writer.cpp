/*
 * Builds a reply packet in memory as a run of 128-byte blocks: one for the BBS id, then a header
 * and its text blocks for each message. Header and body start out as spaces and put writes over
 * them, so unused room is already padded.
 */
#include "testsupport/rep_writer.h"

#include <algorithm>

namespace kz::testing {

namespace {

constexpr std::size_t kBlock = 128;

// Cuts text longer than `width` and leaves the rest of a short field as it was. `out` must already
// reach at + width.
void put(std::vector<std::uint8_t>& out, std::size_t at, std::size_t width,
         const std::string& text) {
    for (std::size_t i = 0; i < width && i < text.size(); ++i)
        out[at + i] = static_cast<std::uint8_t>(text[i]);
}

}  // namespace

std::vector<std::uint8_t> make_rep(const std::string& bbsid,
                                   const std::vector<RepWriteMessage>& messages) {
    std::vector<std::uint8_t> out(kBlock, ' ');
    put(out, 0, kBlock, bbsid);
    for (const RepWriteMessage& m : messages) {
        std::string text;
        for (const std::string& line : m.lines) text += line + '\xE3';
        // Rounds up: 200 bytes make (200 + 127) / 128 = 2 blocks, and the header then says 3,
        // counting itself.
        const std::size_t text_blocks = (text.size() + kBlock - 1) / kBlock;
        std::vector<std::uint8_t> header(kBlock, ' ');
        header[0] = static_cast<std::uint8_t>(m.status);
        put(header, 1, 7, m.number_field);
        put(header, 8, 8, "01-02-27");
        put(header, 16, 5, "10:30");
        put(header, 21, 25, m.to);
        put(header, 46, 25, m.from);
        put(header, 71, 25, m.subject);
        put(header, 108, 8, m.reference);
        // An override changes this field alone; the body keeps its real length.
        put(header, 116, 6, m.blocks.empty() ? std::to_string(text_blocks + 1) : m.blocks);
        header[122] = m.active;
        // Low byte first: 300 is stored as 0x2C 0x01.
        header[123] = static_cast<std::uint8_t>(m.conference & 0xFF);
        header[124] = static_cast<std::uint8_t>((m.conference >> 8) & 0xFF);
        header[125] = 0;
        header[126] = 0;
        out.insert(out.end(), header.begin(), header.end());
        std::vector<std::uint8_t> body(text_blocks * kBlock, ' ');
        put(body, 0, body.size(), text);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

}  // namespace kz::testing
