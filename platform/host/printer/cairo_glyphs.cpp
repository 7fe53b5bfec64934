#include "platform/host/printer/cairo_glyphs.h"

#include <cstdint>
#include <string>

#include "platform/host/printer/cairo_library.h"

#include "platform/text/cp437.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PCBOX_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PCBOX_LEAK_CHECKED 1
#endif

#ifdef PCBOX_LEAK_CHECKED
// fontconfig keeps parts of its configuration, unreachable, until the
// process ends; the leak check is not to count them against us.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace pcbox::printer {

std::unique_ptr<Glyph> CairoGlyphs::draw(char32_t c) {
    const CairoLibrary* cairoFunctions = cairoLibrary();
    if (!cairoFunctions) {
        // The printer is not opened without cairo; a glyph asked for anyway is blank.
        static const uint8_t blank[kGlyphCellHeight * ((kGlyphCellWidth + 31) / 32 * 4)] = {};
        return glyphOfCell(blank, (kGlyphCellWidth + 31) / 32 * 4);
    }
    const CairoLibrary& cairo = *cairoFunctions;
    cairo_surface_t* surface = cairo.image_surface_create(CAIRO_FORMAT_A1, kGlyphCellWidth, kGlyphCellHeight);
    cairo_t* cr = cairo.create(surface);
    cairo.select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo.set_font_size(cr, kGlyphFontDots);
    cairo.move_to(cr, kGlyphOriginX, kGlyphOriginY);
    std::string text;
    appendUtf8(text, c);
    cairo.show_text(cr, text.c_str());
    cairo.destroy(cr);
    cairo.surface_flush(surface);

    std::unique_ptr<Glyph> glyph =
        glyphOfCell(cairo.image_surface_get_data(surface), cairo.image_surface_get_stride(surface));
    cairo.surface_destroy(surface);
    return glyph;
}

}  // namespace pcbox::printer
