// A bundle written in UTF-8: message bodies decoded by the set their CHRS line names, then the
// body rules applied to characters, the wrap at 79 characters, and UTF-8 out; the headings and
// area boxes converted from code page 437 and padded by characters.
#include "door/bundle/converted_body.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "door/bundle/area_box.h"
#include "door/bundle/bundle_writer.h"
#include "door/bundle/message_export.h"
#include "door/text/message_charset.h"
#include "door/text/utf8_text.h"
#include "testsupport/reference_body.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

// The text lines of a body in UTF-8.
std::vector<std::string> text_lines(const std::string& body) {
    std::vector<std::string> lines;
    for (const BodyLine& line : utf8_body_lines(body))
        if (line.kind == kLineText) lines.push_back(line.text);
    return lines;
}

TEST(ConvertedBody, EachMessageIsDecodedByTheSetItsChrsLineNames) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"no CHRS: code page 437 box drawing",
         "\xda\xc4\xbf \xb3x\xb3\r\xc0\xc4\xd9\r",
         {"┌─┐ │x│", "└─┘"}},
        {"CP437 named, its soft CR dropped",
         "\x01"
         "CHRS: CP437 2\rSo\x8d"
         "ft\r",
         {"Soft"}},
        {"LATIN-1 umlauts",
         "\x01"
         "CHRS: LATIN-1 2\rGr\xfc\xdf"
         "e aus K\xf6ln\r",
         {"Grüße aus Köln"}},
        {"LATIN-1 C1 controls dropped",
         "\x01"
         "CHRS: LATIN-1 2\ra\x85"
         "b\x9b"
         "c\r",
         {"abc"}},
        {"CP866 keeps its 0x8D letter",
         "\x01"
         "CHRS: CP866 2\r\x8d\xa0\xe1\xe2\xef\r",
         {"Настя"}},
        {"+7_FIDO is CP866",
         "\x01"
         "CHRS: +7_FIDO 2\r\x8f\xe0\xa8\xa2\xa5\xe2\r",
         {"Привет"}},
        {"UTF-8 with a 0x8D continuation byte",
         "\x01"
         "CHRS: UTF-8 4\r\xd0\x9d"
         "ет\r",
         {"Нет"}},
        {"the CHRS line after the text still counts",
         "Gr\xfc\xdf"
         "e\r\x01"
         "CHRS: LATIN-1 2\r",
         {"Grüße"}},
        {"a set the system cannot convert: CP437",
         "\x01"
         "CHRS: MARTIAN 2\r\x84\x94\r",
         {"äö"}},
        {"a set that does not keep ASCII: CP437",
         "\x01"
         "CHRS: UTF-16 2\rab\x81\r",
         {"abü"}},
        {"invalid UTF-8 declared as UTF-8",
         "\x01"
         "CHRS: UTF-8 4\ra\xff"
         "b\xc3\r\xe2\x82\r",
         {"a?b?", "??"}},  // one ? for each byte that is no character
        {"kludges, SEEN-BY and the area tag as before",
         "AREA:TEST\r\x01"
         "CHRS: LATIN-1 2\rText \xe9\r\x01PID: x\rSEEN-BY: 1/2\r",
         {"Text é"}},
        {"the body ends at its NUL",
         std::string("\x01"
                     "CHRS: UTF-8 4\r\xc3\xa9\r\0tail",
                     22),
         {"é", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.lines, text_lines(c.body));
    }
}

TEST(ConvertedBody, WrapsAtSeventyNineCharactersNeverSplittingOne) {
    // 78 two-byte characters, a blank, then a word: the word moves whole to the next line.
    std::string body =
        "\x01"
        "CHRS: UTF-8 4\r";
    for (int i = 0; i < 78; ++i) body += "é";
    body += " word\r";
    std::string long_run =
        "\x01"
        "CHRS: UTF-8 4\r";
    for (int i = 0; i < 100; ++i) long_run += "ж";
    const std::vector<std::string> lines = text_lines(body);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(79u, utf8_length(lines[0]));  // the blank stays with the line
    EXPECT_EQ("word", lines[1]);
    // A run without blanks breaks after every 60 characters, as in the message base's bytes.
    const std::vector<std::string> run_lines = text_lines(long_run);
    ASSERT_EQ(2u, run_lines.size());
    EXPECT_EQ(60u, utf8_length(run_lines[0]));
    EXPECT_EQ(40u, utf8_length(run_lines[1]));
    for (const std::string& line : run_lines) EXPECT_TRUE(is_utf8(line));
}

// A message in code page 437 keeps the message base's own lines, each byte shown as its
// character: over many random bodies the two readers agree line for line.
TEST(ConvertedBody, CodePage437BodiesGiveTheStoredLines) {
    kz::testing::TempDir dir;
    std::mt19937 random(16);
    const std::string alphabet = std::string("ab \t\r\r\x01\x8d\x0a\x85\xe9\xb3:-SENBYAR", 21);
    for (int round = 0; round < 300; ++round) {
        std::string body;
        const std::size_t length = random() % 400;
        for (std::size_t i = 0; i < length; ++i) body += alphabet[random() % alphabet.size()];
        if (random() % 4 == 0) body.insert(random() % (body.size() + 1), "SEEN-BY: ");
        if (random() % 4 == 0) body.insert(random() % (body.size() + 1), "AREA:X");
        if (random() % 8 == 0) body.push_back('\0');
        SCOPED_TRACE(::testing::PrintToString(body));

        kz::testing::write_bytes(dir.file("1.MSG"), body);
        const std::vector<BodyLine> stored = kz::testing::reference_body_lines(dir.file("1.MSG"));

        const std::vector<BodyLine> converted = utf8_body_lines(body);
        ASSERT_EQ(stored.size(), converted.size());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            EXPECT_EQ(utf8_from_cp437(stored[i].text), converted[i].text) << i;
            EXPECT_EQ(stored[i].kind, converted[i].kind) << i;
        }
    }
}

// A heading's From, To and Subject are in the set the body's CHRS line names, as its body is:
// the same bytes are other letters in each set, and the column stays 40 characters wide.
TEST(ConvertedBody, TheHeadingIsDecodedInTheMessagesOwnSet) {
    const struct {
        const char* what;
        std::string body;
        std::string from;
        std::string subject;
        std::string shown_from;
        std::string shown_subject;
    } kCases[] = {
        {"no CHRS: code page 437", "Hallo\r", "Ren\x82", "Caf\x82", "René", "Café"},
        {"LATIN-1",
         "\x01"
         "CHRS: LATIN-1 2\rHallo\r",
         "Ren\xe9", "Caf\xe9", "René", "Café"},
        // 0x85 is a C1 control in Latin-1: left out as a body line leaves it out.
        {"LATIN-1 with a C1 control",
         "\x01"
         "CHRS: LATIN-1 2\r",
         "Ren\xe9\x85", "x\x85y", "René", "xy"},
        {"UTF-8",
         "\x01"
         "CHRS: UTF-8 4\r",
         "Ren\xc3\xa9",
         "Gr\xc3\xbc\xc3\x9f"
         "e",
         "René", "Grüße"},
        {"CP866",
         "\x01"
         "CHRS: CP866 2\r",
         "\x88\xa2\xa0\xad", "\x8c\xa8\xe0", "Иван", "Мир"},
        {"a set the system cannot convert",
         "\x01"
         "CHRS: NO-SUCH-SET 2\r",
         "Ren\x82", "Caf\x82", "René", "Café"},
    };
    for (const auto& c : kCases) {
        MsgHeader header;
        header.from_name = c.from;
        header.to_name = "All";
        header.subject = c.subject;
        header.date_time = "01 Jan 93  12:00:00";
        const std::string heading = message_heading(7, header, BundleCharset::utf8, c.body);
        EXPECT_TRUE(is_utf8(heading)) << c.what;
        const std::string padding(40 - utf8_length(c.shown_from), ' ');
        EXPECT_NE(std::string::npos,
                  heading.find("From    : " + c.shown_from + padding + " On  01 Jan 93"))
            << c.what << "\n"
            << heading;
        EXPECT_NE(std::string::npos, heading.find("Subject : " + c.shown_subject + "\r\n"))
            << c.what << "\n"
            << heading;
    }
}

TEST(ConvertedBody, HeadingsAndBoxesStayAlignedInCharacters) {
    MsgHeader header;
    header.from_name = "J\x94rg M\x81ller";  // Jörg Müller in code page 437
    header.to_name = "All";
    header.subject = "Caf\x82 \x8d";
    header.date_time = "01 Jan 93  12:00:00";
    const std::string heading = message_heading(7, header, BundleCharset::utf8);
    EXPECT_NE(std::string::npos,
              heading.find("From    : Jörg Müller" + std::string(29, ' ') + " On  01 Jan 93"));
    EXPECT_NE(std::string::npos, heading.find("Subject : Café \r\n"));  // the soft CR dropped
    EXPECT_TRUE(is_utf8(heading));

    AreaRecord area;
    area.name =
        "\x8e"
        "RGER";
    area.desc = "D\x81sseldorf \xb3 Caf\x82";
    for (const bool ansi : {true, false}) {
        kz::testing::TempDir dir;
        BundleWriter bundle;
        ASSERT_EQ(1, bundle.open(dir.file("box")));
        write_area_box(bundle, area, ansi, BundleCharset::utf8);
        ASSERT_EQ(1, bundle.close());
        const std::string box = kz::testing::read_bytes(dir.file("box"));
        EXPECT_TRUE(is_utf8(box));
        std::size_t lines = 0;
        for (std::size_t at = 0; at < box.size();) {
            const std::size_t end = box.find("\r\n", at);
            const std::string text = box.substr(at, end - at);
            if (!text.empty()) {
                EXPECT_EQ(77u, utf8_length(text)) << text;
                ++lines;
            }
            at = end + 2;
        }
        EXPECT_EQ(5u, lines);
        if (ansi) {
            EXPECT_NE(std::string::npos, box.find("┌───"));
            EXPECT_NE(std::string::npos, box.find("│ AREA: ÄRGER "));
            EXPECT_NE(std::string::npos, box.find("│ Düsseldorf │ Café "));
            EXPECT_NE(std::string::npos, box.find("╝"));
        }
    }
}

}  // namespace
}  // namespace kz::door
