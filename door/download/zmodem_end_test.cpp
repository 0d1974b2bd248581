// The ZFIN headers the door answers after a transfer, as they come off the line in pieces.
#include "door/download/zmodem_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kz::door {
namespace {

TEST(ZfinWatch, CountsEachHeaderOnceWhereverTheReadsSplitIt) {
    // The literal is broken after \x18 because a hex escape would otherwise swallow the B08 that
    // follows. The first '*' matches no opening, so the doubled ZPAD still counts as one header.
    const std::string hex =
        "**\x18"
        "B0800000000022d\r\x8a";
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<int> found;  // per piece
    };
    // Split byte by byte, the four bytes before "8" wait in the tail, and 0 + 5 > 4 counts the
    // header there. A binary opening is four bytes and fits the tail whole, so 0 + 4 > 4 fails and
    // it is not counted again. Rows with zero bytes give the length 8, or the string would end at
    // the first NUL.
    const Case cases[] = {
        {"hex, whole", {hex}, {1}},
        {"hex, one ZPAD only",
         {"*\x18"
          "B08"},
         {1}},
        {"binary",
         {std::string("*\x18"
                      "A\x08\0\0\0\0",
                      8)},
         {1}},
        {"binary CRC-32",
         {std::string("*\x18"
                      "C\x08\0\0\0\0",
                      8)},
         {1}},
        {"binary, type escaped",
         {"*\x18"
          "A\x18"
          "H",
          "*\x18"
          "C\x18"
          "H"},
         {1, 1}},
        {"two in one read", {hex + "junk" + hex}, {2}},
        {"split after each byte", {"*", "\x18", "B", "0", "8", "0000"}, {0, 0, 0, 0, 1, 0}},
        {"split inside, then the rest",
         {"xx**\x18"
          "B",
          "08", "00"},
         {0, 1, 0}},
        {"a binary opening kept in the tail is not counted again",
         {"*\x18"
          "A\x08",
          "", "x"},
         {1, 0, 0}},
        {"other frame types",
         {"**\x18"
          "B0900",
          "*\x18"
          "A\x09",
          "*\x18"
          "B18"},
         {0, 0, 0}},
        {"text", {"Press a key to continue. ** B08"}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new watch for each case, since the tail of one would join the first piece of the next.
        ZfinWatch watch;
        std::vector<int> found;
        for (const std::string& piece : c.pieces) found.push_back(watch.take(piece));
        EXPECT_EQ(c.found, found);
    }
}

}  // namespace
}  // namespace kz::door
