// libsixel is loaded when the first sixel picture is drawn, so that headless,
// window and text-only runs neither need the library nor pay for loading it.
#pragma once

#include <sixel.h>

namespace pcbox {

#define PCBOX_SIXEL_FUNCTIONS(X) \
    X(output_new)                \
    X(output_unref)              \
    X(output_set_palette_type) X(dither_new) X(dither_unref) X(dither_set_palette) X(dither_set_pixelformat) X(encode)

// The libsixel functions the terminal uses, by name without the sixel_ prefix.
struct SixelLibrary {
#define PCBOX_SIXEL_POINTER(name) decltype(&::sixel_##name) name = nullptr;
    PCBOX_SIXEL_FUNCTIONS(PCBOX_SIXEL_POINTER)
#undef PCBOX_SIXEL_POINTER
};

// The library, loaded at the first call; nullptr when libsixel cannot be loaded.
const SixelLibrary* sixelLibrary();

}  // namespace pcbox
