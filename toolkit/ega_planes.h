// Register-level access to the EGA's four planes, as the toolkit's graphics
// kernel drives them: write mode 0 with the Map Mask choosing planes and the
// Bit Mask (with the latches) keeping the pixels outside a partial byte.
#pragma once

#include <cstdint>

#include "common/pcservices.h"

namespace pctoolkit {

class EgaPlanes {
public:
    static constexpr int kBytesPerRow = 80;

    // Puts the Graphics Controller into plain replace writes.
    explicit EgaPlanes(pcsys::PcServices& pc);
    // Leaves the registers as the BIOS sets them: all planes, all bits, read plane 0.
    ~EgaPlanes();
    EgaPlanes(const EgaPlanes&) = delete;
    EgaPlanes& operator=(const EgaPlanes&) = delete;

    void selectWritePlanes(uint8_t mapMask);
    void selectReadPlane(int plane);

    // Writes `count` pixels, taken from bit `sourceBit` on of `bits` (MSB
    // first, `sourceBytes` long), into row y from column x on. The caller
    // keeps the pixels on the screen: 0 <= x, x + count <= 640, 0 <= y < 350.
    void writeRow(int y, int x, const uint8_t* bits, int32_t sourceBytes, int32_t sourceBit, int32_t count);
    // Reads `count` pixels of the read plane from (x, y) into `bits` from bit 0;
    // the bits after them in the last byte are 0.
    void readRow(int y, int x, int32_t count, uint8_t* bits);
    // Every byte of the 640 x 350 page.
    void fillPage(uint8_t colour);

private:
    void setBitMask(uint8_t mask);

    pcsys::PcServices& pc_;
    int bitMask_ = -1;
};

// Eight bits of an MSB-first bit string from bit `pos` on (pos may be as low
// as -7: bits before the string read as 0, as do bits after its end).
uint8_t bitsAt(const uint8_t* bits, int32_t bytes, int32_t pos);

}  // namespace pctoolkit
