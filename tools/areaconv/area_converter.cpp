#include "tools/areaconv/area_converter.h"

#include <array>
#include <cstdint>

#include "bbs/maximus_area.h"
#include "common/area_record.h"
#include "platform/file.h"

namespace kz::areaconv {

namespace {

constexpr const char* kReadTrouble = "Trouble reading Maximus's area file.";

// Ends a conversion that failed after the temporary file was created: closes what is still
// open (a descriptor below 0 is closed already) and removes the temporary file.
ConvertResult give_up(int input, int output, const std::string& temp_name, int exit_code,
                      std::string message) {
    if (input >= 0) (void)platform::close_file(input);    // read only
    if (output >= 0) (void)platform::close_file(output);  // the temporary goes next
    (void)platform::remove_file(temp_name);               // the next run truncates a leftover
    return ConvertResult{exit_code, std::move(message)};
}

}  // namespace

std::string temporary_area_file_name(const std::string& output_name) {
    return platform::program_directory(output_name) + "kz_area.d$$";
}

ConvertResult convert_areas(const std::string& input_name, const std::string& output_name) {
    const int input =
        platform::open_file(input_name, platform::Access::read, platform::Create::never);
    if (input < 0) return ConvertResult{255, "Trouble openning Maximus's area file, " + input_name};

    const std::string temp_name = temporary_area_file_name(output_name);
    const int output =
        platform::open_file(temp_name, platform::Access::write, platform::Create::truncate);
    if (output < 0) {
        (void)platform::close_file(input);  // read only
        return ConvertResult{255, "Trouble openning KZ's area file for update, " + output_name};
    }
    const std::string write_trouble = "Trouble writing KZ's area file, " + output_name;

    std::array<std::uint8_t, kMaximusRecordRead> record{};
    std::array<std::uint8_t, kAreaRecordSize> area_bytes{};
    long got = platform::read_file(input, record.data(), record.size());
    if (got < 0) return give_up(input, output, temp_name, 255, kReadTrouble);
    if (got == static_cast<long>(record.size())) {
        const std::int64_t record_length = maximus_record_length(record);
        // A length of 0 or less would read the same bytes for ever.
        if (record_length <= 0) return give_up(input, output, temp_name, 255, kReadTrouble);
        for (std::int64_t i = 0;; ++i) {
            if (platform::seek_file(input, i * record_length) < 0)
                return give_up(input, output, temp_name, 255, kReadTrouble);
            got = platform::read_file(input, record.data(), record.size());
            if (got < 0) return give_up(input, output, temp_name, 255, kReadTrouble);
            // A short read without an error is the end of the input; a last record whose 980
            // bytes run past the end is not converted.
            if (got < static_cast<long>(record.size())) break;
            AreaRecord area;
            if (!build_area_record(record, area)) continue;
            encode_area_record(area, area_bytes);
            if (platform::write_file(output, area_bytes.data(), area_bytes.size()) < 0)
                return give_up(input, output, temp_name, 255, write_trouble);
        }
    }
    (void)platform::close_file(input);  // read only

    return put_area_file_in_place(output, temp_name, output_name);
}

ConvertResult put_area_file_in_place(int output, const std::string& temp_name,
                                     const std::string& output_name) {
    if (platform::sync_file(output) != 0)
        return give_up(-1, output, temp_name, 255,
                       "Trouble writing KZ's area file, " + output_name);
    if (platform::close_file(output) != 0) return give_up(-1, -1, temp_name, -1, {});
    if (platform::rename_file(temp_name, output_name) != 0)
        return give_up(-1, -1, temp_name, 255, "Trouble replacing KZ's area file, " + output_name);
    // The new file is in place; until the directory reaches the disk, a power cut may bring
    // the old one back.
    if (platform::sync_directory_of(output_name) != 0)
        return ConvertResult{255, "Trouble flushing the new " + output_name +
                                      " to the disk; the new file is in place but may not "
                                      "survive a power cut!"};
    return ConvertResult{};
}

}  // namespace kz::areaconv
