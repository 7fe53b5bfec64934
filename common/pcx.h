// The PCX picture format, the one codec of the system: the 128-byte header,
// the run-length code, one encoder and one streaming line decoder. Pure
// functions over bytes: no I/O, no allocation (except the vector helper).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pcsys {

inline constexpr size_t kPcxHeaderSize = 128;
inline constexpr uint8_t kPcxMaxRun = 63;

// The header record, field by field in file order (byte offsets on the right).
struct PcxHeader {
    uint8_t manufacturer = 0;  //  0: 0Ah marks a PCX file
    uint8_t version = 0;       //  1: the writing program's release; 5 may add a 256-colour palette at the end
    uint8_t encoding = 0;      //  2: 1, the run-length code below (the only one there is)
    uint8_t bitsperpixel = 0;  //  3: bits of one pixel within one plane (1, 2, 4 or 8)
    int16_t xmin = 0;          //  4: the picture's left column
    int16_t ymin = 0;          //  6: its top row
    int16_t xmax = 0;          //  8: its right column, inclusive: width = xmax - xmin + 1
    int16_t ymax = 0;          // 10: its bottom row, inclusive: height = ymax - ymin + 1
    int16_t hres = 0;          // 12: horizontal resolution, dots per inch (some writers put the screen's width)
    int16_t vres = 0;          // 14: vertical resolution, likewise
    uint8_t palette[48] = {};  // 16: 16 triples: red, green, blue, for pictures of up to 16 colours
    uint8_t reserved = 0;      // 64: zero
    uint8_t colorplanes = 0;   // 65: planes each line is stored in, one after the other (1, 3 or 4)
    int16_t bytesperline = 0;  // 66: bytes of one plane's line, even, so it may run past the last pixel
    uint8_t filler[60] = {};   // 68: the rest up to 128, kept as read (palette kind, screen size)
};

// 128 bytes to the record, by position, words little-endian; nothing checked.
PcxHeader parsePcxHeader(const uint8_t* bytes);
PcxHeader parsePcxHeader(const std::array<uint8_t, kPcxHeaderSize>& bytes);
// The record to exactly 128 bytes.
void formatPcxHeader(const PcxHeader& header, uint8_t* out);
std::array<uint8_t, kPcxHeaderSize> formatPcxHeader(const PcxHeader& header);

// Codes one plane line. `codes` must have room for 2 x length bytes, the
// worst case; returns the number of code bytes written.
size_t encodePcxLine(const uint8_t* line, size_t length, uint8_t* codes);
// Appends the codes of one plane line to `codes`.
void encodePcxLine(std::span<const uint8_t> line, std::vector<uint8_t>& codes);

// ---- The run-length code

// A count byte: both top bits set; its low six bits are the run's length.
inline constexpr bool isPcxCountByte(uint8_t b) { return (b & 0xC0) == 0xC0; }
inline constexpr uint8_t pcxRunLength(uint8_t countByte) { return uint8_t(countByte & 0x3F); }
// The count byte of a run of `length` bytes, 0 to 63.
inline constexpr uint8_t pcxCountByte(uint8_t length) { return uint8_t(0xC0 | length); }

// One decoded run.
struct PcxCode {
    uint8_t value = 0;
    uint8_t count = 0;  // 1 for a byte that stands for itself, 0..63 for a count byte
    uint8_t used = 0;   // data bytes taken: 1 or 2; 0 when the data ended inside the code
};

// For readers that fetch byte by byte: `second` is looked at only when
// `first` is a count byte.
inline constexpr PcxCode decodePcxCode(uint8_t first, uint8_t second) {
    if (!isPcxCountByte(first)) return PcxCode{first, 1, 1};
    return PcxCode{second, pcxRunLength(first), 2};
}
// Decodes the code at the start of `data`. With no byte at all, or a count
// byte as the last byte (its value is missing), nothing is decoded: used 0,
// count 0, so a caller that advances by `used` stops instead of inventing a value.
inline constexpr PcxCode decodePcxCode(const uint8_t* data, size_t available) {
    if (available == 0 || (available < 2 && isPcxCountByte(data[0]))) return PcxCode{};
    return decodePcxCode(data[0], available > 1 ? data[1] : uint8_t(0));
}

// ---- Decoding lines

// Encoding 0: the rows are stored as they are, every byte one decoded byte
// (tools write it when told not to compress); any other value is the run code.
inline constexpr bool pcxStoredRows(const PcxHeader& header) { return header.encoding == 0; }

// What becomes of a run that reaches past the end of a line.
enum class PcxRunAtLineEnd : uint8_t {
    Continues,  // its rest begins the next line: the data are one stream of bytes
    Ends,       // it is cut there, and the next line begins with a fresh code
};

// A code sink that takes nothing.
struct PcxNoCopy {
    void put(uint8_t) {}
    void put(const uint8_t*, size_t) {}
};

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
}  // namespace detail

// Decodes the picture data into lines of a fixed length, reading forward. The
// codes come in pieces of any size (a read buffer at a time; a count byte may
// end one piece and its value begin the next). Of each line the first `keep`
// decoded bytes go to the caller's buffer; the rest are counted and dropped.
// The codes of the kept part can be handed out as they stand, for a copy of
// it: plain bytes and run pairs alike, except that a run that reaches past the
// kept part has its count cut to what the part still lacked. (With runs that
// continue into the next line the copy would miss their rest; it is meant
// for lines whose runs end with them.)
//
// A code sink has put(uint8_t) and put(const uint8_t*, size_t). A reader is a
// BufferedReader (available() and skip()).
class PcxLineDecoder {
public:
    // With `stored`, the data are the rows as they are (encoding 0): each
    // byte is one decoded byte, and the copy gets the kept bytes themselves.
    PcxLineDecoder(size_t lineBytes, PcxRunAtLineEnd atLineEnd, bool stored = false)
        : lineBytes_(lineBytes), atLineEnd_(atLineEnd), stored_(stored) {}

    // Begins the next line: decoded bytes 0 to keep - 1 go to `line` (which
    // may be null when keep is 0). A run carried over from the line before is
    // given at once.
    void startLine(uint8_t* line, size_t keep) {
        line_ = line;
        keep_ = keep < lineBytes_ ? keep : lineBytes_;
        filled_ = 0;
        giveRun();
    }
    bool lineDone() const { return filled_ == lineBytes_; }

    // Decodes from codes[0, size) until the line is done or the codes are used
    // up; returns the number of code bytes used.
    size_t decode(const uint8_t* codes, size_t size) {
        PcxNoCopy none;
        return decodeUntil(codes, size, lineBytes_, none);
    }
    template <class CodeSink>
    size_t decode(const uint8_t* codes, size_t size, CodeSink& copy) {
        return decodeUntil(codes, size, lineBytes_, copy);
    }

    // Reads from `reader` until the line (or only its kept part) is done.
    // False when the data end first.
    template <class Reader>
    bool readLine(Reader& reader) {
        PcxNoCopy none;
        return readUntil(reader, lineBytes_, none);
    }
    template <class Reader>
    bool readKeptPart(Reader& reader) {
        PcxNoCopy none;
        return readUntil(reader, keep_, none);
    }
    template <class Reader, class CodeSink>
    bool readKeptPart(Reader& reader, CodeSink& copy) {
        return readUntil(reader, keep_, copy);
    }
    // The next whole line into `line` (lineBytes bytes), or skipped when
    // `line` is null.
    template <class Reader>
    bool nextLine(Reader& reader, uint8_t* line) {
        startLine(line, line ? lineBytes_ : 0);
        return readLine(reader);
    }

private:
    template <class Reader, class CodeSink>
    bool readUntil(Reader& reader, size_t target, CodeSink& copy) {
        while (filled_ < target) {
            auto codes = reader.available();
            if (codes.empty()) return false;
            reader.skip(decodeUntil(codes.data(), codes.size(), target, copy));
        }
        return true;
    }

    // Decodes until `target` bytes of the line (keep_ or lineBytes_) are
    // there. The state is worked on in locals: stores into the line may alias
    // anything, and would otherwise force every member back to memory.
    template <class CodeSink>
    size_t decodeUntil(const uint8_t* codes, size_t size, size_t target, CodeSink& copy) {
        if (stored_) return takeStored(codes, size, target, copy);
        const uint8_t* p = codes;
        const uint8_t* const end = codes + size;
        uint8_t* const line = line_;
        const size_t keep = keep_, lineBytes = lineBytes_;
        size_t filled = filled_;
        size_t runLeft = 0;  // none is pending while the line is not full
        uint8_t runValue = 0;
        bool needValue = needValue_;
        while (filled < target && p != end) {
            if (needValue) {
                // The value of a count byte that ended the piece before.
                needValue = false;
                runValue = *p++;
                if (countCopied_) copy.put(runValue);
                runLeft = fill(line, keep, lineBytes, filled, runValue, pcxRunLength(countByte_));
                continue;
            }
            const uint8_t b = *p;
            if (isPcxCountByte(b)) {
                bool copied = filled < keep;
                if (copied) {
                    size_t lacking = keep - filled, length = pcxRunLength(b);
                    copy.put(pcxCountByte(uint8_t(length < lacking ? length : lacking)));
                }
                if (p + 1 == end) {
                    ++p;
                    countByte_ = b;
                    countCopied_ = copied;
                    needValue = true;
                    break;
                }
                runValue = p[1];
                p += 2;
                if (copied) copy.put(runValue);
                runLeft = fill(line, keep, lineBytes, filled, runValue, pcxRunLength(b));
                continue;
            }
            // Plain bytes and the runs that fit, in one tight loop: the
            // common case. It stops at the end of the kept part (or of the
            // line); a run that would cross it, or whose value is in the next
            // piece, is left to the code above. Inside the kept part the codes
            // go to the copy unchanged.
            const uint8_t* start = p;
            if (filled < keep) {
                uint8_t* out = line + filled;
                uint8_t* const outEnd = line + keep;
                // Sixty-four code bytes a step while their decoded bytes fit
                // with the stores' overshoot; then eight code bytes a step
                // while their bytes surely fit (eight runs of 63, and the
                // stores' overshoot). Every code of those stores sixteen bytes
                // of its value, however long it is: the bytes past its end are
                // overwritten by the codes after it, inside the part.
                detail::pcxExpandChunks(p, end, out, outEnd);
                bool carried = false;  // the first byte is the value of the run before
                while (outEnd - out >= 8 * 63 + 16 && end - p >= 16) {
                    const unsigned countBits = detail::pcxCountBits(detail::pcxLoadWord(p));
                    const unsigned entry = detail::kPcxCodeStarts[countBits | (carried ? 0x100u : 0u)];
                    for (unsigned starts = entry & 0xFF; starts != 0; starts &= starts - 1) {
                        const uint8_t* code = p + std::countr_zero(starts);
                        out += detail::pcxPutCode(out, code);
                    }
                    carried = (entry & 0x100) != 0;
                    p += 8;
                }
                if (carried) ++p;
                // Then code by code while any code fits.
                while (outEnd - out >= 64 + 16 && end - p >= 2) {
                    const uint8_t c = p[0];
                    out += detail::pcxPutCode(out, p);
                    p += isPcxCountByte(c) ? 2 : 1;
                }
                while (out != outEnd && p != end) {
                    const uint8_t c = *p;
                    if (!isPcxCountByte(c)) {
                        *out++ = c;
                        ++p;
                        continue;
                    }
                    size_t length = pcxRunLength(c);
                    if (end - p < 2 || length > size_t(outEnd - out)) break;
                    fillBytes(out, p[1], length);
                    out += length;
                    p += 2;
                }
                copy.put(start, size_t(p - start));
                filled = size_t(out - line);
            } else {
                size_t left = lineBytes - filled;
                // Sixty-four code bytes a step while they do not finish the
                // line (a run of 0 right after its end would belong to the next).
                detail::pcxSkipChunks(p, end, left);
                // Eight code bytes a step while their bytes surely fit: a
                // plain byte at a code start counts one, a count byte its
                // run's length.
                bool carried = false;
                while (left >= 8 * 63 && end - p >= 16) {
                    const uint64_t w = detail::pcxLoadWord(p);
                    const unsigned countBits = detail::pcxCountBits(w);
                    const unsigned entry = detail::kPcxCodeStarts[countBits | (carried ? 0x100u : 0u)];
                    const unsigned starts = entry & 0xFF, runs = starts & countBits;
                    // Per byte: a run's length, 1 for a plain byte, 0 inside a code.
                    uint64_t lengths = (w & detail::kPcxByteMask[runs] & 0x3F3F3F3F3F3F3F3Full) |
                                       (detail::kPcxByteMask[starts & ~countBits] & 0x0101010101010101ull);
                    lengths = (lengths & 0x00FF00FF00FF00FFull) + ((lengths >> 8) & 0x00FF00FF00FF00FFull);
                    left -= size_t((lengths * 0x0001000100010001ull) >> 48);
                    carried = (entry & 0x100) != 0;
                    p += 8;
                }
                if (carried) ++p;
                // Then code by code while any code fits, without branches on its kind.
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
                    size_t length = pcxRunLength(c);
                    if (end - p < 2 || length > left) break;
                    left -= length;
                    p += 2;
                }
                filled = lineBytes - left;
            }
        }
        filled_ = filled;
        needValue_ = needValue;
        // What is left of a run once the line is full.
        runLeft_ = atLineEnd_ == PcxRunAtLineEnd::Continues ? runLeft : 0;
        runValue_ = runValue;
        return size_t(p - codes);
    }

    template <class CodeSink>
    size_t takeStored(const uint8_t* bytes, size_t size, size_t target, CodeSink& copy) {
        size_t take = filled_ < target ? std::min(target - filled_, size) : 0;
        if (filled_ < keep_) {
            size_t kept = std::min(take, keep_ - filled_);
            std::memcpy(line_ + filled_, bytes, kept);
            copy.put(bytes, kept);
        }
        filled_ += take;
        return take;
    }

    // Puts `length` bytes of `value` into the line from `filled` on, as far
    // as the line goes; returns what is left of the run.
    static size_t fill(uint8_t* line, size_t keep, size_t lineBytes, size_t& filled, uint8_t value, size_t length) {
        size_t take = std::min(length, lineBytes - filled);
        if (filled < keep) fillBytes(line + filled, value, std::min(take, keep - filled));
        filled += take;
        return length - take;
    }

    static void fillBytes(uint8_t* out, uint8_t value, size_t count) {
        for (size_t i = 0; i < count; ++i) out[i] = value;
    }

    // Gives what the line takes of a run carried over from the line before.
    void giveRun() {
        if (runLeft_ == 0) return;
        runLeft_ = fill(line_, keep_, lineBytes_, filled_, runValue_, runLeft_);
    }

    size_t lineBytes_;
    PcxRunAtLineEnd atLineEnd_;
    bool stored_;
    uint8_t* line_ = nullptr;
    size_t keep_ = 0;
    size_t filled_ = 0;   // decoded bytes of the line so far, kept or not
    size_t runLeft_ = 0;  // bytes of the current run not yet given
    uint8_t runValue_ = 0;
    uint8_t countByte_ = 0;
    bool needValue_ = false;    // a count byte taken, its value still to come
    bool countCopied_ = false;  // that run's codes go to the copy
};

}  // namespace pcsys
