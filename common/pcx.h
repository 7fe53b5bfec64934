// The PCX picture format, the one codec of the system: the 128-byte header,
// the run-length code, one encoder and one streaming line decoder. Pure
// functions over bytes: no I/O, no allocation (except the vector helper).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace pcsys {

inline constexpr size_t kPcxHeaderSize = 128;
inline constexpr uint8_t kPcxMaxRun = 63;

struct PcxHeader {
    uint8_t manufacturer = 0;
    uint8_t version = 0;
    uint8_t encoding = 0;
    uint8_t bitsperpixel = 0;
    int16_t xmin = 0;
    int16_t ymin = 0;
    int16_t xmax = 0;
    int16_t ymax = 0;
    int16_t hres = 0;
    int16_t vres = 0;
    uint8_t palette[48] = {};  // 16 triples: red, green, blue
    uint8_t reserved = 0;
    uint8_t colorplanes = 0;
    int16_t bytesperline = 0;
    uint8_t filler[60] = {};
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

// Decodes the picture data into lines of a fixed length, reading forward. The
// codes come in pieces of any size (a read buffer at a time; a count byte may
// end one piece and its value begin the next). Of each line the first `keep`
// decoded bytes go to the caller's buffer; the rest are counted and dropped.
// The codes of the kept part can be handed out as they stand, for a copy of
// it: plain bytes and run pairs alike, except that a run that reaches past the
// kept part has its count cut to what the part still lacked.
//
// A code sink has put(uint8_t) and put(const uint8_t*, size_t). A reader is a
// BufferedReader (available() and skip()).
class PcxLineDecoder {
public:
    PcxLineDecoder(size_t lineBytes, PcxRunAtLineEnd atLineEnd) : lineBytes_(lineBytes), atLineEnd_(atLineEnd) {}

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
    bool keptPartDone() const { return filled_ >= keep_; }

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

    // Decodes until `target` bytes of the line (keep_ or lineBytes_) are there.
    template <class CodeSink>
    size_t decodeUntil(const uint8_t* codes, size_t size, size_t target, CodeSink& copy) {
        const uint8_t* p = codes;
        const uint8_t* const end = codes + size;
        while (filled_ < target && p != end) {
            if (needValue_) {
                needValue_ = false;
                uint8_t value = *p++;
                if (countCopied_) copy.put(value);
                PcxCode run = decodePcxCode(countByte_, value);
                runValue_ = run.value;
                runLeft_ = run.count;
                giveRun();
                continue;
            }
            if (isPcxCountByte(*p)) {
                countByte_ = *p++;
                needValue_ = true;
                countCopied_ = filled_ < keep_;
                if (countCopied_) {
                    size_t lacking = keep_ - filled_;
                    size_t length = pcxRunLength(countByte_);
                    copy.put(pcxCountByte(uint8_t(length < lacking ? length : lacking)));
                }
                continue;
            }
            // Plain bytes, as many as these codes and the kept part (or the
            // line) hold.
            const uint8_t* start = p;
            if (filled_ < keep_) {
                const uint8_t* stop = p + std::min(keep_ - filled_, size_t(end - p));
                uint8_t* out = line_ + filled_;
                while (p != stop && !isPcxCountByte(*p)) *out++ = *p++;
                copy.put(start, size_t(p - start));
            } else {
                const uint8_t* stop = p + std::min(lineBytes_ - filled_, size_t(end - p));
                while (p != stop && !isPcxCountByte(*p)) ++p;
            }
            filled_ += size_t(p - start);
        }
        return size_t(p - codes);
    }

    // Gives as much of the current run as the line takes.
    void giveRun() {
        if (runLeft_ == 0) return;
        size_t take = std::min(runLeft_, lineBytes_ - filled_);
        if (filled_ < keep_) std::memset(line_ + filled_, runValue_, std::min(take, keep_ - filled_));
        filled_ += take;
        runLeft_ -= take;
        if (filled_ == lineBytes_ && atLineEnd_ == PcxRunAtLineEnd::Ends) runLeft_ = 0;
    }

    size_t lineBytes_;
    PcxRunAtLineEnd atLineEnd_;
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
