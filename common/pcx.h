// The PCX picture format: the 128-byte header and the run-length code.
// Pure functions over bytes: no I/O, no allocation (except the vector helper).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// One decoded run.
struct PcxCode {
    uint8_t value = 0;
    uint8_t count = 0;  // 1 for a byte that stands for itself, 0..63 for a count byte
    uint8_t used = 0;   // data bytes taken: 1 or 2; 0 when the data ended inside the code
};

inline constexpr bool isPcxCountByte(uint8_t b) { return (b & 0xC0) == 0xC0; }

// Decodes the code at the start of `data`. With no byte at all, or a count
// byte as the last byte (its value is missing), nothing is decoded: used 0,
// count 0, so a caller that advances by `used` stops instead of inventing a value.
PcxCode decodePcxCode(const uint8_t* data, size_t available);
// For readers that fetch byte by byte: `second` is looked at only when
// `first` is a count byte.
PcxCode decodePcxCode(uint8_t first, uint8_t second);

}  // namespace pcsys
