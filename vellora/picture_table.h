// The nine chosen pictures, filled by the slot choosers and read by the menu
// and the viewer. Each slot is only a text: the chooser's list line of a file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vellora {

inline constexpr int kSlotCount = 9;
inline constexpr int kSlotTextBytes = 25;

struct PictureSlot {
    char text[kSlotTextBytes] = {};  // zero-terminated, at most 24 characters
};

struct PictureTable {
    std::array<PictureSlot, kSlotCount> slots{};
    PictureSlot& slot(int k) { return slots[size_t(k - 1)]; }  // k = 1..9
    const PictureSlot& slot(int k) const { return slots[size_t(k - 1)]; }
};

// "%-13s%10ld" of a file name and size into a slot: 23 characters.
void formatListLine(PictureSlot& slot, const char* name, int32_t size);

}  // namespace vellora
