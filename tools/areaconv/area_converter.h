// convert_areas: builds the door's area file kz_area.dat from the BBS's AREA.DAT.
//
// The new file is written under a temporary name beside kz_area.dat (kz_area.d$$) and renamed
// over kz_area.dat only when the whole input was converted and the new file was written,
// flushed and closed without a fault. Until that rename the old kz_area.dat stays as it was,
// so a door starting meanwhile, or a run that fails, never sees a partial area list.
#pragma once

#include <string>

namespace kz::areaconv {

struct ConvertResult {
    int exit_code = 0;  // 0 complete; 255 with `error`; -1 when the new file could not be closed
    std::string error;  // the message of the fatal error report, or empty
};

// The temporary name used while converting into `output_name`.
std::string temporary_area_file_name(const std::string& output_name);

// Reads every record of `input_name` (at multiples of the record length stored in the first
// record), keeps the areas with a message directory in input order, and puts the result in
// place of `output_name`. On any failure the temporary file is removed and `output_name` is
// untouched, but for the directory's flush after the rename: when that fails, the new file is
// in place and the result (255) says that it may not survive a power cut.
[[nodiscard]] ConvertResult convert_areas(const std::string& input_name,
                                          const std::string& output_name);

// The end of every conversion: `output`, the open temporary file `temp_name` that holds the
// whole new area file, is flushed, closed and renamed over `output_name`, and the directory
// flushed. On a failure before the rename the temporary file is removed and `output_name` is
// untouched. Closes `output` in every case.
[[nodiscard]] ConvertResult put_area_file_in_place(int output, const std::string& temp_name,
                                                   const std::string& output_name);

}  // namespace kz::areaconv
