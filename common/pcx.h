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

#include "common/pcx_decode_detail.h"

namespace pcsys {

inline constexpr size_t kPcxHeaderSize = 128;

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

// A count byte (both top bits set; its low six bits are the run's length):
// isPcxCountByte and pcxRunLength, in pcx_decode_detail.h.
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

// The bytes past a line's kept part that a caller may give the line decoder
// to overwrite (PcxLineDecoder::startLine).
inline constexpr size_t kPcxLineSlack = 64;

// A code sink that takes nothing.
struct PcxNoCopy {
    void put(uint8_t) {}
    void put(const uint8_t*, size_t) {}
};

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
    // may be null when keep is 0). With `slack`, the kPcxLineSlack bytes after
    // them are the caller's too and the decoder may overwrite them: then the
    // last codes of the kept part take the fast loops too. A run carried over
    // from the line before is given at once.
    void startLine(uint8_t* line, size_t keep, bool slack = false) {
        line_ = line;
        keep_ = keep < lineBytes_ ? keep : lineBytes_;
        slack_ = slack && line != nullptr ? kPcxLineSlack : 0;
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
            // Plain bytes and the runs that fit, through the loops of the kept
            // part or of the dropped part (common/pcx_decode_detail.h). They
            // stop at the end of the kept part (or of the line); a run that
            // would cross it, or whose value is in the next piece, is left to
            // the code above. Inside the kept part the codes go to the copy
            // unchanged.
            if (filled < keep) {
                const uint8_t* start = p;
                filled =
                    size_t(detail::pcxDecodeKeptPart(p, end, line + filled, line + keep, line + keep + slack_) - line);
                copy.put(start, size_t(p - start));
            } else {
                filled = lineBytes - detail::pcxCountDroppedPart(p, end, lineBytes - filled);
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
    size_t slack_ = 0;    // bytes past the kept part the decoder may overwrite
    size_t filled_ = 0;   // decoded bytes of the line so far, kept or not
    size_t runLeft_ = 0;  // bytes of the current run not yet given
    uint8_t runValue_ = 0;
    uint8_t countByte_ = 0;
    bool needValue_ = false;    // a count byte taken, its value still to come
    bool countCopied_ = false;  // that run's codes go to the copy
};

}  // namespace pcsys
