#include "platform/host/web/web_printer.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/host/printer/glyph_cell.h"
#include "platform/host/printer/laserjet.h"

// A glyph cell drawn by the browser: 1 where the character's coverage is at
// least half, rows of `stride` bytes, the leftmost dot in the lowest bit.
// The JavaScript in these blocks is not C++: clang-format would break its operators.
// clang-format off
EM_JS(int, pcbox_page_draw_glyph, (int character, uint8_t* cell, int width, int height, int originX, int originY,
                                   double fontDots),
      { return Module.pcbox.drawGlyph(character, cell, width, height, originX, originY, fontDots); });

EM_JS(void, pcbox_page_printed_page, (const uint8_t* bits, int width, int height, int stride), {
    Module.pcbox.printedPage(HEAPU8.slice(bits, bits + height * stride), width, height, stride);
});

EM_JS(void, pcbox_page_printed_job, (int job), { Module.pcbox.printedJob(job); });
// clang-format on

namespace pcbox::web {

namespace {

using namespace pcbox::printer;

class BrowserGlyphs : public CellGlyphs {
    std::unique_ptr<Glyph> draw(char32_t c) override {
        constexpr int stride = kGlyphCellWidth / 8;
        std::vector<uint8_t> cell(size_t(stride) * kGlyphCellHeight);
        if (!pcbox_page_draw_glyph(int(c), cell.data(), kGlyphCellWidth, kGlyphCellHeight, kGlyphOriginX, kGlyphOriginY,
                                   kGlyphFontDots))
            return nullptr;
        return glyphOfCell(cell.data(), stride);
    }
};

class PageToBrowser : public PageOutput {
    bool page(const PageBitmap& page, std::string&) override {
        pcbox_page_printed_page(page.data(), page.width(), page.height(), page.stride());
        return true;
    }
};

}  // namespace

// The pages of a printer file whose jobs end at the given offsets (ascending; the
// file's end ends the last one), through one printer, as the native run feeds it.
extern "C" EMSCRIPTEN_KEEPALIVE int pcbox_print_pages(const char* path, int a4, const double* jobEnds, int jobs) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return -1;
    BrowserGlyphs glyphs;
    PageToBrowser output;
    LaserJet printer(a4 ? Paper::A4 : Paper::Letter, glyphs, output);
    std::vector<uint8_t> buffer(65536);
    double at = 0;
    for (int job = 0;; ++job) {
        const double end = job < jobs ? jobEnds[job] : -1;
        for (;;) {
            size_t want = buffer.size();
            if (end >= 0) want = end > at ? size_t(std::min(double(want), end - at)) : 0;
            const size_t n = want ? std::fread(buffer.data(), 1, want, file) : 0;
            if (n == 0) break;
            printer.feed(buffer.data(), n);
            at += double(n);
        }
        printer.endJob();
        pcbox_page_printed_job(job);
        if (end < 0 || std::feof(file)) break;
    }
    std::fclose(file);
    return printer.pagesPrinted();
}

}  // namespace pcbox::web
