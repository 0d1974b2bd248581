// Reply packets (BBSID.MSG of a REP) made byte by byte as an offline reader writes them, for
// the tests: each field can be set to anything, a broken block count among them, so that the
// door's reader is held against packets it did not make itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kz::testing {

struct RepWriteMessage {
    std::string number_field;  // the header's number field: the conference, as readers write it
    char status = ' ';
    std::string to;
    std::string from;
    std::string subject;
    std::string reference;           // blank for none
    std::vector<std::string> lines;  // each ends in 0xE3; padded with spaces to a block
    std::string blocks;              // the block count as written; empty: the true count
    unsigned char active = 0xE1;
    int conference = 0;  // the binary conference field
};

// The whole BBSID.MSG: the first block holding `bbsid`, then each message.
std::vector<std::uint8_t> make_rep(const std::string& bbsid,
                                   const std::vector<RepWriteMessage>& messages);

}  // namespace kz::testing
