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

}  // namespace

uint8_t pageOrder(uint8_t pclByte) { return PageBitmap::kLowBitFirst ? reversedBytes()[pclByte] : pclByte; }

PageBitmap::PageBitmap(const PageGeometry& g)
    : width_(g.width),
      height_(g.height),
      stride_(a1Stride(g.width)),
      clip_{std::max(g.logicalLeft, g.printableInset), g.printableInset,
            std::min(g.logicalLeft + g.logicalWidth, g.width - g.printableInset), g.height - g.printableInset},
      bits_(size_t(stride_) * size_t(height_)) {}

void PageBitmap::clear() {
    if (!blank_) std::fill(bits_.begin(), bits_.end(), uint8_t(0));
    blank_ = true;
}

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
    blank_ = false;
    // Source byte j lands on page bytes base + j and base + j + 1, shifted by s.
    const int base = x >> 3, s = x & 7, sourceBytes = (count + 7) / 8;
    const int firstByte = from >> 3, lastByte = (to - 1) >> 3;
    auto source = [&](int j) -> unsigned { return j >= 0 && j < sourceBytes ? bits[j] : 0u; };
    // The dots [a, b) of page byte k, as a mask in its bit order.
    auto dots = [](int k, int a, int b) -> unsigned {
        int lo = std::max(a - 8 * k, 0), hi = std::min(b - 8 * k, 8);
        unsigned m = ((1u << (hi - lo)) - 1u) << lo;
        return kLowBitFirst ? m : reversedBytes()[m];
    };
    for (int k = firstByte; k <= lastByte; ++k) {
        int j = k - base;
        unsigned hi = source(j), lo = source(j - 1);
        unsigned v = kLowBitFirst ? (hi << s) | (lo >> (8 - s)) : (hi >> s) | (lo << (8 - s));
        if (k == firstByte || k == lastByte) v &= dots(k, from, to);
        line[k] = uint8_t(line[k] | v);
    }
}

}  // namespace pcbox::printer
