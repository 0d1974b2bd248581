/*
 * Converts one area between its in-memory form and the fixed-size record of the area file; both
 * directions share one table of field offsets, so what one writes the other finds in the same
 * place.
 */
#include "common/area_record.h"

namespace kz {

namespace {
constexpr std::size_t kNameAt = 0;
constexpr std::size_t kPathAt = 40;
constexpr std::size_t kDescAt = 120;
constexpr std::size_t kTagAt = 200;
constexpr std::size_t kPrivAt = 240;
constexpr std::size_t kLockAt = 242;
constexpr std::size_t kKindAt = 243;
constexpr std::size_t kAttrAt = 244;
// Each field must start where the one before it ends: tag at 200 plus its 40 bytes gives priv at
// 240, and the two bytes of attr at 244 close the record at 246. A width changed without its
// offsets stops the build.
static_assert(kPathAt == kNameAt + kAreaNameWidth && kDescAt == kPathAt + kAreaPathWidth &&
              kTagAt == kDescAt + kAreaDescWidth && kPrivAt == kTagAt + kAreaTagWidth &&
              kLockAt == kPrivAt + 2 && kKindAt == kLockAt + 1 && kAttrAt == kKindAt + 1 &&
              kAttrAt + 2 == kAreaRecordSize);
}  // namespace

void encode_area_record(const AreaRecord& record, ByteSpan out) {
    assert(out.size() >= kAreaRecordSize);
    put_text(out, kNameAt, kAreaNameWidth, record.name);
    put_text(out, kPathAt, kAreaPathWidth, record.path);
    put_text(out, kDescAt, kAreaDescWidth, record.desc);
    put_text(out, kTagAt, kAreaTagWidth, record.tag);
    put_i16(out, kPrivAt, record.priv);
    put_u8(out, kLockAt, record.lock);
    // Decoding does not keep the byte of an unrecognized kind, so such a record cannot be written
    // back faithfully. The check vanishes under NDEBUG.
    assert(record.kind != AreaKind::unknown);
    put_u8(out, kKindAt, static_cast<std::uint8_t>(record.kind));
    put_u16(out, kAttrAt, record.attr);
}

AreaRecord decode_area_record(ConstByteSpan in) {
    assert(in.size() >= kAreaRecordSize);
    AreaRecord record;
    record.name = get_text(in, kNameAt, kAreaNameWidth);
    record.path = get_text(in, kPathAt, kAreaPathWidth);
    record.desc = get_text(in, kDescAt, kAreaDescWidth);
    record.tag = get_text(in, kTagAt, kAreaTagWidth);
    record.priv = get_i16(in, kPrivAt);
    record.lock = get_u8(in, kLockAt);
    record.attr = get_u16(in, kAttrAt);
    switch (get_u8(in, kKindAt)) {
        case static_cast<std::uint8_t>(AreaKind::msg):
            record.kind = AreaKind::msg;
            break;
        case static_cast<std::uint8_t>(AreaKind::jam):
            record.kind = AreaKind::jam;
            break;
        // A kind byte from the file may hold any value; an unrecognized one still yields a record,
        // with its other fields intact.
        default:
            record.kind = AreaKind::unknown;
            break;
    }
    return record;
}

}  // namespace kz
