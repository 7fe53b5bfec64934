// Paints characters into the 640x350 16-colour screen in the BIOS graphics
// font, background and foreground of every cell, through EGA write mode 2.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/pcservices.h"

namespace tambrix {

inline constexpr int kScreenPixelRows = 350;
inline constexpr int kBytesPerPixelRow = 80;

// row: pixel row of the top of the cells; column: text column 1..80 of the
// first character; text: character codes; colours: background << 8 | foreground.
// Leaves Bit Mask FFh, Mode 0, Data Rotate 0 and Color Don't Care 0Fh.
void paintTextEga(pcsys::PcServices& pc, uint16_t row, uint16_t column, std::string_view text, uint16_t colours);

}  // namespace tambrix
