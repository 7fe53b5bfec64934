// The row loop of pcxprint: plane 0 of each scan line decoded, inverted for
// the printer and copied code by code into the one-plane picture; the other
// planes skipped. Templates over a byte source and byte sinks, so that the
// program (DOS files through buffers), the tests and the fuzz target share it.
//
// Source: int next() gives the next byte, or -1 when there is none.
// Sink:   void put(uint8_t) and void put(const uint8_t*, size_t).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/pcx.h"

namespace pcxprint {

inline constexpr uint8_t kEsc = 0x1B;

// What one scan line holds, in 32-bit arithmetic: the plane count times a
// bytesperline of up to 32767 no longer fits 16 bits, and a wrapped product
// would start the next row inside this one.
struct RowShape {
    int32_t planeBytes = 0;  // bytesperline; 0 or less: nothing is read
    int32_t lineBytes = 0;   // colorplanes x bytesperline
};

inline RowShape rowShape(const pcsys::PcxHeader& h) {
    return RowShape{h.bytesperline, int32_t(h.colorplanes) * int32_t(h.bytesperline)};
}

// The row buffer holds one plane line; bytesperline is at most 32767.
inline size_t rowBufferSize(const pcsys::PcxHeader& h) { return h.bytesperline > 0 ? size_t(h.bytesperline) : 0; }

// Margin spaces, then the resolution and the raster start.
inline std::string streamStart(int16_t leftMargin, bool toPrinter) {
    std::string s;
    if (leftMargin > 0) s.assign(size_t(leftMargin), ' ');
    s += "\x1B*t300R";
    s += (toPrinter && leftMargin == 0) ? "\x1B*r0A" : "\x1B*r1A";
    return s;
}

inline constexpr char kStreamEnd[] = "\x1B*rB";

struct NoSink {
    void put(uint8_t) {}
    void put(const uint8_t*, size_t) {}
};

// Decodes one scan line: rowBuffer receives the inverted plane-0 bytes, n
// their count; mono (when not null) the codes of plane 0, a run that crosses
// the end of plane 0 cut to what the plane still lacks. False when the
// source ran out before the scan line was complete.
template <class Source, class Mono>
bool decodeRow(const RowShape& shape, Source& in, uint8_t* rowBuffer, int32_t& n, Mono* mono) {
    int32_t count = 0;
    n = 0;
    while (count < shape.planeBytes) {
        int b = in.next();
        if (b < 0) return false;
        if (pcsys::isPcxCountByte(uint8_t(b))) {
            int32_t length = b & 0x3F;
            int32_t before = count;
            count += length;
            if (count > shape.planeBytes) {
                length = shape.planeBytes - before;
                b = 0xC0 | length;
            }
            if (mono) mono->put(uint8_t(b));
            int v = in.next();
            if (v < 0) return false;
            if (mono) mono->put(uint8_t(v));
            if (length > 0) {
                std::memset(rowBuffer + n, uint8_t(~v), size_t(length));
                n += length;
            }
        } else {
            if (mono) mono->put(uint8_t(b));
            rowBuffer[n++] = uint8_t(~b);
            ++count;
        }
    }
    while (count < shape.lineBytes) {
        int b = in.next();
        if (b < 0) return false;
        if (pcsys::isPcxCountByte(uint8_t(b))) {
            int v = in.next();
            if (v < 0) return false;
            pcsys::PcxCode code = pcsys::decodePcxCode(uint8_t(b), uint8_t(v));
            count += code.count;
            // A run past the end of the scan line ends it there.
            if (count > shape.lineBytes) count = shape.lineBytes;
        } else {
            ++count;
        }
    }
    return true;
}

// One PCL raster row: ESC "*b0m", n, "W", then the n bytes.
template <class Sink>
void sendRow(Sink& out, const uint8_t* rowBuffer, int32_t n) {
    char head[24];
    size_t len = 0;
    const char prefix[] = "\x1B*b0m";
    std::memcpy(head, prefix, 5);
    len = 5;
    char digits[12];
    int d = 0;
    uint32_t v = uint32_t(n);
    do {
        digits[d++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (d > 0) head[len++] = digits[--d];
    head[len++] = 'W';
    out.put(reinterpret_cast<const uint8_t*>(head), len);
    out.put(rowBuffer, size_t(n));
}

// A sink into memory, for the tests and the fuzz target.
struct VectorSink {
    std::vector<uint8_t> bytes;
    void put(uint8_t b) { bytes.push_back(b); }
    void put(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
};

struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    int next() { return pos < size ? data[pos++] : -1; }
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

inline Conversion convertInMemory(const uint8_t* file, size_t size, int16_t leftMargin, bool toPrinter,
                                  bool mono) {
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
    MemorySource in{file + pcsys::kPcxHeaderSize, size - pcsys::kPcxHeaderSize};
    RowShape shape = rowShape(h);
    std::vector<uint8_t> rowBuffer(rowBufferSize(h));
    for (int32_t y = h.ymin; y <= h.ymax; ++y) {
        int32_t n = 0;
        if (!decodeRow(shape, in, rowBuffer.data(), n, mono ? &monoSink : nullptr)) {
            c.complete = false;
            break;
        }
        sendRow(stream, rowBuffer.data(), n);
    }
    if (c.complete) stream.put(reinterpret_cast<const uint8_t*>(kStreamEnd), 4);
    c.stream = std::move(stream.bytes);
    c.mono = std::move(monoSink.bytes);
    c.bytesRead = pcsys::kPcxHeaderSize + in.pos;
    return c;
}

}  // namespace pcxprint
