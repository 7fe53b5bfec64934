// libpng (and zlib under it) is loaded when the first PNG is written — a
// dump, a page of the png: printer, a kitty picture — so that the runs that
// write none neither load it nor pay for loading it.
#pragma once

#include <png.h>

namespace pcbox {

// clang-format off
#define PCBOX_PNG_FUNCTIONS(X)                                                                      \
    X(create_write_struct) X(create_info_struct) X(destroy_write_struct) X(set_longjmp_fn)          \
    X(longjmp) X(error) X(get_error_ptr) X(get_io_ptr) X(init_io) X(set_write_fn) X(set_IHDR)       \
    X(set_PLTE) X(set_pHYs) X(set_filter) X(set_compression_level) X(set_compression_strategy)      \
    X(set_invert_mono) X(set_packswap) X(write_info) X(write_row) X(write_end)                      \
    X(image_write_to_memory)
// clang-format on

// The libpng functions used, by name without the png_ prefix.
struct PngLibrary {
#define PCBOX_PNG_POINTER(name) decltype(&::png_##name) name = nullptr;
    PCBOX_PNG_FUNCTIONS(PCBOX_PNG_POINTER)
#undef PCBOX_PNG_POINTER
};

// The library, loaded at the first call; nullptr when libpng cannot be loaded.
const PngLibrary* pngLibrary();

// Why it could not be loaded ("" when it was).
const char* pngLibraryProblem();

}  // namespace pcbox
