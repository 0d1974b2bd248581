// A whole AREA.DAT for tests, built with the converter's own record encoder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bbs/maximus_area.h"

namespace kz::testing {

// `areas` at multiples of `record_length`, then `extra` zero bytes. Every record carries
// `record_length` in its length field. With records shorter than the 980 bytes the converter
// reads, a record's later fields lie under the next record's bytes, as in the BBS's own file;
// those of the last record reach into the extra bytes or are cut off with the file.
inline std::string maximus_area_file(const std::vector<areaconv::MaximusArea>& areas,
                                     std::size_t record_length, std::size_t extra = 0) {
    const std::size_t size = areas.size() * record_length + extra;
    const std::size_t encoded = std::max(record_length, areaconv::kMaximusRecordRead);
    std::vector<std::uint8_t> bytes(areas.size() * record_length + encoded + extra, 0);
    for (std::size_t i = 0; i < areas.size(); ++i)
        areaconv::encode_maximus_area(areas[i], static_cast<std::int16_t>(record_length),
                                      ByteSpan(bytes.data() + i * record_length, encoded));
    bytes.resize(size);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace kz::testing
