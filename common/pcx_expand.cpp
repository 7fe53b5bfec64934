// The line decoder's main loops, 64 code bytes a step: over the kept part,
// and over the dropped part (counting only). With AVX-512 VBMI (asked of the
// processor at run time: the x86-64 baseline has only SSE2) the codes are
// expanded with byte permutes, at a cost that goes by the bytes decoded, and
// counted with masked sums; with AVX2 alone the same with byte shuffles in
// lanes of 16; in the web build with WebAssembly's vectors
// (pcx_step_simd128.h); elsewhere run by run, with SSE2 where there is SSE2.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "common/pcx.h"
#if defined(__wasm_simd128__)
#include "common/pcx_step_simd128.h"
#endif

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define PCX_HAVE_AVX512 1
#define PCX_HAVE_AVX2 1
#include <immintrin.h>
#if !defined(__clang__)
// GCC 12's own intrinsics (their undefined vectors) set the warning off.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif

namespace pcsys::detail {

namespace {

// Run by run: the plain bytes between two runs copied as one stretch; the
// count bytes found by CountMask.
template <uint64_t (*CountMask)(const uint8_t*, size_t&)>
void expandRunsWith(const uint8_t*& pRef, const uint8_t* end, uint8_t*& outRef, uint8_t* outEnd) {
    const uint8_t* p = pRef;
    uint8_t* out = outRef;
    uint64_t chunkCarried = 0;
    while (end - p >= 80) {
        size_t bound;
        const uint64_t counts = CountMask(p, bound);
        uint64_t carriedOut = chunkCarried;
        const uint64_t starts = ~pcxValueMask64(counts, carriedOut);
        const uint64_t runs = starts & counts;
        // The exact length only near the end of the part, where the cheap
        // bound (values counted too) may not fit.
        const size_t room = size_t(outEnd - out);
        if (bound + 16 > room && pcxLength64(p, runs, starts & ~counts) + 16 > room) break;
        size_t at = size_t(chunkCarried);  // the first code byte not yet given
        for (uint64_t r = runs; r != 0; r &= r - 1) {
            const size_t i = size_t(std::countr_zero(r));
            out = pcxCopyPlain(out, p + at, i - at);
            out = pcxPutRun(out, p[i], p[i + 1]);
            at = i + 2;
        }
        if (at < 64) out = pcxCopyPlain(out, p + at, 64 - at);
        chunkCarried = carriedOut;
        p += 64;
    }
    // A run whose count byte ended the last step was given with it.
    if (chunkCarried) ++p;
    pRef = p;
    outRef = out;
}

void expandRuns(const uint8_t*& p, const uint8_t* end, uint8_t*& out, uint8_t* outEnd) {
    expandRunsWith<pcxCountMask64>(p, end, out, outEnd);
}

// The dropped part's loop, around one step's count: `stepLength(p, carried)`
// gives the decoded length of the codes that start among the 64 bytes at p,
// `carried` saying on entry that byte 0 is the value of a count byte before
// them, and on return whether byte 63 is a count byte whose value follows.
template <class StepLength>
[[gnu::always_inline]] inline void skipSteps(const uint8_t*& pRef, const uint8_t* end, size_t& leftRef,
                                             StepLength stepLength) {
    const uint8_t* p = pRef;
    size_t left = leftRef;
    uint64_t carried = 0;
    while (end - p >= 65) {
        uint64_t carriedOut = carried;
        const size_t length = stepLength(p, carriedOut);
        if (length >= left) break;
        left -= length;
        carried = carriedOut;
        p += 64;
    }
    // A run whose count byte ended the last step was counted with it.
    if (carried) ++p;
    pRef = p;
    leftRef = left;
}

// Counting only: the lengths summed in general registers.
void skipRuns(const uint8_t*& p, const uint8_t* end, size_t& left) {
    skipSteps(p, end, left, [](const uint8_t* q, uint64_t& carried) {
        const uint64_t counts = pcxCountMask64(q);
        const uint64_t starts = ~pcxValueMask64(counts, carried);
        return pcxLength64(q, starts & counts, starts & ~counts);
    });
}

#if PCX_HAVE_AVX512 || PCX_HAVE_AVX2
// One step of 64 code bytes run by run, for the vector steps when its runs
// are long: `values` marks the bytes that are the value of the count byte
// before them (for byte 0, the last byte of the step before), `counts` the
// count bytes; a count byte that ends the step is left to the next.
// `putPlain(out, from, n)` copies n plain code bytes (n < 64) and
// `putRun(out, value)` stores 64 bytes of a value, each storing up to 64
// bytes and no more: no branch on a run's length, which pictures that mix
// short and long runs would guess wrong half the time. Never stores past
// outEnd: at the first stretch or run that would, it stops and sets `stop`
// to the code byte it stopped at (-1 for the count byte before the step);
// else `stop` is 64.
template <class PutPlain, class PutRun>
[[gnu::always_inline]] inline uint8_t* putStepRunByRun(uint8_t* out, uint8_t* outEnd, const uint8_t* p, uint64_t counts,
                                                       uint64_t values, int& stop, PutPlain putPlain, PutRun putRun) {
    int from = 0;  // the first code byte not yet given
    for (uint64_t r = values; r != 0; r &= r - 1) {
        const int i = std::countr_zero(r);
        // Before a value carried from the step before (i = 0) there is nothing.
        const int plain = std::max(i - 1 - from, 0);
        const size_t length = pcxRunLength(p[i - 1]);
        if (size_t(outEnd - out) < size_t(plain) + length + 64) [[unlikely]] {
            stop = i == 0 ? -1 : from;
            return out;
        }
        putPlain(out, p + from, plain);
        out += plain;
        putRun(out, p[i]);
        out += length;
        from = i + 1;
    }
    const int last = 64 - int((counts & ~values) >> 63);
    const int plain = std::max(last - from, 0);
    if (size_t(outEnd - out) < size_t(plain) + 64) [[unlikely]] {
        stop = from;
        return out;
    }
    putPlain(out, p + from, plain);
    stop = 64;
    return out + plain;
}
#endif

#if PCX_HAVE_AVX512
#define PCX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt,bmi2")))

// The constants of the loop, made once: byte vectors of 1, 2 ... 32, the
// lane numbers, and for each shift by n the indexes that move lanes up by n
// (taking zeros from a second table below lane n).
struct Constants {
    __m512i zero, low, step[6], lanes, lanesAbove, up[6];
};

PCX_AVX512 inline Constants makeConstants() {
    alignas(64) static constexpr std::array<uint8_t, 64> kLanes = [] {
        std::array<uint8_t, 64> t{};
        for (unsigned i = 0; i < 64; ++i) t[i] = uint8_t(i);
        return t;
    }();
    Constants c;
    c.zero = _mm512_setzero_si512();
    c.low = _mm512_set1_epi8(0x3F);
    c.lanes = _mm512_load_si512(kLanes.data());
    c.lanesAbove = _mm512_add_epi8(c.lanes, _mm512_set1_epi8(64));
    for (int i = 0; i < 6; ++i) {
        c.step[i] = _mm512_set1_epi8(char(1 << i));
        c.up[i] = _mm512_mask_blend_epi8(~0ull << (1 << i), _mm512_set1_epi8(64), _mm512_sub_epi8(c.lanes, c.step[i]));
    }
    return c;
}

// The lanes of v moved up by 2^i, zeros coming in.
PCX_AVX512 inline __m512i up(const Constants& c, __m512i v, int i) {
    return _mm512_permutex2var_epi8(v, c.up[i], c.zero);
}

// For each output lane j in `lanes`: the greatest k with starts[k] <= j, a
// binary search over the 64 starts (which never fall) in six permutes.
PCX_AVX512 inline __m512i sourceOf(const Constants& c, __m512i starts, __m512i lanes) {
    __m512i index = c.zero;
    for (int i = 5; i >= 0; --i) {
        const __m512i probe = _mm512_add_epi8(index, c.step[i]);
        const __mmask64 below = _mm512_cmple_epu8_mask(_mm512_permutexvar_epi8(probe, starts), lanes);
        index = _mm512_mask_mov_epi8(index, below, probe);
    }
    return index;
}

// The same for lanes 0 to 127, side by side.
PCX_AVX512 inline void sourcesOf(const Constants& c, __m512i starts, __m512i& index1, __m512i& index2) {
    // The first probe is lane 32 for every lane: one permute serves both.
    const __m512i at32 = _mm512_permutexvar_epi8(c.step[5], starts);
    index1 = _mm512_maskz_mov_epi8(_mm512_cmple_epu8_mask(at32, c.lanes), c.step[5]);
    index2 = _mm512_maskz_mov_epi8(_mm512_cmple_epu8_mask(at32, c.lanesAbove), c.step[5]);
    for (int i = 4; i >= 0; --i) {
        const __m512i probe1 = _mm512_add_epi8(index1, c.step[i]), probe2 = _mm512_add_epi8(index2, c.step[i]);
        const __mmask64 below1 = _mm512_cmple_epu8_mask(_mm512_permutexvar_epi8(probe1, starts), c.lanes);
        const __mmask64 below2 = _mm512_cmple_epu8_mask(_mm512_permutexvar_epi8(probe2, starts), c.lanesAbove);
        index1 = _mm512_mask_mov_epi8(index1, below1, probe1);
        index2 = _mm512_mask_mov_epi8(index2, below2, probe2);
    }
}

// Each code byte k of 64 is seen as standing for L[k] copies of itself: a
// plain byte for one, a count byte for none, the value of a count byte for
// the count's run length. The running sums of L tell for every output byte
// which code byte it copies: one permute and one masked store per 64 bytes
// out, so the cost goes by the bytes, not by the runs. The codes that fit
// the part are taken (at the part's end, up to the first that does not);
// 64 code bytes that give 255 bytes or more (long runs) go run by run.
PCX_AVX512 void expandPermutes(const uint8_t*& pRef, const uint8_t* end, uint8_t*& outRef, uint8_t* outEnd) {
    const uint8_t* p = pRef;
    uint8_t* out = outRef;
    uint64_t carried = 0;  // byte 0 is the value of the count byte before it
    const Constants c = makeConstants();
    while (end - p >= 80) {
        const __m512i v = _mm512_loadu_si512(p);
        const uint64_t counts = _mm512_movepi8_mask(_mm512_and_si512(v, _mm512_add_epi8(v, v)));
        if ((counts | carried) == 0 && outEnd - out >= 64) {
            // No run at all: the bytes as they are.
            _mm512_storeu_si512(out, v);
            out += 64;
            p += 64;
            continue;
        }
        uint64_t carriedOut = carried;
        const uint64_t values = pcxValueMask64(counts, carriedOut);
        // The byte before each: for byte 0 the count byte that ended the step
        // before, when there was one (a masked load reads nothing it leaves out).
        const __m512i prior = _mm512_maskz_loadu_epi8(carried ? ~0ull : ~1ull, p - 1);
        const __m512i copies = _mm512_mask_blend_epi8(values, _mm512_maskz_mov_epi8(~values & ~counts, c.step[0]),
                                                      _mm512_and_si512(prior, c.low));
        // Running sums, saturated: 255 stands for any sum from 255 on.
        __m512i sums = copies;
        for (int i = 0; i < 6; ++i) sums = _mm512_adds_epu8(sums, up(c, sums, i));
        const size_t total = uint8_t(_mm_extract_epi8(_mm512_extracti32x4_epi32(sums, 3), 15));
        const size_t room = size_t(outEnd - out);
        if (total == 255) {
            // Long runs: run by run while they fit with the stores' overshoot.
            int stop;
            // The plain bytes with masked loads, which touch nothing past the step.
            out = putStepRunByRun(
                out, outEnd, p, counts, values, stop,
                [](uint8_t* to, const uint8_t* from, int n) PCX_AVX512 {
                    _mm512_storeu_si512(to, _mm512_maskz_loadu_epi8(_bzhi_u64(~0ull, unsigned(n)), from));
                },
                [](uint8_t* to, uint8_t value) PCX_AVX512 { _mm512_storeu_si512(to, _mm512_set1_epi8(char(value))); });
            if (stop < 64) {
                pRef = p + stop;
                outRef = out;
                return;
            }
            carried = carriedOut;
            p += 64;
            continue;
        }
        // The code bytes whose bytes fit and that begin before the part is
        // full (a run of 0 right at its end is left), and the bytes they give.
        const __m512i starts = total < 255 ? _mm512_sub_epi8(sums, copies) : up(c, sums, 0);
        size_t taken = 64, given = total;
        if (total >= room || total == 255) {
            const uint64_t fits = _mm512_cmple_epu8_mask(sums, _mm512_set1_epi8(char(room < 254 ? room : 254))) &
                                  _mm512_cmplt_epu8_mask(starts, _mm512_set1_epi8(char(room < 255 ? room : 255)));
            taken = size_t(std::countr_one(fits));
            given =
                taken == 0
                    ? 0
                    : uint8_t(_mm_extract_epi8(
                          _mm512_castsi512_si128(_mm512_permutexvar_epi8(_mm512_set1_epi8(char(taken - 1)), sums)), 0));
        }
        if (given > 64 && given <= 128) {
            // The common case of short runs: both searches side by side.
            __m512i first, second;
            sourcesOf(c, starts, first, second);
            _mm512_storeu_si512(out, _mm512_permutexvar_epi8(first, v));
            _mm512_mask_storeu_epi8(out + 64, _bzhi_u64(~0ull, unsigned(given - 64)),
                                    _mm512_permutexvar_epi8(second, v));
        } else
            for (size_t at = 0; at < given; at += 64) {
                const __m512i bytes = _mm512_permutexvar_epi8(
                    sourceOf(c, starts, _mm512_add_epi8(c.lanes, _mm512_set1_epi8(char(at)))), v);
                _mm512_mask_storeu_epi8(out + at, _bzhi_u64(~0ull, unsigned(given - at < 64 ? given - at : 64)), bytes);
            }
        out += given;
        if (taken < 64) {
            // Stopped at a code's start: a count byte whose value does not
            // fit stays with its value.
            p += taken;
            if ((values >> taken) & 1) --p;
            pRef = p;
            outRef = out;
            return;
        }
        carried = carriedOut;
        p += 64;
    }
    // A count byte that ended the last step goes back to the caller with its value.
    if (carried) --p;
    pRef = p;
    outRef = out;
}

// Counting only, with the step's masks applied to the bytes themselves: a
// run gives its low six bits, a plain byte 1, a value 0, summed at once.
PCX_AVX512 void skipMasked(const uint8_t*& pRef, const uint8_t* end, size_t& leftRef) {
    const __m512i low = _mm512_set1_epi8(0x3F), one = _mm512_set1_epi8(1), zero = _mm512_setzero_si512();
    // The eight partial sums of one step's lengths.
    const auto sums = [&](const uint8_t* q, uint64_t& carried) PCX_AVX512 {
        const __m512i v = _mm512_loadu_si512(q);
        // v + v moves bit 6 of each byte to bit 7.
        const uint64_t counts = _mm512_movepi8_mask(_mm512_and_si512(v, _mm512_add_epi8(v, v)));
        const uint64_t starts = ~pcxValueMask64Chosen(counts, carried);
        const __m512i lengths = _mm512_mask_blend_epi8(starts & counts, _mm512_maskz_mov_epi8(starts & ~counts, one),
                                                       _mm512_and_si512(v, low));
        return _mm512_sad_epu8(lengths, zero);
    };
    // Four steps at a time while they do not finish the line, the sums
    // added up once for the four: the adding up costs as much as a step.
    const uint8_t* p = pRef;
    size_t left = leftRef;
    uint64_t carried = 0;
    while (end - p >= 4 * 64 + 1) {
        uint64_t c = carried;
        __m512i total = sums(p, c);
        total = _mm512_add_epi64(total, sums(p + 64, c));
        total = _mm512_add_epi64(total, sums(p + 128, c));
        total = _mm512_add_epi64(total, sums(p + 192, c));
        const size_t length = size_t(_mm512_reduce_add_epi64(total));
        if (length >= left) break;
        left -= length;
        carried = c;
        p += 4 * 64;
    }
    // A run whose count byte ended the last step was counted with it.
    if (carried) ++p;
    skipSteps(p, end, left,
              [&](const uint8_t* q, uint64_t& c) PCX_AVX512 { return size_t(_mm512_reduce_add_epi64(sums(q, c))); });
    pRef = p;
    leftRef = left;
}

bool haveAvx512Vbmi() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2");
}
#endif

#if PCX_HAVE_AVX2
#define PCX_AVX2 __attribute__((target("avx2,bmi,bmi2")))

// Bits 0..63 of m to bytes 0..63 of 00 or FF, in two vectors.
PCX_AVX2 inline void bytesOf(uint64_t m, __m256i& low, __m256i& high) {
    const __m256i word = _mm256_set1_epi64x(int64_t(m));
    const __m256i bits = _mm256_set1_epi64x(int64_t(0x8040201008040201ull));
    const __m256i spreadLow = _mm256_shuffle_epi8(
        word, _mm256_setr_epi64x(0, 0x0101010101010101ll, 0x0202020202020202ll, 0x0303030303030303ll));
    const __m256i spreadHigh = _mm256_shuffle_epi8(
        word,
        _mm256_setr_epi64x(0x0404040404040404ll, 0x0505050505050505ll, 0x0606060606060606ll, 0x0707070707070707ll));
    low = _mm256_cmpeq_epi8(_mm256_and_si256(spreadLow, bits), bits);
    high = _mm256_cmpeq_epi8(_mm256_and_si256(spreadHigh, bits), bits);
}

// Whether every lane's byte 15 of `most` is at most k.
PCX_AVX2 inline bool lanesWithin(__m256i most, int k) {
    const __m256i limit = _mm256_set1_epi8(char(k));
    return (unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(most, limit), limit))) & 0x80008000u) ==
           0x80008000u;
}

// Bits 0..63: which of the 64 bytes at p have both top bits set.
PCX_AVX2 inline uint64_t countBytesAt(const uint8_t* p) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    // v + v moves bit 6 of each byte to bit 7.
    return uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_and_si256(v0, _mm256_add_epi8(v0, v0))))) |
           (uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_and_si256(v1, _mm256_add_epi8(v1, v1))))) << 32);
}

// For each lane j in 16 x chunk + 0..15 of every 16-byte lane: the greatest k
// with starts[k] <= j among its 16 starts (which never fall), in four
// shuffles; then the code byte k itself. `above` is j + 1 (starts and j stay
// below 128, so the signed compare serves).
PCX_AVX2 inline __m256i chunkOf(__m256i v, __m256i starts, __m256i above) {
    const __m256i eight = _mm256_set1_epi8(8);
    __m256i index = _mm256_and_si256(_mm256_cmpgt_epi8(above, _mm256_shuffle_epi8(starts, eight)), eight);
    __m256i probe = _mm256_or_si256(index, _mm256_set1_epi8(4));
    index = _mm256_blendv_epi8(index, probe, _mm256_cmpgt_epi8(above, _mm256_shuffle_epi8(starts, probe)));
    probe = _mm256_or_si256(index, _mm256_set1_epi8(2));
    index = _mm256_blendv_epi8(index, probe, _mm256_cmpgt_epi8(above, _mm256_shuffle_epi8(starts, probe)));
    probe = _mm256_or_si256(index, _mm256_set1_epi8(1));
    index = _mm256_blendv_epi8(index, probe, _mm256_cmpgt_epi8(above, _mm256_shuffle_epi8(starts, probe)));
    return _mm256_shuffle_epi8(v, index);
}

// Up to 16 x N bytes of each of four lanes, stored lane after lane: each
// lane's bytes past its end are overwritten by the next one.
template <int N>
PCX_AVX2 inline void putLanes(uint8_t* out, const size_t (&at)[4], __m256i v0, __m256i v1, __m256i starts0,
                              __m256i starts1) {
    alignas(32) static constexpr std::array<uint8_t, 32> kAbove = [] {
        std::array<uint8_t, 32> t{};
        for (unsigned i = 0; i < 32; ++i) t[i] = uint8_t(i % 16 + 1);
        return t;
    }();
    const __m256i above = _mm256_load_si256(reinterpret_cast<const __m256i*>(kAbove.data()));
    __m256i r0[N], r1[N];
#pragma GCC unroll 4
    for (int c = 0; c < N; ++c) {
        const __m256i a = _mm256_add_epi8(above, _mm256_set1_epi8(char(16 * c)));
        r0[c] = chunkOf(v0, starts0, a);
        r1[c] = chunkOf(v1, starts1, a);
    }
#pragma GCC unroll 4
    for (int c = 0; c < N; ++c)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at[0] + 16 * c), _mm256_castsi256_si128(r0[c]));
#pragma GCC unroll 4
    for (int c = 0; c < N; ++c)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at[1] + 16 * c), _mm256_extracti128_si256(r0[c], 1));
#pragma GCC unroll 4
    for (int c = 0; c < N; ++c)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at[2] + 16 * c), _mm256_castsi256_si128(r1[c]));
#pragma GCC unroll 4
    for (int c = 0; c < N; ++c)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at[3] + 16 * c), _mm256_extracti128_si256(r1[c], 1));
}

// The 64 code bytes as four lanes of 16, each code byte standing for L
// copies of itself (a plain byte 1, a count byte 0, the value of a count
// byte the run's length). Each lane's running sums give, per output byte, a
// binary search over the lane's starts with byte shuffles, the decoded
// bytes one shuffle of the codes. Steps whose longest lane gives more than
// 48 bytes (long runs) go run by run; the last step of the part, up to the
// codes that fit, through a buffer.
PCX_AVX2 void expandShuffles(const uint8_t*& pRef, const uint8_t* end, uint8_t*& outRef, uint8_t* outEnd) {
    const uint8_t* p = pRef;
    uint8_t* out = outRef;
    uint64_t carried = 0;  // byte 0 is the value of the count byte before it
    const __m256i one = _mm256_set1_epi8(1), low = _mm256_set1_epi8(0x3F), zero = _mm256_setzero_si256();
    const uint8_t* const start = p;
    // The step's count bytes and values, found one step ahead: the vector
    // work need not wait for the scalar steps that find the values.
    uint64_t counts = 0, values = 0, carriedOut = 0;
    if (end - p >= 80) values = pcxValueMask64(counts = countBytesAt(p), carriedOut);
    while (end - p >= 80) {
        if ((counts | carried) == 0 && outEnd - out >= 64) {
            // No run at all: the bytes as they are.
            do {
                const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
                const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v0);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), v1);
                out += 64;
                p += 64;
                if (end - p < 80) break;
                counts = countBytesAt(p);
            } while (counts == 0 && outEnd - out >= 64);
            values = pcxValueMask64(counts, carriedOut);
            continue;
        }
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        uint64_t nextCounts = 0, nextValues = 0, nextCarried = carriedOut;
        if (end - p >= 64 + 80) nextValues = pcxValueMask64(nextCounts = countBytesAt(p + 64), nextCarried);
        const size_t room = size_t(outEnd - out);
        // v + v moves bit 6 of each byte to bit 7.
        const __m256i top0 = _mm256_and_si256(v0, _mm256_add_epi8(v0, v0));
        const __m256i top1 = _mm256_and_si256(v1, _mm256_add_epi8(v1, v1));
        // The byte before each, the count byte of a value.
        // (At the first step the byte before may not be there to read.)
        const __m256i prior0 = p != start ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1))
                                          : _mm256_alignr_epi8(v0, _mm256_permute2x128_si256(v0, v0, 0x08), 15);
        const __m256i prior1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 31));
        __m256i values0, values1;
        bytesOf(values, values0, values1);
        const __m256i copies0 = _mm256_blendv_epi8(_mm256_andnot_si256(_mm256_cmpgt_epi8(zero, top0), one),
                                                   _mm256_and_si256(prior0, low), values0);
        const __m256i copies1 = _mm256_blendv_epi8(_mm256_andnot_si256(_mm256_cmpgt_epi8(zero, top1), one),
                                                   _mm256_and_si256(prior1, low), values1);
        // Running sums within each lane, saturated: 255 stands for any sum from 255 on.
        __m256i sums0 = copies0, sums1 = copies1;
        sums0 = _mm256_adds_epu8(sums0, _mm256_slli_si256(sums0, 1));
        sums1 = _mm256_adds_epu8(sums1, _mm256_slli_si256(sums1, 1));
        sums0 = _mm256_adds_epu8(sums0, _mm256_slli_si256(sums0, 2));
        sums1 = _mm256_adds_epu8(sums1, _mm256_slli_si256(sums1, 2));
        sums0 = _mm256_adds_epu8(sums0, _mm256_slli_si256(sums0, 4));
        sums1 = _mm256_adds_epu8(sums1, _mm256_slli_si256(sums1, 4));
        sums0 = _mm256_adds_epu8(sums0, _mm256_slli_si256(sums0, 8));
        sums1 = _mm256_adds_epu8(sums1, _mm256_slli_si256(sums1, 8));
        // Each lane's total sits in its byte 15: lanes 0 and 2, 1 and 3 side by side.
        const __m256i totals = _mm256_unpackhi_epi8(sums0, sums1);
        const unsigned t02 = unsigned(_mm256_extract_epi16(totals, 7)),
                       t13 = unsigned(_mm256_extract_epi16(totals, 15));
        const size_t t0 = t02 & 0xFF, t1 = t13 & 0xFF, t2 = t02 >> 8, t3 = t13 >> 8;
        const size_t at[4] = {0, t0, t0 + t1, t0 + t1 + t2};
        const size_t given = at[3] + t3;
        // The longest lane, told by compares (not waiting for the totals).
        const __m256i most = _mm256_max_epu8(sums0, sums1);
        const size_t chunks = lanesWithin(most, 16) ? 1 : lanesWithin(most, 32) ? 2 : lanesWithin(most, 48) ? 3 : 0;
        if (chunks != 0) {
            // Every lane stores 16 x N bytes: where they do not all fit (at
            // the part's end) they go to a buffer first. Nor may the step
            // fill the part: the runs of 0 right at its end are left.
            const bool fits = at[3] + 16 * chunks < room;
            alignas(32) uint8_t buffer[3 * 48 + 48];
            uint8_t* const to = fits ? out : buffer;
            const __m256i starts0 = _mm256_sub_epi8(sums0, copies0), starts1 = _mm256_sub_epi8(sums1, copies1);
            if (chunks == 1) putLanes<1>(to, at, v0, v1, starts0, starts1);
            else if (chunks == 2) putLanes<2>(to, at, v0, v1, starts0, starts1);
            else if (chunks == 3) putLanes<3>(to, at, v0, v1, starts0, starts1);
            if (!fits) {
                // The code bytes whose bytes fit and that begin before the
                // part is full (a run of 0 right at its end is left). The
                // sums of the whole step and the room (less than the stores'
                // reach here) stay below 4 x 48 + 1: bytes serve.
                size_t taken = 0, part = 0;
                if (room != 0) {
                    const __m256i ends0 =
                        _mm256_add_epi8(sums0, _mm256_set_m128i(_mm_set1_epi8(char(at[1])), _mm_setzero_si128()));
                    const __m256i ends1 = _mm256_add_epi8(
                        sums1, _mm256_set_m128i(_mm_set1_epi8(char(at[3])), _mm_set1_epi8(char(at[2]))));
                    const __m256i full = _mm256_set1_epi8(char(room)), last = _mm256_set1_epi8(char(room - 1));
                    const uint64_t endsFit =
                        uint64_t(
                            uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(ends0, full), full)))) |
                        uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(ends1, full), full))))
                            << 32;
                    const __m256i begins0 = _mm256_sub_epi8(ends0, copies0), begins1 = _mm256_sub_epi8(ends1, copies1);
                    const uint64_t beginsFit =
                        uint64_t(
                            uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(begins0, last), last)))) |
                        uint64_t(
                            uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(begins1, last), last))))
                            << 32;
                    taken = size_t(std::countr_one(endsFit & beginsFit));
                    if (taken != 0) {
                        alignas(32) uint8_t ends[64];
                        _mm256_store_si256(reinterpret_cast<__m256i*>(ends), ends0);
                        _mm256_store_si256(reinterpret_cast<__m256i*>(ends + 32), ends1);
                        part = ends[taken - 1];
                    }
                }
                std::memcpy(out, buffer, part);
                out += part;
                if (taken < 64) {
                    // Stopped at a code's start: a count byte whose value does
                    // not fit stays with its value.
                    p += taken;
                    if ((values >> taken) & 1) --p;
                    pRef = p;
                    outRef = out;
                    return;
                }
            } else out += given;
        } else {
            // Long runs: run by run while they fit with the stores' overshoot.
            int stop;
            out = putStepRunByRun(
                out, outEnd, p, counts, values, stop,
                [](uint8_t* to, const uint8_t* from, int n) { pcxCopyPlain(to, from, size_t(n)); },
                [](uint8_t* to, uint8_t value) PCX_AVX2 {
                    const __m256i bytes = _mm256_set1_epi8(char(value));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), bytes);
                });
            if (stop < 64) {
                pRef = p + stop;
                outRef = out;
                return;
            }
        }
        carried = carriedOut;
        p += 64;
        counts = nextCounts;
        values = nextValues;
        carriedOut = nextCarried;
    }
    // A count byte that ended the last step goes back to the caller with its value.
    if (carried) --p;
    pRef = p;
    outRef = out;
}

// Counting only: a run gives its low six bits, a plain byte 1, a value 0, summed at once.
PCX_AVX2 void skipShuffles(const uint8_t*& p, const uint8_t* end, size_t& left) {
    const __m256i low = _mm256_set1_epi8(0x3F), one = _mm256_set1_epi8(1), zero = _mm256_setzero_si256();
    skipSteps(p, end, left, [&](const uint8_t* q, uint64_t& carried) PCX_AVX2 {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
        const __m256i top0 = _mm256_and_si256(v0, _mm256_add_epi8(v0, v0));
        const __m256i top1 = _mm256_and_si256(v1, _mm256_add_epi8(v1, v1));
        const uint64_t counts =
            uint64_t(uint32_t(_mm256_movemask_epi8(top0))) | (uint64_t(uint32_t(_mm256_movemask_epi8(top1))) << 32);
        const uint64_t values = pcxValueMask64(counts, carried);
        __m256i values0, values1;
        bytesOf(values, values0, values1);
        const __m256i lengths0 = _mm256_andnot_si256(values0, _mm256_blendv_epi8(one, _mm256_and_si256(v0, low), top0));
        const __m256i lengths1 = _mm256_andnot_si256(values1, _mm256_blendv_epi8(one, _mm256_and_si256(v1, low), top1));
        const __m256i sums = _mm256_add_epi64(_mm256_sad_epu8(lengths0, zero), _mm256_sad_epu8(lengths1, zero));
        const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        return size_t(unsigned(_mm_cvtsi128_si32(_mm_add_epi64(half, _mm_unpackhi_epi64(half, half)))));
    });
}

bool haveAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}
#endif

#if defined(__wasm_simd128__)
void expandSimd128(const uint8_t*& p, const uint8_t* end, uint8_t*& out, uint8_t* outEnd) {
    expandRunsWith<simd128::countMask64>(p, end, out, outEnd);
}
void skipSimd128(const uint8_t*& p, const uint8_t* end, size_t& left) { skipSteps(p, end, left, simd128::stepLength); }
#endif
bool always() { return true; }
#if PCX_HAVE_AVX512
// AMD's processors (Zen 4 at least) run 512-bit permutes as two halves:
// there the AVX2 step, whose shuffles stay within 128-bit lanes, is the
// faster one (pcx_decode_bench shows by how much on the machine at hand).
int avx512Rank() {
    __builtin_cpu_init();
    return __builtin_cpu_is("amd") ? 1 : 3;
}
#endif

// Every step there is, one entry each. The steps stay separate functions by
// design, one per kind of processor, each written for what that processor
// does fast (not one loop with branches on the processor inside): an entry
// says whether this processor runs it and how it ranks here, the highest
// first. Each must decode exactly as the code-by-code yardstick of the tests
// (common/pcx_code_by_code.h), which the tests run it against.
struct Step {
    PcxChunkExpander step;
    bool (*runs)();
    int (*rank)();
};
const Step kSteps[] = {
#if PCX_HAVE_AVX512
    {{"avx512vbmi", expandPermutes, skipMasked}, haveAvx512Vbmi, avx512Rank},
#endif
#if PCX_HAVE_AVX2
    {{"avx2", expandShuffles, skipShuffles}, haveAvx2, [] { return 2; }},
#endif
#if defined(__wasm_simd128__)
    {{"simd128", expandSimd128, skipSimd128}, always, [] { return 1; }},
#endif
    {{"runs", expandRuns, skipRuns}, always, [] { return 0; }},
};

std::vector<PcxChunkExpander> findExpanders() {
    std::vector<std::pair<int, PcxChunkExpander>> found;
    for (const Step& s : kSteps)
        if (s.runs()) found.emplace_back(s.rank(), s.step);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<PcxChunkExpander> steps;
    for (const auto& f : found) steps.push_back(f.second);
    return steps;
}

std::atomic<PcxChunkExpander::Function> chosen{nullptr};
std::atomic<PcxChunkExpander::Skipper> chosenSkip{nullptr};

// The step named by PCBOX_PCX_STEP, for tests and benches, or else the
// first. A name this processor has no step for ends the run: a test or a
// bench that asked for a step must not run another.
const PcxChunkExpander& defaultExpander() {
    static const PcxChunkExpander& picked = [&]() -> const PcxChunkExpander& {
        const char* name = std::getenv("PCBOX_PCX_STEP");
        if (name == nullptr || *name == '\0') return pcxChunkExpanders().front();
        if (const PcxChunkExpander* step = pcxFindChunkExpander(name)) return *step;
        std::string have;
        for (const auto& e : pcxChunkExpanders()) have += std::string(have.empty() ? "" : ", ") + e.name;
        std::fprintf(stderr, "PCBOX_PCX_STEP=%s: this processor has no such PCX decoder step (it has: %s)\n", name,
                     have.c_str());
        std::exit(2);
    }();
    return picked;
}

}  // namespace

const std::vector<PcxChunkExpander>& pcxChunkExpanders() {
    static const std::vector<PcxChunkExpander> all = findExpanders();
    return all;
}

const PcxChunkExpander* pcxFindChunkExpander(std::string_view name) {
    for (const auto& e : pcxChunkExpanders())
        if (name == e.name) return &e;
    return nullptr;
}

void pcxUseChunkExpander(const PcxChunkExpander& expander) {
    chosen.store(expander.expand, std::memory_order_relaxed);
    chosenSkip.store(expander.skip, std::memory_order_relaxed);
}

void pcxUseDefaultChunkExpander() { pcxUseChunkExpander(defaultExpander()); }

void pcxExpandChunks(const uint8_t*& p, const uint8_t* end, uint8_t*& out, uint8_t* outEnd) {
    PcxChunkExpander::Function f = chosen.load(std::memory_order_relaxed);
    if (f == nullptr) [[unlikely]] {
        f = defaultExpander().expand;
        chosen.store(f, std::memory_order_relaxed);
    }
    f(p, end, out, outEnd);
}

void pcxSkipChunks(const uint8_t*& p, const uint8_t* end, size_t& left) {
    PcxChunkExpander::Skipper f = chosenSkip.load(std::memory_order_relaxed);
    if (f == nullptr) [[unlikely]] {
        f = defaultExpander().skip;
        chosenSkip.store(f, std::memory_order_relaxed);
    }
    f(p, end, left);
}

}  // namespace pcsys::detail
