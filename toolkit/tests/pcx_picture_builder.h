// Builds coded PCX pictures in memory for the toolkit's tests, from a
// function that gives each pixel's value.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/pcx.h"

namespace pctoolkit::test {

struct PictureLayout {
    int width = 16;
    int height = 8;
    int planes = 4;
    int bitsPerPixel = 1;
    int version = 5;
    int xmin = 0;
    int ymin = 0;
    int extraLineBytes = 0;   // padding beyond the width (kept even)
    bool vgaPalette = false;  // the 769-byte trailer of 8-bit pictures
    std::function<uint8_t(int, int)> pixel = [](int x, int y) { return uint8_t((x + y) & 15); };
    std::function<void(uint8_t*)> trailerPalette;  // fills 768 bytes; default: entry v = (v, v, v)
    uint8_t headerPalette[48] = {};
};

inline pcsys::PcxHeader headerFor(const PictureLayout& s) {
    pcsys::PcxHeader h;
    h.manufacturer = 10;
    h.version = uint8_t(s.version);
    h.encoding = 1;
    h.bitsperpixel = uint8_t(s.bitsPerPixel);
    h.xmin = int16_t(s.xmin);
    h.ymin = int16_t(s.ymin);
    h.xmax = int16_t(s.xmin + s.width - 1);
    h.ymax = int16_t(s.ymin + s.height - 1);
    h.hres = 640;
    h.vres = 350;
    for (int i = 0; i < 48; ++i) h.palette[i] = s.headerPalette[i];
    h.colorplanes = uint8_t(s.planes);
    int bytes = (s.width * s.bitsPerPixel + 7) / 8 + s.extraLineBytes;
    h.bytesperline = int16_t((bytes + 1) & ~1);
    return h;
}

// The picture's bytes: header, codes of every plane line, and the trailer.
inline std::vector<uint8_t> buildPcx(const PictureLayout& s) {
    pcsys::PcxHeader h = headerFor(s);
    std::vector<uint8_t> out(pcsys::kPcxHeaderSize);
    pcsys::formatPcxHeader(h, out.data());
    std::vector<uint8_t> line(size_t(h.bytesperline));
    for (int y = 0; y < s.height; ++y)
        for (int p = 0; p < s.planes; ++p) {
            std::fill(line.begin(), line.end(), uint8_t(0));
            for (int x = 0; x < s.width; ++x) {
                uint8_t v = s.pixel(x, y);
                if (s.bitsPerPixel == 8) {
                    line[size_t(x)] = v;
                } else if (s.bitsPerPixel == 2) {
                    line[size_t(x / 4)] |= uint8_t((v & 3) << (6 - 2 * (x % 4)));
                } else if ((v >> p) & 1) {
                    line[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
                }
            }
            pcsys::encodePcxLine(line, out);
        }
    if (s.vgaPalette) {
        out.push_back(12);
        size_t at = out.size();
        out.resize(at + 768);
        if (s.trailerPalette) {
            s.trailerPalette(out.data() + at);
        } else {
            for (int v = 0; v < 256; ++v)
                for (int c = 0; c < 3; ++c) out[at + size_t(3 * v + c)] = uint8_t(v);
        }
    }
    return out;
}

}  // namespace pctoolkit::test
