// The picture encodings of the terminal: sixel through libsixel (loaded when
// first used), kitty's PNG through libpng. A build without them (the web
// page's) draws blocks, and so does sixel where libsixel is not installed.
#include "platform/host/terminal/terminal_graphics.h"

#ifdef PCBOX_HAVE_SIXEL
#include "platform/host/terminal/sixel_library.h"
#endif
#ifdef PCBOX_HAVE_PNG
#include "platform/host/png_library.h"
#endif

namespace pcbox {

bool terminalGraphicsBuilt(TerminalGraphics graphics) {
    switch (graphics) {
        case TerminalGraphics::Sixel:
#ifdef PCBOX_HAVE_SIXEL
            return sixelLibrary() != nullptr;
#else
            return false;
#endif
        case TerminalGraphics::Kitty:
#ifdef PCBOX_HAVE_PNG
            return pngLibrary() != nullptr;
#else
            return false;
#endif
        default: return true;
    }
}

std::string sixelImage(const IndexedPicture& picture) {
    std::string out;
#ifdef PCBOX_HAVE_SIXEL
    const SixelLibrary* sixel = sixelLibrary();
    if (!sixel) return out;
    // The screen's own colours as the palette: libsixel neither quantises nor dithers.
    sixel_output_t* output = nullptr;
    sixel_dither_t* dither = nullptr;
    auto append = [](char* data, int size, void* to) {
        static_cast<std::string*>(to)->append(data, size_t(size));
        return 0;
    };
    if (SIXEL_FAILED(sixel->output_new(&output, append, &out, nullptr))) return {};
    if (SIXEL_FAILED(sixel->dither_new(&dither, int(picture.palette.size()), nullptr))) {
        sixel->output_unref(output);
        return {};
    }
    std::vector<unsigned char> palette;
    palette.reserve(picture.palette.size() * 3);
    for (uint32_t c : picture.palette) {
        palette.push_back(static_cast<unsigned char>(c >> 16));
        palette.push_back(static_cast<unsigned char>(c >> 8));
        palette.push_back(static_cast<unsigned char>(c));
    }
    sixel->dither_set_palette(dither, palette.data());
    sixel->dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
    sixel->output_set_palette_type(output, SIXEL_PALETTETYPE_RGB);
    std::vector<unsigned char> pixels(picture.pixels.begin(), picture.pixels.end());
    if (SIXEL_FAILED(sixel->encode(pixels.data(), picture.width, picture.height, 8, dither, output))) out.clear();
    sixel->dither_unref(dither);
    sixel->output_unref(output);
#else
    (void)picture;
#endif
    return out;
}

std::string kittyImage(const IndexedPicture& picture, const std::string& control) {
    std::string out;
#ifdef PCBOX_HAVE_PNG
    const PngLibrary* lib = pngLibrary();
    if (!lib) return out;
    // A palette PNG: the EGA screen's 16 colours compress to a few kilobytes.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = png_uint_32(picture.palette.size());
    image.flags = PNG_IMAGE_FLAG_FAST;
    std::vector<uint8_t> colormap;
    for (uint32_t c : picture.palette) {
        colormap.push_back(uint8_t(c >> 16));
        colormap.push_back(uint8_t(c >> 8));
        colormap.push_back(uint8_t(c));
    }
    png_alloc_size_t size = 0;
    if (!lib->image_write_to_memory(&image, nullptr, &size, 0, picture.pixels.data(), png_int_32(picture.width),
                                    colormap.data()))
        return {};
    std::vector<uint8_t> png(size);
    if (!lib->image_write_to_memory(&image, png.data(), &size, 0, picture.pixels.data(), png_int_32(picture.width),
                                    colormap.data()))
        return {};
    png.resize(size);
    std::string data = base64(png);
    // At most 4096 bytes of base64 a chunk; the keys go with the first one only.
    constexpr size_t kChunk = 4096;
    for (size_t at = 0; at < data.size() || at == 0; at += kChunk) {
        bool more = at + kChunk < data.size();
        out += "\x1b_G";
        if (at == 0) out += "a=T,f=100," + control + ",";
        out += more ? "m=1;" : "m=0;";
        out.append(data, at, kChunk);
        out += "\x1b\\";
        if (data.empty()) break;
    }
#else
    (void)picture;
    (void)control;
#endif
    return out;
}

}  // namespace pcbox
