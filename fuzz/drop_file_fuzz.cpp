// A drop file (DOOR32.SYS or DOOR.SYS, by the first byte, with the real name or the alias) as
// any bytes: read, or refused with the line at fault. What is read stays in every field's range,
// and a refusal names a line of the file or the one just past its end.
#include <cstdlib>
#include <string_view>

#include "bbs/drop_file.h"
#include "fuzz/fuzz_harness.h"

using namespace kz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::set_up_harness();
    fuzz::ByteReader input(data, size);
    const int choice = input.take_byte();
    const door::DropFileForm form =
        (choice & 1) != 0 ? door::DropFileForm::door_sys : door::DropFileForm::door32_sys;
    const door::DropFileName name =
        (choice & 2) != 0 ? door::DropFileName::alias : door::DropFileName::real_name;
    const std::string_view text(reinterpret_cast<const char*>(input.rest()), input.rest_size());
    const door::DropFileResult r = door::parse_drop_file(form, text, name);
    if (!r.ok) {
        std::size_t lines = 1;
        for (char c : text) lines += c == '\n' ? 1 : 0;
        // The alias line of a DOOR.SYS is named when the file is too short to hold it.
        if (r.error.empty() || r.line < 1 ||
            (static_cast<std::size_t>(r.line) > lines + 1 && r.line != 36))
            std::abort();
        return 0;
    }
    const door::DropFileCaller& c = r.caller;
    if (c.user_name.empty() || c.user_name.size() > door::kDropNameMax) std::abort();
    for (char ch : c.user_name)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) std::abort();
    if (c.rate_text.size() > door::kDropRateMax || c.port < 0 || c.user_record < 0 ||
        c.user_record > 65535 || c.security_level < 0 || c.security_level > 65535 ||
        c.minutes_left < 0 || c.minutes_left > 65535 || c.screen_lines < 0 ||
        c.screen_lines > 255 || c.node < 0 || c.node > 65535)
        std::abort();
    if (form == door::DropFileForm::door_sys && c.line == door::DropLine::descriptor) std::abort();
    if (form == door::DropFileForm::door32_sys && c.line == door::DropLine::com_port) std::abort();
    return 0;
}
