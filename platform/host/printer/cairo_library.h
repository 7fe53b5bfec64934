// cairo (and through it fontconfig, freetype and pixman) is loaded when the
// virtual printer first gets a byte, so that runs that print nowhere, or to a
// file, a device or a command, neither need the libraries nor pay for loading them.
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>

#include <string>

namespace pcbox::printer {

// clang-format off
#define PCBOX_CAIRO_FUNCTIONS(X)                                                                  \
    X(create) X(destroy) X(status_to_string) X(scale) X(set_source_rgb) X(mask) X(move_to)        \
    X(select_font_face) X(set_font_size) X(show_text)                                             \
    X(surface_status) X(surface_flush) X(surface_finish) X(surface_destroy) X(surface_show_page)  \
    X(image_surface_create) X(image_surface_create_for_data) X(image_surface_get_data)            \
    X(image_surface_get_stride) X(pattern_create_for_surface) X(pattern_set_filter)               \
    X(pattern_destroy) X(pdf_surface_create_for_stream) X(pdf_surface_set_metadata)
// clang-format on

// The cairo functions the virtual printer uses, by name without the cairo_ prefix.
struct CairoLibrary {
#define PCBOX_CAIRO_POINTER(name) decltype(&::cairo_##name) name = nullptr;
    PCBOX_CAIRO_FUNCTIONS(PCBOX_CAIRO_POINTER)
#undef PCBOX_CAIRO_POINTER
};

// The library, loaded at the first call; nullptr when cairo cannot be loaded.
const CairoLibrary* cairoLibrary();

// The library, or false with the reason in `error`.
bool needCairo(std::string& error);

}  // namespace pcbox::printer
