/*
 * Builds a whole packet in memory as one byte string: the header, the messages in the order given,
 * then the end mark. The put helpers only append, so the order of the calls is the layout, and a
 * call added or left out shifts every later field. The header's time is constant, so equal
 * arguments give equal bytes.
 */
#include "testsupport/fido_packet.h"

namespace kz::testing {

namespace {

// Low byte first: 0x0100 goes out as 00 01. Higher bits are dropped, so 65537 is written as 1.
void put_u16(std::string& out, int value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// Cuts longer text to `width`, and text that fills it gets no NUL; the 19 characters of the
// default date leave room for one.
void put_field(std::string& out, const std::string& text, std::size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, '\0');
    out += field;
}

std::string net_node(const FidoAddress& address) {
    return std::to_string(address.net) + "/" + std::to_string(address.node);
}

}  // namespace

std::string address_text(const FidoAddress& address) {
    std::string text = std::to_string(address.zone) + ":" + net_node(address);
    if (address.point != 0) text += "." + std::to_string(address.point);
    return text;
}

std::string fido_packet(const FidoAddress& from, const FidoAddress& to,
                        const std::vector<PacketMessage>& messages) {
    std::string out;
    put_u16(out, from.node);
    put_u16(out, to.node);
    // 3 January 2027, 12:00:00, baud 0: fourteen bytes that bring the packet type to offset 18.
    for (const int field : {2027, 0, 3, 12, 0, 0, 0}) put_u16(out, field);
    put_u16(out, 2);
    put_u16(out, from.net);
    put_u16(out, to.net);
    out += '\xFE';  // a product code of no product
    out += '\x01';
    put_field(out, "", 8);
    put_u16(out, from.zone);
    put_u16(out, to.zone);
    put_u16(out, 0);
    put_u16(out, 0x0100);
    out += '\0';
    out += '\0';
    put_u16(out, 0x0001);
    put_u16(out, from.zone);
    put_u16(out, to.zone);
    put_u16(out, from.point);
    put_u16(out, to.point);
    put_field(out, "", 4);

    for (const PacketMessage& message : messages) {
        put_u16(out, 2);
        put_u16(out, from.node);
        put_u16(out, to.node);
        put_u16(out, from.net);
        put_u16(out, to.net);
        put_u16(out, message.attribute);
        put_u16(out, 0);
        put_field(out, message.date, 20);
        out += message.to + '\0';
        out += message.from + '\0';
        out += message.subject + '\0';
        std::string text;
        if (!message.area.empty()) text += "AREA:" + message.area + "\r";
        const auto kludge = [&](const char* name, const std::string& value) {
            if (!value.empty()) text += std::string("\x01") + name + ": " + value + "\r";
        };
        kludge("MSGID", message.msgid);
        kludge("REPLY", message.reply);
        kludge("PID", message.pid);
        kludge("TZUTC", message.tzutc);
        for (const std::string& line : message.kludges) text += "\x01" + line + "\r";
        // Added unchanged, so a body without a final CR runs into the tear line.
        text += message.body;
        if (!message.area.empty()) {
            text += "--- \r * Origin: A test node (" + address_text(from) + ")\r";
            // From 200/1 to 200/2 this reads "200/1 2": the second node takes its net from the
            // first, so both must be in one net.
            text += "SEEN-BY: " + net_node(from) + " " + std::to_string(to.node) + "\r";
            text += "\x01PATH: " + net_node(from) + "\r";
        }
        out += text + '\0';
    }
    // Stands where another message's type 2 would.
    put_u16(out, 0);
    return out;
}

}  // namespace kz::testing
