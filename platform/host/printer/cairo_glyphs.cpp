#include "platform/host/printer/cairo_glyphs.h"

#include <cairo.h>

#include <string>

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
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A1, kGlyphCellWidth, kGlyphCellHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kGlyphFontDots);
    cairo_move_to(cr, kGlyphOriginX, kGlyphOriginY);
    std::string text;
    appendUtf8(text, c);
    cairo_show_text(cr, text.c_str());
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    std::unique_ptr<Glyph> glyph =
        glyphOfCell(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface));
    cairo_surface_destroy(surface);
    return glyph;
}

}  // namespace pcbox::printer
