// kz_user.dat the plain way: every whole record's place, name and last call, and which record
// of each name the index must name. kz_check itself reads the file into the compact table of
// profile_names.h, which the tests hold against this one; the rule below is the same in both.
//
// The data file holds everything the index holds: each record carries its caller's name. The
// door stamps the record it uses at every call, so of several records of one name the one with
// the latest last_call is the one in use; on a tie, the later one in the file (a door that
// died before its new record reached the index leaves an earlier copy, and the caller's next
// call appends the one it then uses).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kz::check {

struct RecordInfo {
    std::int32_t position = 0;  // byte position in kz_user.dat, a multiple of 442
    std::string name;           // caller_name, the record's key
    std::int32_t last_call = 0;
};

struct ProfileData {
    bool exists = false;
    std::int64_t length = 0;          // the file's length in bytes
    std::vector<RecordInfo> records;  // every whole record, in file order
};

// The records of one name, and the one the index must name.
struct NameRecords {
    std::vector<std::int32_t> positions;  // in file order
    std::int32_t rightful = 0;            // the latest last_call, the later one on a tie
    std::int32_t rightful_last_call = 0;
};

enum class DataRead { read, cannot_open, cannot_read, too_large };

// Reads `path`. A missing file reads as no records (`exists` false). too_large: records beyond
// 32-bit positions.
DataRead read_profile_data(const std::string& path, ProfileData& data);

// Every name of `data` with its records, by name.
std::map<std::string, NameRecords> records_by_name(const ProfileData& data);

// "at 0 and 442", "at 0, 442 and 884": the positions for a report line.
std::string positions_text(const std::vector<std::int32_t>& positions);

}  // namespace kz::check
