// The EGA's colour model, as programs and the platform both need it: palette
// register values and the colours they give.
#pragma once

#include <array>
#include <cstdint>

namespace pcsys {

// The 16 palette register values the text modes and the 640x350 mode start with.
inline constexpr std::array<uint8_t, 16> kDefaultPaletteRegisters = {0,  1,  2,  3,  4,  5,  20, 7,
                                                                     56, 57, 58, 59, 60, 61, 62, 63};

// A palette register value as 0xRRGGBB: bits 0-2 are blue, green and red at
// 170 (two thirds), bits 3-5 the same colours at 85 (one third).
constexpr uint32_t paletteRegisterRgb(uint8_t value) {
    auto level = [value](int primary, int secondary) {
        return uint32_t(((value >> primary) & 1) * 170 + ((value >> secondary) & 1) * 85);
    };
    return (level(2, 5) << 16) | (level(1, 4) << 8) | level(0, 3);
}

}  // namespace pcsys
