// A PNG file's pixels as 0xRRGGBB, row by row, for tests that compare
// pictures (dumps, screenshots) pixel for pixel; empty when it cannot be read.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace pcbox::test {

struct PngSize {
    uint32_t width = 0, height = 0;
    bool operator==(const PngSize&) const = default;
};

// A PNG file's size; nullopt when it cannot be read as one.
inline std::optional<PngSize> readPngSize(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    PngSize size{image.width, image.height};
    png_image_free(&image);
    return size;
}

inline std::vector<uint32_t> readPngRgb(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    std::vector<uint32_t> out(size_t(image.width) * image.height);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
    return out;
}

}  // namespace pcbox::test
