#include "door/download/zmodem_end.h"

#include <array>

namespace kz::door {

namespace {

// The opening bytes by which each form of the ZFIN header is known.
constexpr std::array<std::string_view, 5> kZfinOpenings = {
    std::string_view("*\x18"
                     "B08"),
    std::string_view("*\x18"
                     "A\x08"),
    std::string_view("*\x18"
                     "C\x08"),
    std::string_view("*\x18"
                     "A\x18"
                     "H"),
    std::string_view("*\x18"
                     "C\x18"
                     "H"),
};
constexpr std::size_t kLongestOpening = 5;

}  // namespace

int ZfinWatch::take(std::string_view bytes) {
    // A header counts where its last opening byte lies: in `bytes`. One whose opening lies
    // wholly in the tail kept from before was counted then.
    const std::string seen = tail_ + std::string(bytes);
    int found = 0;
    for (std::size_t at = seen.find('*'); at != std::string::npos; at = seen.find('*', at + 1)) {
        for (const std::string_view opening : kZfinOpenings) {
            if (seen.compare(at, opening.size(), opening) != 0) continue;
            if (at + opening.size() > tail_.size()) ++found;
            break;
        }
    }
    const std::size_t keep = kLongestOpening - 1;
    tail_ = seen.size() > keep ? seen.substr(seen.size() - keep) : seen;
    return found;
}

}  // namespace kz::door
