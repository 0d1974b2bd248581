// A QWK packet read back as an offline reader reads it, for the tests: the packet's files in a
// directory (or an unpacked BBSID.QWK), taken apart byte by byte without the door's code, so
// that a round trip checks the door's writer against the format rather than against itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kz::testing {

struct QwkReadMessage {
    std::size_t offset = 0;  // of its header in MESSAGES.DAT
    char status = 0;
    std::string number;  // the header's ASCII fields, trailing blanks removed
    std::string date;
    std::string time;
    std::string to;
    std::string from;
    std::string subject;
    std::string password;
    std::string reference;
    std::string blocks;
    unsigned char active = 0;
    int conference = 0;
    int logical = 0;
    char net_tag = 0;
    std::vector<std::string> lines;  // the text, split at each 0xE3, the QWKE lines removed
    std::map<std::string, std::string> qwke;  // "To", "From", "Subject" from the text's top
    std::string raw_text;                     // the text blocks as stored, padding included
};

struct QwkIndexEntry {
    std::uint32_t block = 0;  // decoded from the MBF single
    int conference = 0;
    std::string mbf;  // its four bytes as stored
};

struct QwkPacket {
    std::string producer_block;  // block 1 whole
    std::vector<QwkReadMessage> messages;
    std::size_t messages_size = 0;
    std::vector<std::string> control;                           // CONTROL.DAT's lines
    std::map<std::string, std::vector<QwkIndexEntry>> indexes;  // by file name, upper case
    std::map<std::string, std::string> door_id;                 // DOOR.ID's keys
    // HEADERS.DAT's sections by their name (the hexadecimal offset), each its keys.
    std::map<std::string, std::map<std::string, std::string>> headers;
    std::vector<std::string> files;  // every file name, upper case, sorted
    std::string error;               // what could not be read; empty when all was well
};

// An MBF single's value, from its four bytes.
double mbf_value(const std::string& four_bytes);

// Reads the packet in `directory` (ending in '/').
QwkPacket read_qwk_directory(const std::string& directory);

}  // namespace kz::testing
