#include "platform/host/printer/page.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pcbox::printer {

PageGeometry geometryOf(Paper paper) {
    // A LaserJet's portrait logical page leaves a quarter inch (A4: 71 dots)
    // on either side; nothing prints within 1/6 inch of an edge.
    if (paper == Paper::A4) {
        // 2480 x 3508 dots is A4 to the nearest dot; the PDF page is exactly that.
        return PageGeometry{2480, 3508, 71, 2338, 50, 2480 * 72.0 / kDotsPerInch, 3508 * 72.0 / kDotsPerInch};
    }
    return PageGeometry{2550, 3300, 75, 2400, 50, 612, 792};
}

namespace {
// cairo's A1 stride: whole 32-bit words.
int a1Stride(int width) { return (width + 31) / 32 * 4; }

const std::array<uint8_t, 256>& reversedBytes() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int v = 0; v < 256; ++v) {
            uint8_t r = 0;
            for (int b = 0; b < 8; ++b)
                if (v & (1 << b)) r = uint8_t(r | (0x80 >> b));
            t[size_t(v)] = r;
        }
        return t;
    }();
    return table;
}

// Dots [first, first + 8) of bits, as a byte in page order (dot 0 first).
inline uint8_t eightDots(const uint8_t* bits, int first, int available) {
    int byte = first >> 3, shift = first & 7;
    unsigned lo = bits[byte];
    unsigned hi = (shift && first + 8 - shift < available) ? bits[byte + 1] : 0;
    if (PageBitmap::kLowBitFirst) return uint8_t((lo >> shift) | (hi << (8 - shift)));
    return uint8_t((lo << shift) | (hi >> (8 - shift)));
}
}  // namespace

uint8_t pageOrder(uint8_t pclByte) { return PageBitmap::kLowBitFirst ? reversedBytes()[pclByte] : pclByte; }

PageBitmap::PageBitmap(const PageGeometry& g)
    : width_(g.width),
      height_(g.height),
      stride_(a1Stride(g.width)),
      clip_{std::max(g.logicalLeft, g.printableInset), g.printableInset,
            std::min(g.logicalLeft + g.logicalWidth, g.width - g.printableInset), g.height - g.printableInset},
      bits_(size_t(stride_) * size_t(height_)) {}

void PageBitmap::clear() { std::fill(bits_.begin(), bits_.end(), uint8_t(0)); }

bool PageBitmap::ink(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    uint8_t b = row(y)[x >> 3];
    int bit = kLowBitFirst ? (x & 7) : 7 - (x & 7);
    return (b >> bit) & 1;
}

void PageBitmap::orBits(int x, int y, const uint8_t* bits, int count) {
    if (y < clip_.top || y >= clip_.bottom || count <= 0) return;
    int from = std::max(x, clip_.left), to = std::min(x + count, clip_.right);
    if (from >= to) return;
    uint8_t* line = bits_.data() + size_t(y) * size_t(stride_);
    for (int dot = from; dot < to;) {
        int inByte = dot & 7;
        int n = std::min(8 - inByte, to - dot);  // dots that go into this byte
        unsigned v = eightDots(bits, dot - x, count);
        v = kLowBitFirst ? (v & ((1u << n) - 1u)) << inByte : (v & (0xFF00u >> n)) >> inByte;
        line[dot >> 3] = uint8_t(line[dot >> 3] | v);
        dot += n;
    }
}

}  // namespace pcbox::printer
