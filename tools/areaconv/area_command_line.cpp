/*
 * Reads the options in one pass, each overwriting the input name and its kind. On a fault the
 * values of earlier options stay in the result, so `error` has to be checked first.
 */
#include "tools/areaconv/area_command_line.h"

namespace kz::areaconv {

AreaCommandLine parse_area_command_line(const std::vector<std::string>& args) {
    AreaCommandLine result;
    if (args.empty()) {
        result.error = "Missing command line options!";
        return result;
    }
    for (const std::string& arg : args) {
        if (arg.empty() || arg[0] != '-') {
            result.error = "All command line options must be prefixed by a '-'.";
            return result;
        }
        // A lone "-" gives '\0', which matches neither letter and ends as an unknown option.
        const char letter = arg.size() < 2 ? '\0' : arg[1];
        if (letter == 'L' || letter == 'l') {
            if (arg.size() == 2) {
                result.error = "Missing file name of the area list in '" + arg + "'";
                return result;
            }
            result.input_name = arg.substr(2);
            result.area_list = true;
            continue;
        }
        if (letter != 'A' && letter != 'a') {
            result.error = "Unknown option '" + arg + "'";
            return result;
        }
        result.input_name = arg.size() > 2 ? arg.substr(2) : kDefaultMaximusAreaFile;
        // Undoes an earlier -L: "-Lx -A" must read AREA.DAT as an area file.
        result.area_list = false;
    }
    return result;
}

}  // namespace kz::areaconv
