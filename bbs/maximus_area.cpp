/*
 * Translates between the raw bytes of an area record and its fields, with one set of offsets
 * serving both directions. Encoding zeroes the buffer and then places each field; decoding turns
 * down a record whose path is empty and otherwise fills an AreaRecord. The three public functions
 * assert that they were given at least 980 bytes.
 */
#include "bbs/maximus_area.h"

#include <string>

namespace kz::areaconv {

namespace {
constexpr std::size_t kRecordLengthAt = 4;
constexpr std::size_t kNameAt = 8;
constexpr std::size_t kPathAt = 50;
constexpr std::size_t kTagAt = 130;
constexpr std::size_t kDescAt = 170;
constexpr std::size_t kPrivAt = 392;
constexpr std::size_t kLockAt = 394;
constexpr std::size_t kAttrAt = 828;
constexpr std::size_t kPaddedNameColumns = 2;
// The room the encoder gives each text: up to the next field it writes.
constexpr std::size_t kNameRoom = kPathAt - kNameAt;  // 42
constexpr std::size_t kPathRoom = kTagAt - kPathAt;   // 80
constexpr std::size_t kTagRoom = kDescAt - kTagAt;    // 40
// The description ends by byte 250, well short of priv at 392; the encoder leaves the bytes
// between zero.
constexpr std::size_t kDescRoom = 80;
static_assert(kNameRoom == 42 && kDescAt + kDescRoom <= kPrivAt &&
              kAttrAt + 2 <= kMaximusRecordRead);

// A text field read up to its NUL or the end of the record.
std::string record_text(ConstByteSpan record, std::size_t at) {
    // The limit is what remains of the 980 bytes, 972 for the name, so a text without its NUL runs
    // on into the fields behind it.
    return get_text(record, at, kMaximusRecordRead - at);
}
}  // namespace

std::int16_t maximus_record_length(ConstByteSpan first) {
    assert(first.size() >= kMaximusRecordRead);
    return get_i16(first, kRecordLengthAt);
}

void encode_maximus_area(const MaximusArea& area, std::int16_t record_length, ByteSpan out) {
    assert(out.size() >= kMaximusRecordRead);
    for (std::uint8_t& byte : out) byte = 0;
    put_i16(out, kRecordLengthAt, record_length);
    put_text(out, kNameAt, kNameRoom, area.name);
    put_text(out, kPathAt, kPathRoom, area.path);
    put_text(out, kTagAt, kTagRoom, area.tag);
    put_text(out, kDescAt, kDescRoom, area.desc);
    put_i16(out, kPrivAt, area.priv);
    put_u8(out, kLockAt, area.lock);
    put_u16(out, kAttrAt, area.attr);
}

bool build_area_record(ConstByteSpan record, AreaRecord& out) {
    assert(record.size() >= kMaximusRecordRead);
    // Tested before `out` is touched, so a refused record leaves it as it was.
    if (get_u8(record, kPathAt) == 0) return false;
    std::string name = record_text(record, kNameAt);
    // An empty name becomes two blanks; names of two or more characters stay as they are.
    if (name.size() < kPaddedNameColumns) name.insert(0, kPaddedNameColumns - name.size(), ' ');
    out.name = std::move(name);
    out.path = record_text(record, kPathAt);
    out.tag = record_text(record, kTagAt);
    out.desc = record_text(record, kDescAt);
    out.priv = get_i16(record, kPrivAt);
    out.lock = get_u8(record, kLockAt);
    out.attr = get_u16(record, kAttrAt);
    return true;
}

}  // namespace kz::areaconv
