#include "index/block_print.h"

#include <cassert>
#include <cstddef>
#include <cstring>

#include "index/index_block.h"
#include "platform/random_bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KZ_PRINT_AVX2 1
#endif

namespace kz::index_layout {

namespace {

static_assert(kIndexBlockSize % kPrintChunk == 0 && kBlockHeadSize < kPrintChunk);

// Both sums over `chunks` chunks of 16 bytes: the first from `first` (the head and the first
// entries), the others straight from `rest` (the entries after those). The bytes of the last
// chunk from `valid` on count as zeros.
#if defined(__SSE2__)

BlockPrint sums(const std::uint8_t* first, const std::uint8_t* rest, int chunks, int valid,
                const PrintKey& key) {
    __m128i sum_one = _mm_setzero_si128();
    __m128i sum_two = _mm_setzero_si128();
    const auto add = [&](__m128i m, int chunk) {
        const auto* k =
            reinterpret_cast<const __m128i*>(key.words + static_cast<std::ptrdiff_t>(chunk) * 4);
        const __m128i one = _mm_add_epi32(m, _mm_loadu_si128(k));
        const __m128i two = _mm_add_epi32(m, _mm_loadu_si128(k + 1));
        // The even words times the odd ones: (w0 * w1, w2 * w3) in two 64-bit lanes.
        sum_one = _mm_add_epi64(sum_one, _mm_mul_epu32(one, _mm_srli_epi64(one, 32)));
        sum_two = _mm_add_epi64(sum_two, _mm_mul_epu32(two, _mm_srli_epi64(two, 32)));
    };
    const auto load = [&](int chunk) {
        const std::uint8_t* bytes =
            chunk == 0 ? first : rest + static_cast<std::ptrdiff_t>(chunk - 1) * kPrintChunk;
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    };
    for (int chunk = 0; chunk < chunks - 1; ++chunk) add(load(chunk), chunk);
    const __m128i places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i kept = _mm_cmplt_epi8(places, _mm_set1_epi8(static_cast<char>(valid)));
    add(_mm_and_si128(load(chunks - 1), kept), chunks - 1);
    std::uint64_t lanes_one[2], lanes_two[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes_one), sum_one);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes_two), sum_two);
    return {lanes_one[0] + lanes_one[1], lanes_two[0] + lanes_two[1], -1, Landmarks{}};
}

#else

BlockPrint sums(const std::uint8_t* first, const std::uint8_t* rest, int chunks, int valid,
                const PrintKey& key) {
    BlockPrint out;
    for (int chunk = 0; chunk < chunks; ++chunk) {
        const std::uint8_t* bytes =
            chunk == 0 ? first : rest + static_cast<std::ptrdiff_t>(chunk - 1) * kPrintChunk;
        std::uint8_t m[kPrintChunk] = {};
        std::memcpy(m, bytes, static_cast<std::size_t>(chunk == chunks - 1 ? valid : kPrintChunk));
        for (int pair = 0; pair < 2; ++pair) {
            const int w = chunk * 4 + pair * 2;
            std::uint32_t a, b;
            std::memcpy(&a, m + pair * 8, 4);
            std::memcpy(&b, m + pair * 8 + 4, 4);
            out.first += std::uint64_t{a + key.words[w]} * (b + key.words[w + 1]);
            out.second += std::uint64_t{a + key.words[w + 4]} * (b + key.words[w + 5]);
        }
    }
    return out;
}

#endif

#if defined(KZ_PRINT_AVX2)

// The sums as above, 32 bytes (two chunks) a step, on processors that have AVX2: the same
// numbers in half the steps. The steps below are shared by the two ways of taking them.
#define KZ_WIDE __attribute__((target("avx2"), always_inline)) inline

constexpr int kWide = 2 * kPrintChunk;

struct WideSums {
    __m256i one;
    __m256i two;
};

KZ_WIDE WideSums no_sums() {
    return {_mm256_setzero_si256(), _mm256_setzero_si256()};
}

// The mask that keeps the first `valid` bytes of a step and makes zeros of the others.
KZ_WIDE __m256i first_bytes_kept(int valid) {
    const __m256i places =
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                         21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    return _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(valid)), places);
}

// Adds step `step`'s 32 bytes `m` to both sums.
KZ_WIDE void add_step(WideSums& sums, __m256i m, int step, const PrintKey& key) {
    const auto* k = reinterpret_cast<const __m256i_u*>(key.words + std::ptrdiff_t{step} * 8);
    const auto* k_on = reinterpret_cast<const __m256i_u*>(key.words + std::ptrdiff_t{step} * 8 + 4);
    const __m256i one = _mm256_add_epi32(m, _mm256_loadu_si256(k));
    const __m256i two = _mm256_add_epi32(m, _mm256_loadu_si256(k_on));
    sums.one = _mm256_add_epi64(sums.one, _mm256_mul_epu32(one, _mm256_srli_epi64(one, 32)));
    sums.two = _mm256_add_epi64(sums.two, _mm256_mul_epu32(two, _mm256_srli_epi64(two, 32)));
}

// The fingerprint of `steps` steps taken: their lanes added up, with the share of the zero
// chunks after them.
KZ_WIDE BlockPrint wide_total(const WideSums& sums, int steps, const PrintKey& key) {
    std::uint64_t lanes_one[4], lanes_two[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i_u*>(lanes_one), sums.one);
    _mm256_storeu_si256(reinterpret_cast<__m256i_u*>(lanes_two), sums.two);
    const auto covered = static_cast<std::size_t>(steps) * 2;  // chunks of 16 bytes
    return {lanes_one[0] + lanes_one[1] + lanes_one[2] + lanes_one[3] + key.tail_one[covered],
            lanes_two[0] + lanes_two[1] + lanes_two[2] + lanes_two[3] + key.tail_two[covered], -1,
            Landmarks{}};
}

#undef KZ_WIDE

// block_print 32 bytes a step: reads the block's meaningful bytes in pieces of 32 (the last one
// within the entries) and counts those past them as zeros.
__attribute__((target("avx2"))) BlockPrint wide_print(const IndexBlock& b, const std::uint8_t* head,
                                                      const PrintKey& key) {
    std::uint8_t first[kWide];
    std::memcpy(first, head, kBlockHeadSize);
    std::memcpy(first + kBlockHeadSize, b.entries, kWide - kBlockHeadSize);
    const std::uint8_t* rest = b.entries + (kWide - kBlockHeadSize);
    const int bytes = kBlockHeadSize + b.used;
    const int steps = (bytes + kWide - 1) / kWide;
    const __m256i last_kept = first_bytes_kept(bytes - (steps - 1) * kWide);
    WideSums sums = no_sums();
    for (int step = 0; step < steps; ++step) {
        const std::uint8_t* at =
            step == 0 ? first : rest + static_cast<std::ptrdiff_t>(step - 1) * kWide;
        __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(at));
        if (step == steps - 1) m = _mm256_and_si256(m, last_kept);
        add_step(sums, m, step, key);
    }
    return wide_total(sums, steps, key);
}

// copy_block_with_print in one pass: each 32 bytes are loaded once, stored into the block and,
// while they are meaningful, added to the sums, so the sums wait for memory with the copy.
__attribute__((target("avx2"))) BlockPrint wide_copy_with_print(const std::uint8_t* bytes,
                                                                IndexBlock& b,
                                                                const PrintKey& key) {
    constexpr int kSteps = kIndexBlockSize / kWide;
    const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(bytes));
    std::uint8_t first[kWide];
    _mm256_storeu_si256(reinterpret_cast<__m256i_u*>(first), head);
    decode_block_head(first, b);
    std::memcpy(b.entries, first + kBlockHeadSize, kWide - kBlockHeadSize);
    const bool printable = b.used >= 0 && b.used <= kIndexEntryArea;
    const int meaningful = kBlockHeadSize + (printable ? b.used : 0);
    const int steps = printable ? (meaningful + kWide - 1) / kWide : 0;
    const __m256i last_kept = first_bytes_kept(meaningful - (steps - 1) * kWide);
    WideSums sums = no_sums();
    for (int step = 0; step < kSteps; ++step) {
        __m256i m = head;
        if (step > 0) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(step) * kWide;
            m = _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(bytes + at));
            _mm256_storeu_si256(reinterpret_cast<__m256i_u*>(b.entries + at - kBlockHeadSize), m);
        }
        if (step >= steps) continue;
        if (step == steps - 1) m = _mm256_and_si256(m, last_kept);
        add_step(sums, m, step, key);
    }
    if (!printable) return BlockPrint{};
    return wide_total(sums, steps, key);
}

#endif

// The share of zero words from word `w` on: the sum of their key products from there.
void fill_tails(PrintKey& key) {
    key.tail_one[kPrintChunks] = 0;
    key.tail_two[kPrintChunks] = 0;
    for (int chunk = kPrintChunks - 1; chunk >= 0; --chunk) {
        std::uint64_t one = 0, two = 0;
        for (int pair = 0; pair < 2; ++pair) {
            const int w = chunk * 4 + pair * 2;
            one += std::uint64_t{key.words[w]} * key.words[w + 1];
            two += std::uint64_t{key.words[w + 4]} * key.words[w + 5];
        }
        key.tail_one[chunk] = key.tail_one[chunk + 1] + one;
        key.tail_two[chunk] = key.tail_two[chunk + 1] + two;
    }
}

}  // namespace

bool make_print_key(PrintKey& key) {
    if (!platform::fill_random(key.words, sizeof key.words)) return false;
    fill_tails(key);
#if defined(KZ_PRINT_AVX2)
    key.wide = __builtin_cpu_supports("avx2") != 0;
#endif
    return true;
}

BlockPrint block_print(const IndexBlock& b, const PrintKey& key) {
    assert(b.used >= 0 && b.used <= kIndexEntryArea);
    std::uint8_t first[kPrintChunk];
    encode_block_head(b, first);
#if defined(KZ_PRINT_AVX2)
    if (key.wide) return wide_print(b, first, key);
#endif
    std::memcpy(first + kBlockHeadSize, b.entries, kPrintChunk - kBlockHeadSize);
    const int bytes = kBlockHeadSize + b.used;
    const int chunks = (bytes + kPrintChunk - 1) / kPrintChunk;  // at least 1: the head
    BlockPrint out = sums(first, b.entries + (kPrintChunk - kBlockHeadSize), chunks,
                          bytes - (chunks - 1) * kPrintChunk, key);
    out.first += key.tail_one[chunks];
    out.second += key.tail_two[chunks];
    return out;
}

BlockPrint copy_block_with_print(const std::uint8_t* bytes, IndexBlock& b, const PrintKey& key) {
#if defined(KZ_PRINT_AVX2)
    if (key.wide) return wide_copy_with_print(bytes, b, key);
#endif
    // The copy first, then the fingerprint of the copy.
    std::uint8_t copy[kIndexBlockSize];
    std::memcpy(copy, bytes, sizeof copy);
    decode_block(copy, b);
    if (b.used < 0 || b.used > kIndexEntryArea) return BlockPrint{};
    return block_print(b, key);
}

}  // namespace kz::index_layout
