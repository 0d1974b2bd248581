// Runs of the bytes a message body shows, found and copied sixteen at a time.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kz::door {

// A byte that a body line shows (and a message heading): TAB, and every byte from the blank on
// but the soft CR.
constexpr bool is_text(std::uint8_t b) {
    return b == 0x09 || (b >= 0x20 && b != 0x8D);
}

// Copies the text bytes at the start of `from` to `to`, as many as there are before the first
// byte that is not text, but at most `room` of `held` (room <= held); returns the count. Goes
// sixteen bytes at a time where they are held, storing each sixteen whole (so it may write up
// to fifteen bytes past the count): the export passes every byte of every body and heading
// here.
// Inlined where it is called: a call for every run would cost about as much as the copy.
[[gnu::always_inline]] inline std::size_t copy_text_run(const std::uint8_t* from, std::size_t room,
                                                        std::size_t held, char* to) {
    std::size_t count = 0;
#if defined(__SSE2__)
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i soft_cr = _mm_set1_epi8(static_cast<char>(0x8D));
    const __m128i below_space = _mm_set1_epi8(0x1F);
    // While a chunk of sixteen from `count` is held and `count` is inside the room.
    const std::size_t limit = held >= 16 ? std::min(room, held - 15) : 0;
    for (; count < limit; count += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + count));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + count), chunk);
        // A control byte is one that the unsigned minimum with 0x1F leaves as it is.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(chunk, below_space), chunk);
        auto stops = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(chunk, soft_cr))));
        if (stops == 0) continue;
        // The tab is text, though a control byte: tested only where the chunk stops.
        stops &= ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, tab)));
        if (stops != 0)
            return std::min(room, count + static_cast<std::size_t>(std::countr_zero(stops)));
    }
    if (count >= room) return room;
#endif
    for (; count < room && is_text(from[count]); ++count)
        to[count] = static_cast<char>(from[count]);
    return count;
}

// The bytes copy_text_window takes: a display line's width and the byte after it.
inline constexpr std::size_t kTextWindow = 80;

// Copies the kTextWindow bytes at `from` (REQUIRES: all of them readable; `to` holds as many)
// to `to` and returns how many text bytes they begin with (kTextWindow when all are text).
// Every byte of the window is looked at, with no branch on what it holds: where a line ends
// varies from line to line, and a branch for each sixteen bytes would be mispredicted about
// once a line, which costs more than scanning the whole window.
[[gnu::always_inline]] inline std::size_t copy_text_window(const std::uint8_t* from, char* to) {
#if defined(__SSE2__)
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i soft_cr = _mm_set1_epi8(static_cast<char>(0x8D));
    const __m128i below_space = _mm_set1_epi8(0x1F);
    // The bytes that are not text, as bits: a control byte but the tab, or the soft CR.
    const auto stops = [&](std::size_t at) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), chunk);
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(chunk, below_space), chunk);
        const __m128i stop = _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(chunk, tab), control),
                                          _mm_cmpeq_epi8(chunk, soft_cr));
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(stop)));
    };
    static_assert(kTextWindow == 80);
    const std::uint64_t first64 =
        stops(0) | (stops(16) << 16) | (stops(32) << 32) | (stops(48) << 48);
    const auto last16 = static_cast<std::uint16_t>(stops(64));
    const auto in_first = static_cast<std::size_t>(std::countr_zero(first64));
    const auto in_last = static_cast<std::size_t>(std::countr_zero(last16));
    return in_first == 64 ? 64 + in_last : in_first;
#else
    std::size_t count = 0;
    while (count < kTextWindow && is_text(from[count])) ++count;
    std::copy(from, from + kTextWindow, to);
    return count;
#endif
}

}  // namespace kz::door
