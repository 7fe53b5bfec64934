// The sheet the virtual printer prints on: its size and the LaserJet's areas
// on it, and the page bitmap, 1 bit per dot at 300 dpi.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcbox::printer {

enum class Paper { Letter, A4 };

inline constexpr int kDotsPerInch = 300;

// Dots from the sheet's top left corner, portrait.
struct PageGeometry {
    int width = 0, height = 0;                 // the sheet
    int logicalLeft = 0, logicalWidth = 0;     // the logical page: x 0 of the printer's cursor and its width
    int printableInset = 0;                    // the printer cannot mark this close to an edge
    double widthPoints = 0, heightPoints = 0;  // the sheet in PDF points
};

PageGeometry geometryOf(Paper paper);

// One page, 1 bit per dot (1 = ink), rows laid out as cairo's A1 images are,
// so that the PDF writer hands the page to cairo as it is and libpng writes
// it with a bit-order swap at most.
class PageBitmap {
public:
    // Within a byte, the leftmost dot is the lowest bit on little-endian hosts
    // and the highest on big-endian ones (cairo packs 32-bit words natively).
    static constexpr bool kLowBitFirst = std::endian::native == std::endian::little;

    explicit PageBitmap(const PageGeometry& geometry);

    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }
    uint8_t* data() { return bits_.data(); }
    const uint8_t* data() const { return bits_.data(); }
    const uint8_t* row(int y) const { return bits_.data() + size_t(y) * size_t(stride_); }

    void clear();
    bool ink(int x, int y) const;
    // ORs count dots of bits (in this bitmap's bit order, starting with the
    // first bit of bits[0]) into row y from column x on, cut to the clip.
    void orBits(int x, int y, const uint8_t* bits, int count);

    // Where marks can land: the printable area within the logical page.
    struct Clip {
        int left, top, right, bottom;  // right and bottom excluded
    };
    const Clip& clip() const { return clip_; }

private:
    int width_, height_, stride_;
    Clip clip_;
    bool blank_ = true;  // nothing was written since the last clear
    std::vector<uint8_t> bits_;
};

// A PCL byte (leftmost dot in the high bit) in the page's bit order.
uint8_t pageOrder(uint8_t pclByte);

}  // namespace pcbox::printer
