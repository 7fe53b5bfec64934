// A picture with its rows stored uncompressed (encoding 0), as GraphicsMagick
// writes it: `gm convert IN.PBM -monochrome -compress none STORED.PCX`, 24 by 4
// pixels, one plane, 3 bytes a row, then its 769-byte palette trailer. Many
// of its bytes are 0C0h or more, which the run code would take as counts.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace pcsys::test {

inline std::vector<uint8_t> storedPicture() {
    const char* source = std::getenv("PCBOX_SOURCE_DIR");
    std::ifstream in(std::filesystem::path(source ? source : ".") / "common" / "tests" / "data" / "STORED.PCX",
                     std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Its rows as stored: a set bit is a lit (white) pixel.
inline constexpr std::array<std::array<uint8_t, 3>, 4> kStoredRows = {{
    {0xC3, 0x5A, 0xFF},
    {0xE7, 0x81, 0x0F},
    {0x00, 0xFF, 0xC0},
    {0xAA, 0x55, 0xF0},
}};

}  // namespace pcsys::test
