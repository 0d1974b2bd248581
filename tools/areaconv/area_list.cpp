/*
 * Turns one line of the text area list into an AreaRecord. parse_area_list_line splits off seven
 * words, leaves the rest as the description, and checks the fields from left to right, stopping at
 * the first fault. Small readers turn the privilege, lock and type words into numbers and answer
 * with an empty optional when a word is invalid; the caller then words the error. Nothing is kept
 * between calls.
 */
#include "tools/areaconv/area_list.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "bbs/privilege.h"
#include "common/shown_text.h"

namespace kz::areaconv {

namespace {

// Must equal the number of entries in kNames below, which is indexed by the count of words found.
constexpr std::size_t kWordsBeforeDescription = 7;
constexpr std::size_t kPaddedNameColumns = 2;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The first `count` blank-separated words and the rest of the line after them.
struct SplitLine {
    // These views point into the line given to split, so they must not outlive it.
    std::vector<std::string_view> words;
    std::string_view rest;
};

// For "7 msg d:\m 0 - echo TAG  My area " and a count of 7 the rest is "My area". With fewer words
// than asked for, the rest is empty.
SplitLine split(std::string_view line, std::size_t count) {
    SplitLine split;
    std::size_t i = 0;
    while (split.words.size() < count) {
        while (i < line.size() && is_blank(line[i])) ++i;
        // Stops at trailing blanks without adding an empty word. Callers rely on this when they
        // take front() or back() of a word.
        if (i == line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        split.words.push_back(line.substr(start, i - start));
    }
    std::string_view rest = line.substr(i);
    while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && is_blank(rest.back())) rest.remove_suffix(1);
    split.rest = rest;
    return split;
}

// Names are tried first, then a decimal number with an optional minus sign.
std::optional<std::int16_t> privilege_of(std::string_view word) {
    if (const std::optional<std::int16_t> level = door::privilege_level(word)) return level;
    // The sign is skipped only if something follows it; a lone "-" then fails the digit test.
    std::size_t i = word.size() > 1 && word[0] == '-' ? 1 : 0;
    // Six characters are enough for "-32768" and keep n at 999999 or less, so the 32-bit sum
    // cannot overflow.
    if (i == word.size() || word.size() > 6) return std::nullopt;
    std::int32_t n = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return std::nullopt;
        n = n * 10 + (word[i] - '0');
    }
    if (word[0] == '-') n = -n;
    // Five digits can still be too many: 40000 gets this far and must be refused before the
    // narrowing cast.
    if (n < -32768 || n > 32767) return std::nullopt;
    return static_cast<std::int16_t>(n);
}

// Digit d sets bit d-1, so "18" gives 0x81. Order and repeats make no difference.
std::optional<std::uint8_t> locks_of(std::string_view word) {
    if (word == "-") return std::uint8_t{0};
    std::uint8_t locks = 0;
    for (char c : word) {
        if (c < '1' || c > '8') return std::nullopt;
        locks = static_cast<std::uint8_t>(locks | (1u << (c - '1')));
    }
    return locks;
}

// "local" is valid only as the whole word, so "echo+local" is refused. For "echo+net" the loop
// takes "echo", drops it with its '+', then takes "net", and both bits are set.
std::optional<std::uint16_t> type_of(std::string_view word) {
    if (same_ignoring_case(word, "local")) return std::uint16_t{0};
    std::uint16_t attr = 0;
    while (!word.empty()) {
        const std::size_t plus = word.find('+');
        const std::string_view part = word.substr(0, plus);
        if (same_ignoring_case(part, "echo"))
            attr |= kAreaAttrEchomail;
        else if (same_ignoring_case(part, "net"))
            attr |= kAreaAttrNetmail;
        else
            return std::nullopt;
        if (plus == std::string_view::npos) break;
        // Without the test that follows, "echo+" would end the loop and pass as plain echo.
        word.remove_prefix(plus + 1);
        if (word.empty()) return std::nullopt;  // a '+' with nothing after it
    }
    return attr;
}

// A text that must fit a field of `width` bytes with its NUL.
bool fits(std::string_view text, std::size_t width, const char* what, std::string& error) {
    // Strictly less, to leave a byte for the NUL: a width of 40 takes 39 characters.
    if (text.size() < width) return true;
    error = std::string(what) + " '" + shown_text(text) + "' is longer than " +
            std::to_string(width - 1) + " characters";
    return false;
}

}  // namespace

AreaLine parse_area_list_line(std::string_view line, AreaRecord& out, std::string& error) {
    const SplitLine split_line = split(line, kWordsBeforeDescription);
    // Comes before the NUL test, so a comment line may hold any bytes.
    if (split_line.words.empty() || split_line.words[0].front() == ';' ||
        split_line.words[0].front() == '#')
        return AreaLine::skipped;
    // The fields end in a NUL, so one inside a text would cut it short.
    if (line.find('\0') != std::string_view::npos) {
        error = "the line holds a NUL byte";
        return AreaLine::bad;
    }
    if (split_line.words.size() < kWordsBeforeDescription) {
        static const char* const kNames[] = {"name",  "kind", "path", "privilege",
                                             "locks", "type", "tag"};
        // The count of words found is the index of the first missing one: three words give
        // "privilege".
        error = std::string("the ") + kNames[split_line.words.size()] +
                " is missing (a line is: name kind path privilege locks type tag description)";
        return AreaLine::bad;
    }
    const std::vector<std::string_view>& w = split_line.words;
    AreaRecord area;

    std::string name(w[0]);
    // Padded before the length check, so that the stored form is what gets measured.
    if (name.size() < kPaddedNameColumns) name.insert(0, kPaddedNameColumns - name.size(), ' ');
    if (!fits(name, kAreaNameWidth, "the name", error)) return AreaLine::bad;
    area.name = std::move(name);

    // Settled before the path, whose rules depend on the kind.
    if (same_ignoring_case(w[1], "msg")) {
        area.kind = AreaKind::msg;
    } else if (same_ignoring_case(w[1], "jam")) {
        area.kind = AreaKind::jam;
    } else {
        error = "the kind '" + shown_text(w[1]) + "' is neither msg nor jam";
        return AreaLine::bad;
    }

    std::string path(w[2]);
    const bool ends_in_separator = path.back() == '\\' || path.back() == '/';
    if (area.kind == AreaKind::jam && ends_in_separator) {
        // The base's four files are named by appending their extensions to the path.
        error = "the path '" + shown_text(path) + "' of a jam area ends in a separator (a jam " +
                "area's path is its base name)";
        return AreaLine::bad;
    }
    // Added before the length check: a msg path of 79 characters without a separator becomes 80
    // and is refused.
    if (area.kind == AreaKind::msg && !ends_in_separator) path += '\\';
    if (!fits(path, kAreaPathWidth, "the path", error)) return AreaLine::bad;
    area.path = std::move(path);

    const std::optional<std::int16_t> priv = privilege_of(w[3]);
    if (!priv) {
        error = "the privilege '" + shown_text(w[3]) +
                "' is neither a privilege name nor a number from -32768 to 32767";
        return AreaLine::bad;
    }
    area.priv = *priv;

    const std::optional<std::uint8_t> locks = locks_of(w[4]);
    if (!locks) {
        error = "the locks '" + shown_text(w[4]) + "' are neither - nor digits 1 to 8";
        return AreaLine::bad;
    }
    area.lock = *locks;

    const std::optional<std::uint16_t> attr = type_of(w[5]);
    if (!attr) {
        error = "the type '" + shown_text(w[5]) + "' is not local, echo, net or echo+net";
        return AreaLine::bad;
    }
    area.attr = *attr;

    if (w[6] != "-") {
        if (!fits(w[6], kAreaTagWidth, "the tag", error)) return AreaLine::bad;
        area.tag = std::string(w[6]);
    }
    // The description may be empty; a line of just seven words is complete.
    if (!fits(split_line.rest, kAreaDescWidth, "the description", error)) return AreaLine::bad;
    area.desc = std::string(split_line.rest);
    // `out` is written only here, so a skipped or bad line leaves it as it was.
    out = std::move(area);
    return AreaLine::area;
}

}  // namespace kz::areaconv
