// The stored messages' date texts as both forms write them, and texts that are no date.
#include "door/text/fido_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <tuple>

namespace kz::door {
namespace {

// Sets the process's time zone for the life of the object, then puts the one before back.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        // The value is copied into a string because the setenv call that follows may invalidate
        // the pointer getenv returned.
        if (const char* before = std::getenv("TZ")) {
            before_ = before;
            had_ = true;
        }
        set(zone);
    }
    // A variable that was not set is removed again rather than set to an empty text, which is a
    // different state; `had_` tells the two apart. tzset makes the C library take up the change.
    ~ScopedTimeZone() {
        if (had_) {
            set(before_.c_str());
        } else {
            ::unsetenv("TZ");
            ::tzset();
        }
    }
    // A copy would put the old zone back a second time, at the end of its own life.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
    // Static, so that a test can change the zone again while one object still holds the zone to
    // put back at the end.
    static void set(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

  private:
    std::string before_;
    bool had_ = false;
};

TEST(FidoDate, HowADateTextIsRead) {
    struct Case {
        const char* text;
        bool read;
        // What must be read; left at its default and not looked at where `read` is false.
        FidoDate date;
    };
    // The accepted texts cover both ends of each century's range, leap days, tabs and outer
    // blanks. The refused ones mostly differ from a good text in a single place, so each points at
    // one check; the signs in "-5" and "+6" show that only digits count as a number.
    const Case cases[] = {
        {"05 Dec 26  14:03:59", true, {2026, 12, 5, 14, 3, 59}},
        {"Sat  5 Dec 26 14:03", true, {2026, 12, 5, 14, 3, 0}},
        {"Sat 05 Dec 26 14:03:07", true, {2026, 12, 5, 14, 3, 7}},
        {"01 Jan 80  00:00:00", true, {1980, 1, 1, 0, 0, 0}},
        {"31 dec 99  23:59:59", true, {1999, 12, 31, 23, 59, 59}},
        {"01 JAN 00  00:00:00", true, {2000, 1, 1, 0, 0, 0}},
        {"31 Dec 79  23:59:59", true, {2079, 12, 31, 23, 59, 59}},
        {"29 Feb 00  12:00:00", true, {2000, 2, 29, 12, 0, 0}},  // 2000 was a leap year
        {"29 Feb 84  12:00:00", true, {1984, 2, 29, 12, 0, 0}},
        {" 7 Mar 91   9:05:00 ", true, {1991, 3, 7, 9, 5, 0}},
        {"7\tMar\t91\t9:05", true, {1991, 3, 7, 9, 5, 0}},
        {"sun 7 Mar 91 9:05", true, {1991, 3, 7, 9, 5, 0}},  // the weekday is not checked
        {"", false, {}},
        {"garbage", false, {}},
        {"05 Dec 26", false, {}},
        {"05 Dec 2026  14:03:59", false, {}},
        {"05 Dez 26  14:03:59", false, {}},
        {"Xyz  5 Dec 26 14:03", false, {}},
        {"Sat  5 Dec 26 14:03 extra", false, {}},
        {"05 Dec 26  14:03:59 extra", false, {}},
        {"31 Apr 26  14:03:59", false, {}},
        {"29 Feb 26  14:03:59", false, {}},
        {"00 Dec 26  14:03:59", false, {}},
        {"123 Dec 26  14:03:59", false, {}},
        {"05 Dec 26  24:00:00", false, {}},
        {"05 Dec 26  14:60:00", false, {}},
        {"05 Dec 26  14:03:60", false, {}},
        {"05 Dec 26  14:3:59", false, {}},
        {"05 Dec 26  14-03-59", false, {}},
        {"05 Dec 26  14:03:", false, {}},
        {"05 Dec 26  :03:59", false, {}},
        {"05 Dec 26  14:03:59:01", false, {}},
        {"-5 Dec 26  14:03:59", false, {}},
        {"05 Dec +6  14:03:59", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with values unlike the defaults and unlike each other, so that a refused text
        // which changes or clears any field is noticed.
        FidoDate date{1, 2, 3, 4, 5, 6};
        EXPECT_EQ(c.read, parse_fido_date(c.text, date));
        const FidoDate want = c.read ? c.date : FidoDate{1, 2, 3, 4, 5, 6};
        EXPECT_EQ(want.year, date.year);
        EXPECT_EQ(want.month, date.month);
        EXPECT_EQ(want.day, date.day);
        EXPECT_EQ(want.hour, date.hour);
        EXPECT_EQ(want.minute, date.minute);
        EXPECT_EQ(want.second, date.second);
    }
}

TEST(FidoDate, TheMomentIsTheLocalTime) {
    ScopedTimeZone zone("UTC");
    // An empty optional equals no number, so this comparison also fails when the text is not read.
    EXPECT_EQ(1'700'000'000, fido_date_seconds("14 Nov 23  22:13:20"));
    // No seconds in the text means 22:13:00, which is 20 seconds before 22:13:20.
    EXPECT_EQ(1'700'000'000 - 20, fido_date_seconds("Tue 14 Nov 23 22:13"));
    EXPECT_FALSE(fido_date_seconds("14 Nov 23").has_value());
    // In a TZ text the sign counts westward, so -2 lies east. The same clock time comes there 2 *
    // 3600 = 7200 seconds earlier than in UTC.
    ScopedTimeZone::set("EET-2");  // two hours east of Greenwich
    EXPECT_EQ(1'700'000'000 - 7200, fido_date_seconds("14 Nov 23  22:13:20"));
}

// The form the door writes is the first form, read back as written; the day keeps its zero.
TEST(FidoDate, TheWrittenFormReadsBack) {
    // Day, hour and minute have one digit each, so the text shows their zeros being written.
    const FidoDate date{2026, 12, 5, 9, 3, 59};
    EXPECT_EQ("05 Dec 26  09:03:59", format_fido_date(date));
    FidoDate read;
    // ASSERT ends the test here on failure, as `read` would then hold only defaults.
    ASSERT_TRUE(parse_fido_date(format_fido_date(date), read));
    EXPECT_EQ(
        std::make_tuple(2026, 12, 5, 9, 3, 59),
        std::make_tuple(read.year, read.month, read.day, read.hour, read.minute, read.second));
}

}  // namespace
}  // namespace kz::door
