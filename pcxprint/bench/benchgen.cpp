// pcxprint_benchgen FILE WIDTH HEIGHT PLANES [busy|drawing|mixed|page]: a
// PCX picture of that size, written row by row (never whole in memory). busy
// (the default): a pattern that gives both runs and literal bytes; drawing:
// rings and bars with large plain areas, as a line drawing has; mixed: runs of
// 1, 3, 20 and 63 bytes in random order, each of a random value, the mix that
// keeps a decoder's branches guessing; page: a document page, lines of text
// (words of glyphs, white between them) on white, with margins.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/pcx.h"

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: pcxprint_benchgen FILE WIDTH HEIGHT PLANES [busy|drawing|mixed|page]\n");
        return 2;
    }
    const std::string kind = argc == 6 ? argv[5] : "busy";
    if (kind != "busy" && kind != "drawing" && kind != "mixed" && kind != "page") {
        std::fprintf(stderr, "pcxprint_benchgen: unknown kind %s\n", kind.c_str());
        return 2;
    }
    const bool drawing = kind == "drawing", mixed = kind == "mixed", page = kind == "page";
    int width = std::atoi(argv[2]), height = std::atoi(argv[3]), planes = std::atoi(argv[4]);
    int bpl = (width + 7) / 8;
    bpl += bpl & 1;
    if (width < 1 || height < 1 || height > 32768 || bpl > 32767 || planes < 1 || planes > 4) {
        std::fprintf(stderr, "pcxprint_benchgen: size out of range\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    pcsys::PcxHeader h;
    h.manufacturer = 10;
    h.version = 5;
    h.encoding = 1;
    h.bitsperpixel = 1;
    h.xmax = int16_t(width - 1);
    h.ymax = int16_t(height - 1);
    h.hres = int16_t(width > 32767 ? 32767 : width);
    h.vres = int16_t(height > 32767 ? 32767 : height);
    h.colorplanes = uint8_t(planes);
    h.bytesperline = int16_t(bpl);
    for (int i = 3; i < 48; ++i) h.palette[i] = uint8_t(i * 5);
    auto head = pcsys::formatPcxHeader(h);
    std::fwrite(head.data(), 1, head.size(), f);
    std::vector<uint8_t> line(static_cast<size_t>(bpl)), codes(2 * static_cast<size_t>(bpl));
    uint32_t seed = 1;
    for (int y = 0; y < height; ++y) {
        for (int p = 0; p < planes; ++p) {
            for (int k = 0; k < bpl && drawing; ++k) {
                // Rings two dots thick every 40 dots around the middle, and a bar across.
                uint8_t b = 0xFF;
                for (int bit = 0; bit < 8; ++bit) {
                    int64_t dx = k * 8 + bit - width / 2, dy = y - height / 2;
                    int64_t r2 = dx * dx + dy * dy;
                    bool ink = (r2 / 40) % 40 < 2 || (y / 100 == 3 && p == 0);
                    if (ink) b = uint8_t(b & ~(0x80 >> bit));
                }
                line[size_t(k)] = b;
            }
            for (int k = 0; k < bpl && mixed;) {
                static constexpr int kRuns[4] = {1, 3, 20, 63};
                seed = seed * 1664525u + 1013904223u;
                const int length = kRuns[seed >> 30];
                const uint8_t value = uint8_t(seed >> 12);
                for (int i = 0; i < length && k < bpl; ++i) line[size_t(k++)] = value;
            }
            for (int k = 0; k < bpl && page; ++k) {
                // Lines of text 25 rows high every 40 rows; cells of six glyph
                // bytes and two white ones; a word of two to nine cells, then
                // a blank cell; white margins of a tenth each side.
                const int lineRow = y % 40, cell = k / 8, inCell = k % 8;
                uint8_t b = 0xFF;
                if (lineRow < 25 && k >= bpl / 10 && k < bpl - bpl / 10 && inCell < 6) {
                    uint32_t h = uint32_t(cell) * 0x9E3779B1u ^ uint32_t(y / 40) * 0x85EBCA77u;
                    h ^= h >> 15;
                    const bool blank = h % 6 == 0;
                    uint32_t g = (h ^ uint32_t(lineRow) * 0xC2B2AE3Du ^ uint32_t(inCell) * 0x27D4EB2Fu) * 0x2C1B3C6Du;
                    g ^= g >> 13;
                    if (!blank) b = uint8_t(g >> 8) | uint8_t(g >> 16);  // mostly white, some ink
                }
                line[size_t(k)] = b;
            }
            for (int k = 0; k < bpl && !drawing && !mixed && !page; ++k) {
                // Stripes of solid bytes with noisy stretches between them.
                int band = (k + y / 8 + p * 3) % 24;
                if (band < 12) {
                    line[size_t(k)] = band < 6 ? 0x00 : 0xFF;
                } else {
                    seed = seed * 1664525u + 1013904223u;
                    line[size_t(k)] = uint8_t(seed >> 24);
                }
            }
            size_t n = pcsys::encodePcxLine(line.data(), line.size(), codes.data());
            std::fwrite(codes.data(), 1, n, f);
        }
    }
    if (std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
