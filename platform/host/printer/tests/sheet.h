// A printed sheet as the tests see it, whichever way it was made: the
// printer's page bitmap, a PNG page read back with libpng, or a PDF page
// rendered by poppler's pdftoppm at 300 dpi. And the check that a sheet
// shows raster rows dot for dot at a place and nothing else.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/printer/page.h"

namespace pcbox::printer::test {

struct Sheet {
    int width = 0, height = 0;
    std::vector<uint8_t> ink;  // one byte a dot, 1 = ink
    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && ink[size_t(y) * size_t(width) + size_t(x)];
    }
};

inline Sheet sheetOf(const PageBitmap& page) {
    Sheet s{page.width(), page.height(), std::vector<uint8_t>(size_t(page.width()) * size_t(page.height()))};
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) s.ink[size_t(y) * size_t(s.width) + size_t(x)] = page.ink(x, y);
    return s;
}

// A 1-bit grey PNG page: black is ink. Also says its bit depth and resolution.
struct PngPage {
    Sheet sheet;
    int bitDepth = 0, colorType = -1;
    png_uint_32 xPerMetre = 0, yPerMetre = 0;
};

inline bool readPngPage(const std::filesystem::path& path, PngPage& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    out.sheet.width = int(png_get_image_width(png, info));
    out.sheet.height = int(png_get_image_height(png, info));
    out.bitDepth = png_get_bit_depth(png, info);
    out.colorType = png_get_color_type(png, info);
    int unit = 0;
    png_get_pHYs(png, info, &out.xPerMetre, &out.yPerMetre, &unit);
    png_set_packing(png);  // one byte a dot, 0 or 1
    png_read_update_info(png, info);
    std::vector<uint8_t> row(png_get_rowbytes(png, info));
    out.sheet.ink.assign(size_t(out.sheet.width) * size_t(out.sheet.height), 0);
    for (int y = 0; y < out.sheet.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < out.sheet.width; ++x)
            out.sheet.ink[size_t(y) * size_t(out.sheet.width) + size_t(x)] = row[size_t(x)] == 0;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

inline bool havePdftoppm() { return std::system("command -v pdftoppm >/dev/null 2>&1") == 0; }

// Page number (from 1) of a PDF as pdftoppm renders it at 300 dpi in black
// and white; false when it could not.
inline bool renderPdfPage(const std::filesystem::path& pdf, int number, Sheet& out) {
    std::string n = std::to_string(number);
    std::string command = "pdftoppm -r 300 -mono -f " + n + " -l " + n + " '" + pdf.string() + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    std::vector<uint8_t> all;
    uint8_t buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) all.insert(all.end(), buf, buf + got);
    if (pclose(p) != 0) return false;
    int w = 0, h = 0, used = 0;
    if (std::sscanf(reinterpret_cast<const char*>(all.data()), "P4 %d %d%n", &w, &h, &used) != 2 || w <= 0 || h <= 0)
        return false;
    size_t at = size_t(used) + 1, rowBytes = size_t(w + 7) / 8;
    if (all.size() < at + rowBytes * size_t(h)) return false;
    out.width = w;
    out.height = h;
    out.ink.assign(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.ink[size_t(y) * size_t(w) + size_t(x)] =
                (all[at + size_t(y) * rowBytes + size_t(x / 8)] >> (7 - x % 8)) & 1;
    return true;
}

// Raster rows of PCL bytes (set bits are ink, leftmost dot in the high bit),
// each dot scale x scale device dots, their top left at (left, top).
struct RasterPlacement {
    const std::vector<std::vector<uint8_t>>* rows = nullptr;
    int left = 0, top = 0, scale = 1;
};

// "" when the sheet shows the rows there, cut to the clip, and no ink
// anywhere else; otherwise where it first differs.
inline std::string compareSheet(const Sheet& sheet, const RasterPlacement& p, const PageBitmap::Clip& clip) {
    size_t mismatches = 0;
    std::string first;
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x) {
            bool want = false;
            if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom && x >= p.left && y >= p.top) {
                size_t r = size_t((y - p.top) / p.scale), c = size_t((x - p.left) / p.scale);
                if (r < p.rows->size() && c / 8 < (*p.rows)[r].size()) want = ((*p.rows)[r][c / 8] >> (7 - c % 8)) & 1;
            }
            if (sheet.at(x, y) != want && mismatches++ == 0)
                first = "dot (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                        (want ? "white, wants ink" : "ink, wants white");
        }
    if (!mismatches) return "";
    return first + "; " + std::to_string(mismatches) + " dots differ";
}

}  // namespace pcbox::printer::test
