/*
 * Converts a text area list into the door's area file. The input is read in blocks, and a
 * ListReader joins them into lines, has each one parsed and gathers the records in memory. The
 * temporary output is opened only after the whole list has proved valid, so a bad line touches no
 * output at all. The records are then written in list order and put_area_file_in_place finishes
 * the job.
 */
#include "tools/areaconv/area_list_converter.h"

#include <array>
#include <cstdint>
#include <vector>

#include "common/area_record.h"
#include "platform/file.h"
#include "tools/areaconv/area_list.h"

namespace kz::areaconv {

namespace {

constexpr char kEndOfText = 0x1A;  // Ctrl-Z: the end of a text file on the old systems

// Collects the areas of the list line by line and keeps the first fault.
class ListReader {
  public:
    explicit ListReader(std::string input_name) : input_name_(std::move(input_name)) {}

    // Returns false at the end-of-text mark or once a line is bad.
    bool feed(const char* bytes, std::size_t n) {
        // A line may be spread over several blocks; its beginning waits in line_ until a later
        // call brings the line end.
        for (std::size_t i = 0; i < n; ++i) {
            const char c = bytes[i];
            // The unfinished line before the mark stays in line_ for finish() to take.
            if (c == kEndOfText) return false;
            if (c == '\n') {
                if (!end_line()) return false;
                continue;
            }
            // Lets line_ grow to one character over the limit, which is enough for end_line to see
            // the excess without storing an endless line.
            if (line_.size() > kMaxAreaListLine) continue;  // too long already: said at its end
            line_ += c;
        }
        return true;
    }

    // Handles a last line without a line end. After a fault it does nothing, so the first error is
    // the one reported.
    void finish() {
        if (error_.empty() && !line_.empty()) (void)end_line();
    }

    const std::string& error() const { return error_; }
    std::vector<AreaRecord>& areas() { return areas_; }

  private:
    // Counts blank and skipped lines too, so that the number in a message matches the line in the
    // user's file.
    bool end_line() {
        ++line_number_;
        // Removed before the length test, so a CR LF line may be as long as an LF one.
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        std::string fault;
        if (line_.size() > kMaxAreaListLine) {
            fault = "the line is longer than " + std::to_string(kMaxAreaListLine) + " characters";
        } else {
            AreaRecord area;
            const AreaLine kind = parse_area_list_line(line_, area, fault);
            if (kind == AreaLine::area) areas_.push_back(std::move(area));
            // An empty `fault` means success below, so it is kept only for a bad line.
            if (kind != AreaLine::bad) fault.clear();
        }
        // Cleared on both ways out, so that finish() cannot process the same line twice.
        line_.clear();
        if (fault.empty()) return true;
        error_ = "Line " + std::to_string(line_number_) + " of the area list " + input_name_ +
                 ": " + fault;
        return false;
    }

    std::string input_name_;
    std::string line_;
    int line_number_ = 0;
    std::vector<AreaRecord> areas_;
    std::string error_;
};

}  // namespace

ConvertResult convert_area_list(const std::string& input_name, const std::string& output_name) {
    const int input =
        platform::open_file(input_name, platform::Access::read, platform::Create::never);
    if (input < 0) return ConvertResult{255, "Trouble opening the area list, " + input_name};
    ListReader reader(input_name);
    std::array<char, 4096> buffer{};
    for (;;) {
        const long n = platform::read_file(input, buffer.data(), buffer.size());
        if (n < 0) {
            (void)platform::close_file(input);  // read only
            return ConvertResult{255, "Trouble reading the area list, " + input_name};
        }
        // feed() stops the reading both at the end mark and at a bad line; the error text tells
        // them apart afterwards.
        if (n == 0 || !reader.feed(buffer.data(), static_cast<std::size_t>(n))) break;
    }
    (void)platform::close_file(input);  // read only
    // Must come before the error test, as the last line may itself be bad.
    reader.finish();
    if (!reader.error().empty()) return ConvertResult{255, reader.error()};

    const std::string temp_name = temporary_area_file_name(output_name);
    // Truncating clears whatever a killed run left under this name.
    const int output =
        platform::open_file(temp_name, platform::Access::write, platform::Create::truncate);
    if (output < 0)
        return ConvertResult{255, "Trouble openning KZ's area file for update, " + output_name};
    std::array<std::uint8_t, kAreaRecordSize> bytes{};
    for (const AreaRecord& area : reader.areas()) {
        encode_area_record(area, bytes);
        // A short write counts as a failure just like an error, since a partial record would spoil
        // the file.
        if (platform::write_file(output, bytes.data(), bytes.size()) !=
            static_cast<long>(bytes.size())) {
            (void)platform::close_file(output);      // the temporary goes next
            (void)platform::remove_file(temp_name);  // the next run truncates a leftover
            return ConvertResult{255, "Trouble writing KZ's area file, " + output_name};
        }
    }
    // Closes `output` whatever happens, so it must not be closed here again. A list without areas
    // arrives here too and gives an empty area file.
    return put_area_file_in_place(output, temp_name, output_name);
}

}  // namespace kz::areaconv
