#include "platform/host/dump.h"

#ifdef PCBOX_HAVE_PNG
#include <zlib.h>

#include <csetjmp>

#include "platform/host/png_library.h"
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/host/screen.h"
#include "platform/video/video.h"

namespace pcbox {

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};

bool writeText(const std::filesystem::path& path, const std::string& text, std::string& error) {
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
    if (!f) {
        error = "cannot create " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size() || std::fflush(f.get()) != 0) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    FILE* raw = f.release();
    if (std::fclose(raw) != 0) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

#ifdef PCBOX_HAVE_PNG
// The pixels as indexes into a colour map of 0xRRGGBB's bytes, in the order
// the colours first appear; the colour count, or 0 (nothing made) for more
// than 256 colours.
int paletteOf(const std::vector<uint32_t>& pixels, std::vector<uint8_t>& indexes, std::vector<uint8_t>& colourMap) {
    constexpr int kMost = 256;
    uint32_t colour[kMost];
    int count = 0;
    // A first guess by the top two bits of each component, which tells the
    // 64 EGA colours apart; checked, and searched for when wrong.
    int16_t guess[64];
    std::fill(std::begin(guess), std::end(guess), int16_t(-1));
    indexes.resize(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t c = pixels[i] & 0xFFFFFF;
        const int key = int(((c >> 18) & 0x30) | ((c >> 12) & 0x0C) | ((c >> 6) & 0x03));
        int k = guess[key];
        if (k < 0 || colour[k] != c) {
            k = 0;
            while (k < count && colour[k] != c) ++k;
            if (k == count) {
                if (count == kMost) return 0;
                colour[count++] = c;
            }
            guess[key] = int16_t(k);
        }
        indexes[i] = uint8_t(k);
    }
    colourMap.resize(size_t(count) * 3);
    for (int k = 0; k < count; ++k) {
        colourMap[size_t(k) * 3] = uint8_t(colour[k] >> 16);
        colourMap[size_t(k) * 3 + 1] = uint8_t(colour[k] >> 8);
        colourMap[size_t(k) * 3 + 2] = uint8_t(colour[k]);
    }
    return count;
}

// The rows of a PNG as they go into the file: colour-mapped (depth 4 or 8,
// `colours` entries of `palette`) or RGB (colours 0).
struct PngPicture {
    int width = 0, height = 0;
    int colours = 0;
    int depth = 8;
    std::vector<uint8_t> palette;  // RGB triples
    std::vector<uint8_t> rows;
    size_t rowBytes = 0;
};

struct PngError {
    char* text;
    size_t size;
};

[[noreturn]] void pngFailed(png_structp png, png_const_charp message) {
    const PngLibrary& lib = *pngLibrary();
    auto* e = static_cast<PngError*>(lib.get_error_ptr(png));
    std::snprintf(e->text, e->size, "%s", message);
    lib.longjmp(png, 1);
    std::abort();  // libpng's longjmp does not come back
}

void pngWarning(png_structp, png_const_charp) {}

// Whether fewer than a quarter of the rows' bytes repeat the byte before them.
bool fewRepeats(const PngPicture& picture) {
    const std::vector<uint8_t>& b = picture.rows;
    size_t repeats = 0;
    for (size_t i = 1; i < b.size(); ++i) repeats += b[i] == b[i - 1];
    return repeats * 4 < b.size();
}

// libpng reports errors by longjmp: nothing here has a destructor that the
// jump could skip. zlib at its fast level with run-length matching, rows
// unfiltered: the screen's flat areas are runs of one byte (a screen of
// noise is stored as it is).
bool encodePng(FILE* file, const PngPicture& picture, char* message, size_t messageSize) {
    const PngLibrary* found = pngLibrary();
    if (!found) {
        std::snprintf(message, messageSize, "%s", pngLibraryProblem());
        return false;
    }
    const PngLibrary& lib = *found;
    PngError error{message, messageSize};
    png_structp png = lib.create_write_struct(PNG_LIBPNG_VER_STRING, &error, pngFailed, pngWarning);
    if (!png) {
        std::snprintf(message, messageSize, "out of memory");
        return false;
    }
    png_infop info = lib.create_info_struct(png);
    if (!info || setjmp(*lib.set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        if (!info) std::snprintf(message, messageSize, "out of memory");
        lib.destroy_write_struct(&png, &info);
        return false;
    }
    lib.init_io(png, file);
    const bool mapped = picture.colours > 0;
    lib.set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), mapped ? picture.depth : 8,
                 mapped ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    if (mapped) {
        for (int k = 0; k < picture.colours; ++k)
            colours[k] = png_color{picture.palette[size_t(k) * 3], picture.palette[size_t(k) * 3 + 1],
                                   picture.palette[size_t(k) * 3 + 2]};
        lib.set_PLTE(png, info, colours, picture.colours);
    }
    lib.set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    if (fewRepeats(picture)) {
        // Noise (a screen of picture thumbnails): run-length matching would
        // find little and cost ten times the storing.
        lib.set_compression_level(png, 0);
    } else {
        lib.set_compression_level(png, 1);
        lib.set_compression_strategy(png, Z_RLE);
    }
    lib.write_info(png, info);
    for (int y = 0; y < picture.height; ++y) lib.write_row(png, picture.rows.data() + size_t(y) * picture.rowBytes);
    lib.write_end(png, nullptr);
    lib.destroy_write_struct(&png, &info);
    return true;
}
#endif

}  // namespace

#ifdef PCBOX_HAVE_PNG
namespace {

// The picture to `path`, through a side file, so that a failed dump never
// leaves half a PNG under its name.
bool writePngFile(const std::filesystem::path& path, const PngPicture& picture, std::string& error) {
    std::filesystem::path partial = path;
    partial += ".part";
    std::unique_ptr<FILE, FileCloser> file(std::fopen(partial.c_str(), "wb"));
    if (!file) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    char message[200] = "";
    bool written = encodePng(file.get(), picture, message, sizeof message);
    if (written && std::fflush(file.get()) != 0) {
        written = false;
        std::snprintf(message, sizeof message, "%s", std::strerror(errno));
    }
    if (std::fclose(file.release()) != 0 && written) {
        written = false;
        std::snprintf(message, sizeof message, "%s", std::strerror(errno));
    }
    if (!written) {
        error = "cannot write " + path.string() + ": " + message;
        std::error_code ec;
        std::filesystem::remove(partial, ec);
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(partial, path, ec);
    if (ec) {
        error = "cannot write " + path.string() + ": " + ec.message();
        std::filesystem::remove(partial, ec);
        return false;
    }
    return true;
}

// A graphics screen from its colour numbers, in one pass: each number gets
// the PNG colour index of its colour when that colour first appears (numbers
// that show the same colour share one), as paletteOf gives for the same
// pixels in RGB, and two pixels go into each byte.
void mapColourNumbers(const std::vector<uint8_t>& numbers, const uint32_t (&colours)[16], int width, int height,
                      PngPicture& picture) {
    int16_t index[16];
    std::fill(std::begin(index), std::end(index), int16_t(-1));
    picture.width = width;
    picture.height = height;
    picture.depth = 4;
    picture.rowBytes = (size_t(width) + 1) / 2;
    picture.rows.assign(picture.rowBytes * size_t(height), 0);
    picture.palette.clear();
    const auto indexOf = [&](uint8_t n) {
        if (index[n] < 0) [[unlikely]] {
            const uint32_t c = colours[n] & 0xFFFFFF;
            int k = 0;
            while (k < picture.colours && (picture.palette[size_t(k) * 3] != uint8_t(c >> 16) ||
                                           picture.palette[size_t(k) * 3 + 1] != uint8_t(c >> 8) ||
                                           picture.palette[size_t(k) * 3 + 2] != uint8_t(c)))
                ++k;
            if (k == picture.colours) {
                picture.palette.insert(picture.palette.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
                ++picture.colours;
            }
            index[n] = int16_t(k);
        }
        return uint8_t(index[n]);
    };
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = numbers.data() + size_t(y) * size_t(width);
        uint8_t* to = picture.rows.data() + size_t(y) * picture.rowBytes;
        int x = 0;
        for (; x + 1 < width; x += 2) {
            const uint8_t high = indexOf(from[x]);
            to[x / 2] = uint8_t(high << 4 | indexOf(from[x + 1]));
        }
        if (x < width) to[x / 2] = uint8_t(indexOf(from[x]) << 4);
    }
}

}  // namespace
#endif

bool writePng(const std::filesystem::path& path, const std::vector<uint32_t>& pixels, int width, int height,
              std::string& error) {
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height)) {
        error = "no picture to write to " + path.string();
        return false;
    }
#ifndef PCBOX_HAVE_PNG
    error = "cannot write " + path.string() + ": this build has no PNG writer";
    return false;
#else
    // A screen has at most 16 colours: written as a colour-mapped PNG (four
    // bits a pixel), a sixth of the bytes to compress; other pictures with up
    // to 256 colours get eight bits a pixel, the rest RGB. Readers asking for
    // RGB get the same pixels either way.
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    std::vector<uint8_t> indexes;
    picture.colours = paletteOf(pixels, indexes, picture.palette);
    if (picture.colours > 0) {
        picture.depth = picture.colours <= 16 ? 4 : 8;
        picture.rowBytes = picture.depth == 4 ? (size_t(width) + 1) / 2 : size_t(width);
        picture.rows.assign(picture.rowBytes * size_t(height), 0);
        for (int y = 0; y < height; ++y) {
            const uint8_t* from = indexes.data() + size_t(y) * size_t(width);
            uint8_t* to = picture.rows.data() + size_t(y) * picture.rowBytes;
            if (picture.depth == 8) {
                std::memcpy(to, from, size_t(width));
            } else {
                for (int x = 0; x < width; ++x) to[x / 2] = uint8_t(to[x / 2] | (from[x] << ((x & 1) ? 0 : 4)));
            }
        }
    } else {
        picture.rowBytes = size_t(width) * 3;
        picture.rows.resize(pixels.size() * 3);
        for (size_t i = 0; i < pixels.size(); ++i) {
            picture.rows[i * 3] = uint8_t(pixels[i] >> 16);
            picture.rows[i * 3 + 1] = uint8_t(pixels[i] >> 8);
            picture.rows[i * 3 + 2] = uint8_t(pixels[i]);
        }
    }
    return writePngFile(path, picture, error);
#endif
}

bool writeScreenDump(Machine& machine, const std::filesystem::path& directory, const std::string& name,
                     std::string& error) {
    TextScreen screen = readTextScreen(machine);
    if (!screen.graphics) {
        if (!writeText(directory / (name + ".txt"), cellsAsUtf8(screen.cells), error)) return false;
        if (!writeText(directory / (name + ".attr"), cellsAsAttributeHex(screen.cells), error)) return false;
    } else {
        // A text dump of an earlier screen must not pass for this one.
        std::error_code ec;
        std::filesystem::remove(directory / (name + ".txt"), ec);
        std::filesystem::remove(directory / (name + ".attr"), ec);
    }
#ifdef PCBOX_HAVE_PNG
    // A graphics screen goes from the planes to the PNG's rows in one pass,
    // without the RGB picture and the colour search over it.
    std::vector<uint8_t> numbers;
    uint32_t colours[16];
    if (screen.graphics && machine.video().renderColourNumbers(numbers, colours) &&
        numbers.size() == size_t(kScreenWidth) * kScreenHeight) {
        PngPicture picture;
        mapColourNumbers(numbers, colours, kScreenWidth, kScreenHeight, picture);
        return writePngFile(directory / (name + ".png"), picture, error);
    }
#endif
    return writePng(directory / (name + ".png"), screenPixels(machine), kScreenWidth, kScreenHeight, error);
}

}  // namespace pcbox
