// The inside of the PCX line decoder (common/pcx.h): the loops that decode
// the kept part of a line and count the dropped part, and the word and vector
// helpers under them. PcxLineDecoder handles what lies around them: a count
// byte that ends a piece of the codes, a run that crosses the end of the kept
// part or of the line, the copy of the codes.
//
// Every loop here, and every processor's vector step (pcx_expand.cpp), must
// give exactly what the plain statement of the code in pcx_code_by_code.h
// gives, one code at a time: the tests and the fuzz target hold each step
// the processor has against it.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pcsys {

inline constexpr uint8_t kPcxMaxRun = 63;

// A count byte: both top bits set; its low six bits are the run's length.
inline constexpr bool isPcxCountByte(uint8_t b) { return (b & 0xC0) == 0xC0; }
inline constexpr uint8_t pcxRunLength(uint8_t countByte) { return uint8_t(countByte & 0x3F); }

namespace detail {
// Where codes start among eight code bytes, for the decoder's word-at-a-time
// loops. Index: bit 8 set when the first byte is the value of a count byte
// before; bits 0..7 the bytes that have both top bits set. Entry: bits 0..7
// the bytes where a code starts, bit 8 when the last of them is a count byte
// whose value is the first byte of the next eight.
inline constexpr std::array<uint16_t, 512> kPcxCodeStarts = [] {
    std::array<uint16_t, 512> t{};
    for (unsigned index = 0; index < 512; ++index) {
        bool value = (index & 0x100) != 0;
        unsigned starts = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (value) {
                value = false;
                continue;
            }
            starts |= 1u << i;
            value = (index >> i) & 1;
        }
        t[index] = uint16_t(starts | (value ? 0x100 : 0));
    }
    return t;
}();
// Bits 0..7 to a mask of the bytes they stand for (byte i for bit i, in memory order).
inline constexpr std::array<uint64_t, 256> kPcxByteMask = [] {
    std::array<uint64_t, 256> t{};
    for (unsigned bits = 0; bits < 256; ++bits)
        for (unsigned i = 0; i < 8; ++i)
            if (bits & (1u << i))
                t[bits] |= uint64_t(0xFF) << (std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i);
    return t;
}();

// Sixteen bytes at once (GCC's and clang's vector types: one store where the target has one).
typedef uint8_t PcxBytes16 __attribute__((vector_size(16)));

// Sixteen bytes of each value: one load where a broadcast takes several steps.
alignas(16) inline constexpr std::array<PcxBytes16, 256> kPcxSixteen = [] {
    std::array<PcxBytes16, 256> t{};
    for (unsigned v = 0; v < 256; ++v) t[v] = uint8_t(v) - PcxBytes16{};
    return t;
}();

// Per code byte: the decoded length of the code it starts (its run's length
// for a count byte, 1 for a byte that stands for itself), and how far its
// value lies from it in bits of a 16-bit load (8: in the next byte).
inline constexpr std::array<uint8_t, 256> kPcxCodeLength = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c) t[c] = isPcxCountByte(uint8_t(c)) ? pcxRunLength(uint8_t(c)) : 1;
    return t;
}();
inline constexpr std::array<uint8_t, 256> kPcxValueShift = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c) t[c] = isPcxCountByte(uint8_t(c)) ? 8 : 0;
    return t;
}();

// Puts the bytes of the code at `code` (whose next byte must be readable) at
// out, with room for 64 + 16 bytes there: sixteen bytes of its value are
// stored whatever its length, which it returns. Without branches on the kind
// of code, which noisy pictures mix at random: two table look-ups pick its
// length and its value's byte.
inline size_t pcxPutCode(uint8_t* out, const uint8_t* code) {
    const uint8_t c = code[0];
    const unsigned pair = unsigned(c) | (unsigned(code[1]) << 8);
    const uint8_t value = uint8_t(pair >> kPcxValueShift[c]);
    const PcxBytes16 bytes = value - PcxBytes16{};
    std::memcpy(out, &bytes, 16);
    const size_t length = kPcxCodeLength[c];
    if (length > 16) [[unlikely]]
        for (size_t i = 16; i < length; i += 16) std::memcpy(out + i, &bytes, 16);
    return length;
}

// As pcxPutCode, storing 64 bytes of the value whatever the code's length:
// no branch on it, for codes of mixed lengths one at a time.
inline size_t pcxPutCode64(uint8_t* out, const uint8_t* code) {
    const uint8_t c = code[0];
    const unsigned pair = unsigned(c) | (unsigned(code[1]) << 8);
    // Named, so that an unoptimised build sees a byte, not an int, broadcast to the vector.
    const uint8_t value = uint8_t(pair >> kPcxValueShift[c]);
    const PcxBytes16 bytes = value - PcxBytes16{};
    for (int i = 0; i < 4; ++i) std::memcpy(out + 16 * i, &bytes, 16);
    return kPcxCodeLength[c];
}

// Copies `count` plain bytes from `from` to `out` in 16-byte stores, reading
// and writing up to 15 bytes past them; returns the end of the copy.
inline uint8_t* pcxCopyPlain(uint8_t* out, const uint8_t* from, size_t count) {
    std::memcpy(out, from, 16);
    if (count > 16) [[unlikely]]
        for (size_t i = 16; i < count; i += 16) std::memcpy(out + i, from + i, 16);
    return out + count;
}
// Puts the run of count byte `c` and `value` at out, writing up to 15 bytes
// past it; returns its end.
inline uint8_t* pcxPutRun(uint8_t* out, uint8_t c, uint8_t value) {
    const PcxBytes16 bytes = kPcxSixteen[value];
    std::memcpy(out, &bytes, 16);
    const size_t length = pcxRunLength(c);
    if (length > 16) [[unlikely]]
        for (size_t i = 16; i < length; i += 16) std::memcpy(out + i, &bytes, 16);
    return out + length;
}

// The eight bytes at p as one word, in memory order.
inline uint64_t pcxLoadWord(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}
// Bits 0..7: which of the eight bytes of w have both top bits set.
inline unsigned pcxCountBits(uint64_t w) {
    uint64_t high = (w & (w << 1)) & 0x8080808080808080ull;  // bit 7 of each such byte
    if constexpr (std::endian::native != std::endian::little) high = __builtin_bswap64(high);
    return unsigned(((high >> 7) * 0x0102040810204080ull) >> 56);
}

// Bits 0..63: which of the 64 bytes at p have both top bits set.
inline uint64_t pcxCountMask64(const uint8_t* p) {
    uint64_t mask = 0;
#if defined(__SSE2__)
    for (int k = 0; k < 4; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        // v + v moves bit 6 of each byte to bit 7.
        mask |= uint64_t(unsigned(_mm_movemask_epi8(_mm_and_si128(v, _mm_add_epi8(v, v))))) << (16 * k);
    }
#else
    for (int k = 0; k < 8; ++k) mask |= uint64_t(pcxCountBits(pcxLoadWord(p + 8 * k))) << (8 * k);
#endif
    return mask;
}
// As above, and `bound` gets at least the decoded length of the codes among
// the 64 bytes: every count byte's run length and 1 for every other byte, as
// if none were a value. Without SSE2 it is the longest 64 codes can give.
inline uint64_t pcxCountMask64(const uint8_t* p, size_t& bound) {
#if defined(__SSE2__)
    uint64_t mask = 0;
    const __m128i low = _mm_set1_epi8(0x3F), zero = _mm_setzero_si128();
    __m128i sums = zero;
    for (int k = 0; k < 4; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i top = _mm_and_si128(v, _mm_add_epi8(v, v));
        mask |= uint64_t(unsigned(_mm_movemask_epi8(top))) << (16 * k);
        // A count byte gives its low six bits, any other byte 1.
        const __m128i isCount = _mm_cmplt_epi8(top, zero);
        const __m128i lengths =
            _mm_or_si128(_mm_and_si128(isCount, _mm_and_si128(v, low)), _mm_andnot_si128(isCount, _mm_set1_epi8(1)));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(lengths, zero));
    }
    bound =
        size_t(unsigned(_mm_cvtsi128_si32(sums))) + size_t(unsigned(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums))));
    return mask;
#else
    bound = 64 * size_t(kPcxMaxRun);
    return pcxCountMask64(p);
#endif
}
// Of 64 code bytes whose count bytes are `counts`: which are the value of a
// count byte just before them. A byte is one when an odd number of count
// bytes, counted from a code start, lead up to it, as with escape characters;
// the subtraction finds the ends of such series all at once. `carried` (0 or
// 1) says byte 0 is the value of a count byte before the 64, and is set to
// whether byte 63 is a count byte whose value comes after them.
inline uint64_t pcxValueMask64(uint64_t counts, uint64_t& carried) {
    constexpr uint64_t kOdd = 0xAAAAAAAAAAAAAAAAull;
    const uint64_t starting = counts & ~carried;
    const uint64_t ends = (((starting << 1) | kOdd) - starting) ^ kOdd;
    const uint64_t values = ends ^ (counts | carried);
    carried = (ends & counts) >> 63;
    return values;
}
// The same, worked out for both values of `carried` and then chosen: a loop
// that carries it from step to step then waits one choice a step for it,
// not the whole subtraction.
inline uint64_t pcxValueMask64Chosen(uint64_t counts, uint64_t& carried) {
    uint64_t none = 0, one = 1;
    const uint64_t valuesNone = pcxValueMask64(counts, none), valuesOne = pcxValueMask64(counts, one);
    const uint64_t values = carried ? valuesOne : valuesNone;
    carried = carried ? one : none;
    return values;
}
// The decoded length of the codes starting among the 64 bytes at p: a run's
// count for each count byte in `runs`, one for each byte in `plain`.
inline size_t pcxLength64(const uint8_t* p, uint64_t runs, uint64_t plain) {
    uint64_t sums = 0;  // four 16-bit sums, each of at most 8 x 2 x 63
    for (int k = 0; k < 8; ++k) {
        const uint64_t lengths =
            (pcxLoadWord(p + 8 * k) & kPcxByteMask[(runs >> (8 * k)) & 0xFF] & 0x3F3F3F3F3F3F3F3Full) |
            (kPcxByteMask[(plain >> (8 * k)) & 0xFF] & 0x0101010101010101ull);
        sums += (lengths & 0x00FF00FF00FF00FFull) + ((lengths >> 8) & 0x00FF00FF00FF00FFull);
    }
    return size_t((sums * 0x0001000100010001ull) >> 48);
}

// The kept part's main loop: codes from p on, 64 code bytes a step while at
// least 80 are left (reading up to 16 past a step) and a step's bytes fit
// before outEnd with up to 32 bytes of overshoot. It stops at a code's
// start, p and out past what it gave. One implementation per kind of
// processor; the fastest this one runs is used unless a test picks another.
// `skip` is the dropped part's loop: it only counts, 64 code bytes a step
// while at least 65 are left and a step's length is less than `left`,
// taking each step's length from `left`.
struct PcxChunkExpander {
    using Function = void (*)(const uint8_t*& p, const uint8_t* end, uint8_t*& out, uint8_t* outEnd);
    using Skipper = void (*)(const uint8_t*& p, const uint8_t* end, size_t& left);
    const char* name;
    Function expand;
    Skipper skip;
};
// Those this processor runs, the fastest first.
const std::vector<PcxChunkExpander>& pcxChunkExpanders();
// The one of those with this name, or null.
const PcxChunkExpander* pcxFindChunkExpander(std::string_view name);
void pcxUseChunkExpander(const PcxChunkExpander& expander);
// Back to the step a run starts with: the one PCBOX_PCX_STEP names, or the fastest.
void pcxUseDefaultChunkExpander();
void pcxExpandChunks(const uint8_t*& p, const uint8_t* end, uint8_t*& out, uint8_t* outEnd);
void pcxSkipChunks(const uint8_t*& p, const uint8_t* end, size_t& left);

// ---- The two parts of a line, as the line decoder calls them

// The kept part: the codes from p on decoded into out, up to outEnd; returns
// where the bytes end. Whole codes only: it stops at a run that would reach
// past outEnd and at a count byte whose value lies at or past end (both are
// left to the caller), p just past the last code it took. Stores may reach
// past outEnd up to storeEnd (the caller's slack, or outEnd). First the
// processor's vector step, 64 code bytes a step while their bytes fit with
// the stores' overshoot; then eight code bytes a step while their bytes
// surely fit (eight runs of 63, and the stores' overshoot); then code by
// code with 64-byte stores while they reach no further than storeEnd; then
// byte by byte. The stores past a code's end are overwritten by the codes
// after it, or lie in the slack.
inline uint8_t* pcxDecodeKeptPart(const uint8_t*& pRef, const uint8_t* end, uint8_t* out, uint8_t* outEnd,
                                  uint8_t* storeEnd) {
    const uint8_t* p = pRef;
    pcxExpandChunks(p, end, out, outEnd);
    bool carried = false;  // the first byte is the value of the run before
    while (outEnd - out >= 8 * 63 + 16 && end - p >= 16) {
        const unsigned countBits = pcxCountBits(pcxLoadWord(p));
        const unsigned entry = kPcxCodeStarts[countBits | (carried ? 0x100u : 0u)];
        for (unsigned starts = entry & 0xFF; starts != 0; starts &= starts - 1)
            out += pcxPutCode(out, p + std::countr_zero(starts));
        carried = (entry & 0x100) != 0;
        p += 8;
    }
    if (carried) ++p;
    // A code that fills the part is taken, none after it: a run of 0 right
    // at the part's end belongs to what follows.
    while (storeEnd - out >= 64 && out != outEnd && end - p >= 2) {
        const uint8_t c = p[0];
        if (kPcxCodeLength[c] > size_t(outEnd - out)) break;
        out += pcxPutCode64(out, p);
        p += isPcxCountByte(c) ? 2 : 1;
    }
    while (out != outEnd && p != end) {
        const uint8_t c = *p;
        if (!isPcxCountByte(c)) {
            *out++ = c;
            ++p;
            continue;
        }
        const size_t length = pcxRunLength(c);
        if (end - p < 2 || length > size_t(outEnd - out)) break;
        std::memset(out, p[1], length);
        out += length;
        p += 2;
    }
    pRef = p;
    return out;
}

// The dropped part: the codes from p on counted against the `left` bytes the
// line still lacks, and what it then lacks returned. Whole codes only, as
// above: it stops at a run longer than what is left and at a count byte whose
// value lies at or past end. First the vector step, 64 code bytes a step
// while they do not finish the line (a run of 0 right after its end would
// belong to the next); then eight code bytes a step while their bytes surely
// fit (a plain byte at a code start counts one, a count byte its run's
// length); then code by code without branches on its kind; then one by one.
inline size_t pcxCountDroppedPart(const uint8_t*& pRef, const uint8_t* end, size_t left) {
    const uint8_t* p = pRef;
    pcxSkipChunks(p, end, left);
    bool carried = false;
    while (left >= 8 * 63 && end - p >= 16) {
        const uint64_t w = pcxLoadWord(p);
        const unsigned countBits = pcxCountBits(w);
        const unsigned entry = kPcxCodeStarts[countBits | (carried ? 0x100u : 0u)];
        const unsigned starts = entry & 0xFF, runs = starts & countBits;
        // Per byte: a run's length, 1 for a plain byte, 0 inside a code.
        uint64_t lengths = (w & kPcxByteMask[runs] & 0x3F3F3F3F3F3F3F3Full) |
                           (kPcxByteMask[starts & ~countBits] & 0x0101010101010101ull);
        lengths = (lengths & 0x00FF00FF00FF00FFull) + ((lengths >> 8) & 0x00FF00FF00FF00FFull);
        left -= size_t((lengths * 0x0001000100010001ull) >> 48);
        carried = (entry & 0x100) != 0;
        p += 8;
    }
    if (carried) ++p;
    while (left >= 63 && end - p >= 2) {
        const uint8_t c = *p;
        const unsigned runMask = 0u - unsigned(isPcxCountByte(c));
        left -= (pcxRunLength(c) & runMask) | (1u & ~runMask);
        p += 1 + (runMask & 1u);
    }
    while (left != 0 && p != end) {
        const uint8_t c = *p;
        if (!isPcxCountByte(c)) {
            --left;
            ++p;
            continue;
        }
        const size_t length = pcxRunLength(c);
        if (end - p < 2 || length > left) break;
        left -= length;
        p += 2;
    }
    pRef = p;
    return left;
}
}  // namespace detail

}  // namespace pcsys
