// A reply packet's BBSID.MSG as any bytes, after two bytes that set the limits: whatever is
// read stays inside the file and the limits, no reply carries a control byte into the message
// base or the caller's screen, nor a field past its *.MSG width.
#include <cstdlib>
#include <vector>

#include "bbs/msg_header.h"
#include "door/qwk/rep_reader.h"
#include "fuzz/fuzz_harness.h"

using namespace kz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::set_up_harness();
    fuzz::ByteReader input(data, size);
    const door::RepLimits limits{static_cast<std::size_t>(input.take_byte()) * 128,
                                 static_cast<std::size_t>(input.take_byte() % 8)};
    const std::vector<door::RepConference> conferences = {{1, false}, {12, true}, {300, false}};
    const std::span<const std::uint8_t> bytes(input.rest(), input.rest_size());
    const door::RepPacket packet = door::read_rep_packet(bytes, "KZBBS", limits, conferences);
    if (packet.replies.size() * 128 > bytes.size()) std::abort();
    std::size_t accepted = 0;
    for (const door::RepReply& r : packet.replies) {
        // A refused reply is told by its To alone: cleaned and cut as an accepted one's.
        if (r.to.size() >= door::kMsgToWidth || r.subject.size() >= door::kMsgSubjectWidth)
            std::abort();
        for (const std::string* field : {&r.to, &r.subject})
            for (const char c : *field)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
        if (r.verdict != door::RepVerdict::accepted) {
            if (!r.text.empty() || !r.subject.empty()) std::abort();
            continue;
        }
        ++accepted;
        if (r.conference != 1 && r.conference != 12 && r.conference != 300) std::abort();
        if (r.is_private && r.conference != 12) std::abort();
        for (const char c : r.text)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\r') || c == 0x7F ||
                static_cast<unsigned char>(c) == 0xE3)
                std::abort();
        if (!r.text.empty() && r.text.back() != '\r') std::abort();
        if (r.text.size() > limits.most_message_bytes) std::abort();
    }
    if (accepted > limits.most_messages) std::abort();
    return 0;
}
