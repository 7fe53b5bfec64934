// The row loop of pcxprint: plane 0 of each scan line decoded, inverted for
// the printer and copied code by code into the one-plane picture; the other
// planes skipped. The picture is read through a BufferedReader (a DOS file in
// the program, a block in memory for the tests and the fuzz target); the
// outputs are byte sinks, templates so that all of them share this code.
//
// Sink: void put(uint8_t) and void put(const uint8_t*, size_t).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_reader.h"
#include "common/pcx.h"

namespace pcxprint {

inline constexpr uint8_t kEsc = 0x1B;

// What one scan line holds, in 32-bit arithmetic: the plane count times a
// bytesperline of up to 32767 no longer fits 16 bits, and a wrapped product
// would start the next row inside this one.
struct RowShape {
    int32_t planeBytes = 0;  // bytesperline; 0 or less: nothing is read
    int32_t lineBytes = 0;   // colorplanes x bytesperline
    bool stored = false;     // encoding 0: rows as they are, no run code
};

inline RowShape rowShape(const pcsys::PcxHeader& h) {
    return RowShape{h.bytesperline, int32_t(h.colorplanes) * int32_t(h.bytesperline), pcsys::pcxStoredRows(h)};
}

// The row buffer holds one plane line (bytesperline is at most 32767) and the
// slack the decoder may overwrite past it.
inline size_t rowBufferSize(const pcsys::PcxHeader& h) {
    return (h.bytesperline > 0 ? size_t(h.bytesperline) : 0) + pcsys::kPcxLineSlack;
}

// Margin spaces, then the resolution and the raster start.
inline std::string streamStart(int16_t leftMargin, bool toPrinter) {
    std::string s;
    if (leftMargin > 0) s.assign(size_t(leftMargin), ' ');
    s += "\x1B*t300R";
    s += (toPrinter && leftMargin == 0) ? "\x1B*r0A" : "\x1B*r1A";
    return s;
}

inline constexpr char kStreamEnd[] = "\x1B*rB";

// The decoder of the scan lines: runs never reach into the next scan line,
// and a scan line holds at least plane 0 (also with 0 in colorplanes).
// Stored rows are taken byte for byte, and the one-plane copy gets plane 0's
// bytes as they are, under the picture's own encoding byte.
inline pcsys::PcxLineDecoder scanLineDecoder(const RowShape& shape) {
    int32_t bytes = shape.lineBytes > shape.planeBytes ? shape.lineBytes : shape.planeBytes;
    return pcsys::PcxLineDecoder(bytes > 0 ? size_t(bytes) : 0, pcsys::PcxRunAtLineEnd::Ends, shape.stored);
}

// The n bytes of `from` with every bit flipped, into `to` (which may be
// `from` itself): 64 bytes a step in vector registers (SSE2 is there on
// every x86-64), then eight and one at a time.
inline void invertInto(uint8_t* to, const uint8_t* from, size_t n) {
    using Block = uint8_t __attribute__((vector_size(16)));
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        Block a, b, c, d;
        std::memcpy(&a, from + i, 16);
        std::memcpy(&b, from + i + 16, 16);
        std::memcpy(&c, from + i + 32, 16);
        std::memcpy(&d, from + i + 48, 16);
        a = ~a;
        b = ~b;
        c = ~c;
        d = ~d;
        std::memcpy(to + i, &a, 16);
        std::memcpy(to + i + 16, &b, 16);
        std::memcpy(to + i + 32, &c, 16);
        std::memcpy(to + i + 48, &d, 16);
    }
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, from + i, 8);
        w = ~w;
        std::memcpy(to + i, &w, 8);
    }
    for (; i < n; ++i) to[i] = uint8_t(~from[i]);
}

inline void invertBytes(uint8_t* p, size_t n) { invertInto(p, p, n); }

// Plane 0 of the next scan line: rowBuffer receives its bytes inverted, n
// their count; mono (when not null) the codes of plane 0, a run that crosses
// the end of plane 0 cut to what the plane still lacks. A run that crosses
// it counts on into plane 1. With a bytesperline of 0 or less nothing is
// read and n is 0. False when the picture ended before plane 0 was whole.
// With `slack` the buffer has rowBufferSize bytes, the decoder's slack too.
// Without `invert` the bytes stay as decoded (for sendInvertedRow).
template <class Mono = pcsys::PcxNoCopy>
bool decodePlaneZero(const RowShape& shape, pcsys::PcxLineDecoder& decoder, pcsys::BufferedReader& in,
                     uint8_t* rowBuffer, int32_t& n, Mono* mono = nullptr, bool slack = false, bool invert = true) {
    n = 0;
    if (shape.planeBytes <= 0) return true;
    decoder.startLine(rowBuffer, size_t(shape.planeBytes), slack);
    if (!(mono ? decoder.readKeptPart(in, *mono) : decoder.readKeptPart(in))) return false;
    n = shape.planeBytes;
    if (invert) invertBytes(rowBuffer, size_t(n));
    return true;
}

// The rest of the scan line after plane 0, read and dropped. False when the
// picture ended first.
inline bool skipOtherPlanes(pcsys::PcxLineDecoder& decoder, pcsys::BufferedReader& in) { return decoder.readLine(in); }

// The head of a PCL raster row of n bytes: ESC "*b0m", n, "W"; its length.
inline size_t rowHead(int32_t n, char (&head)[24]) {
    const char prefix[] = "\x1B*b0m";
    std::memcpy(head, prefix, 5);
    size_t len = 5;
    char digits[12];
    int d = 0;
    uint32_t v = uint32_t(n);
    do {
        digits[d++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (d > 0) head[len++] = digits[--d];
    head[len++] = 'W';
    return len;
}

// One PCL raster row: its head, then the n bytes.
template <class Sink>
void sendRow(Sink& out, const uint8_t* rowBuffer, int32_t n) {
    char head[24];
    out.put(reinterpret_cast<const uint8_t*>(head), rowHead(n, head));
    out.put(rowBuffer, size_t(n));
}

// The same row from the bytes as decoded, inverted as they are copied out
// (one pass over them, not two): the sink's putInverted.
template <class Sink>
void sendInvertedRow(Sink& out, const uint8_t* decoded, int32_t n) {
    char head[24];
    out.put(reinterpret_cast<const uint8_t*>(head), rowHead(n, head));
    out.putInverted(decoded, size_t(n));
}

// A sink into memory, for the tests and the fuzz target.
struct VectorSink {
    std::vector<uint8_t> bytes;
    void put(uint8_t b) { bytes.push_back(b); }
    void put(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
};

// The whole conversion of a picture in memory, as the program does it on
// files: the printer stream, the one-plane picture (when mono) and whether
// the picture held every row.
struct Conversion {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> mono;
    bool complete = true;
    size_t bytesRead = 0;
};

inline Conversion convertInMemory(const uint8_t* file, size_t size, int16_t leftMargin, bool toPrinter, bool mono) {
    Conversion c;
    if (size < pcsys::kPcxHeaderSize) {
        c.complete = false;
        return c;
    }
    pcsys::PcxHeader h = pcsys::parsePcxHeader(file);
    VectorSink stream, monoSink;
    if (mono) {
        pcsys::PcxHeader one = h;
        one.colorplanes = 1;
        auto bytes = pcsys::formatPcxHeader(one);
        monoSink.put(bytes.data(), bytes.size());
    }
    std::string start = streamStart(leftMargin, toPrinter);
    stream.put(reinterpret_cast<const uint8_t*>(start.data()), start.size());
    pcsys::BufferedReader in(std::span(file + pcsys::kPcxHeaderSize, size - pcsys::kPcxHeaderSize));
    RowShape shape = rowShape(h);
    pcsys::PcxLineDecoder decoder = scanLineDecoder(shape);
    std::vector<uint8_t> rowBuffer(rowBufferSize(h));
    for (int32_t y = h.ymin; y <= h.ymax; ++y) {
        int32_t n = 0;
        bool planeZero = decodePlaneZero(shape, decoder, in, rowBuffer.data(), n, mono ? &monoSink : nullptr, true);
        // The row goes out once plane 0 is whole, before the other planes are read.
        if (planeZero) sendRow(stream, rowBuffer.data(), n);
        if (!planeZero || !skipOtherPlanes(decoder, in)) {
            c.complete = false;
            break;
        }
    }
    if (c.complete) stream.put(reinterpret_cast<const uint8_t*>(kStreamEnd), 4);
    c.stream = std::move(stream.bytes);
    c.mono = std::move(monoSink.bytes);
    c.bytesRead = pcsys::kPcxHeaderSize + size_t(in.consumed());
    return c;
}

}  // namespace pcxprint
