/*
 * Converts PCX headers between 128 raw bytes and a record, and run-length codes picture lines.
 * Parsing and formatting use the same fixed offsets, so a header survives the round trip byte for
 * byte. The encoder gathers equal neighbours and hands each finished run to endRun; nothing is
 * kept between calls.
 */
#include "common/pcx.h"

#include <cstring>

namespace pcsys {

namespace {

// The bytes are joined unsigned and then reinterpreted, so FFh FFh gives -1.
int16_t getWord(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

void putWord(uint8_t* p, int16_t value) {
    p[0] = uint8_t(uint16_t(value));
    p[1] = uint8_t(uint16_t(value) >> 8);
}

// Writes the codes of one run; returns the bytes written (1 or 2).
size_t endRun(uint8_t value, uint8_t count, uint8_t* out) {
    // A lone value with both top bits set still needs a pair, or a decoder would take it for a
    // count: C5h becomes C1h C5h.
    if (count == 1 && !isPcxCountByte(value)) {
        out[0] = value;
        return 1;
    }
    out[0] = pcxCountByte(count);
    out[1] = value;
    return 2;
}

}  // namespace

PcxHeader parsePcxHeader(const uint8_t* b) {
    PcxHeader h;
    h.manufacturer = b[0];
    h.version = b[1];
    h.encoding = b[2];
    h.bitsperpixel = b[3];
    h.xmin = getWord(b + 4);
    h.ymin = getWord(b + 6);
    h.xmax = getWord(b + 8);
    h.ymax = getWord(b + 10);
    h.hres = getWord(b + 12);
    h.vres = getWord(b + 14);
    std::memcpy(h.palette, b + 16, sizeof h.palette);
    h.reserved = b[64];
    h.colorplanes = b[65];
    h.bytesperline = getWord(b + 66);
    std::memcpy(h.filler, b + 68, sizeof h.filler);
    return h;
}

PcxHeader parsePcxHeader(const std::array<uint8_t, kPcxHeaderSize>& bytes) { return parsePcxHeader(bytes.data()); }

void formatPcxHeader(const PcxHeader& h, uint8_t* b) {
    b[0] = h.manufacturer;
    b[1] = h.version;
    b[2] = h.encoding;
    b[3] = h.bitsperpixel;
    putWord(b + 4, h.xmin);
    putWord(b + 6, h.ymin);
    putWord(b + 8, h.xmax);
    putWord(b + 10, h.ymax);
    putWord(b + 12, h.hres);
    putWord(b + 14, h.vres);
    std::memcpy(b + 16, h.palette, sizeof h.palette);
    b[64] = h.reserved;
    b[65] = h.colorplanes;
    putWord(b + 66, h.bytesperline);
    // Offset 68 plus 60 bytes ends at 128, so no output byte is left unset.
    std::memcpy(b + 68, h.filler, sizeof h.filler);
}

std::array<uint8_t, kPcxHeaderSize> formatPcxHeader(const PcxHeader& header) {
    std::array<uint8_t, kPcxHeaderSize> bytes{};
    formatPcxHeader(header, bytes.data());
    return bytes;
}

size_t encodePcxLine(const uint8_t* line, size_t length, uint8_t* codes) {
    if (length == 0) return 0;
    size_t out = 0;
    uint8_t value = line[0];
    uint8_t count = 1;
    for (size_t i = 1; i < length; ++i) {
        // Six bits hold at most 63, so 100 equal bytes become runs of 63 and 37.
        if (line[i] == value && count < kPcxMaxRun) {
            ++count;
        } else {
            out += endRun(value, count, codes + out);
            value = line[i];
            count = 1;
        }
    }
    // The loop writes a run only when the next begins, so the last is still pending.
    out += endRun(value, count, codes + out);
    return out;
}

void encodePcxLine(std::span<const uint8_t> line, std::vector<uint8_t>& codes) {
    size_t start = codes.size();
    // Growing may move the storage, so `line` must not point into `codes`.
    codes.resize(start + 2 * line.size());
    size_t n = encodePcxLine(line.data(), line.size(), codes.data() + start);
    codes.resize(start + n);
}

}  // namespace pcsys
