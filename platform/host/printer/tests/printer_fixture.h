// A LaserJet fed from memory for the tests: a plain block glyph for every
// character, pages kept as sheets.
#pragma once

#include <string>
#include <vector>

#include "platform/host/printer/laserjet.h"
#include "platform/host/printer/tests/sheet.h"

namespace pcbox::printer::test {

// Every character that marks is a solid block, 20 x 30 dots, 5 dots right of
// the cursor, standing on the baseline.
class BlockGlyphs : public GlyphSource {
public:
    static constexpr int kLeft = 5, kWidth = 20, kHeight = 30;
    BlockGlyphs() {
        block_.left = kLeft;
        block_.top = -kHeight;
        block_.width = kWidth;
        block_.height = kHeight;
        block_.stride = (kWidth + 7) / 8;
        block_.bits.assign(size_t(block_.stride) * kHeight, 0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                int bit = PageBitmap::kLowBitFirst ? x % 8 : 7 - x % 8;
                block_.bits[size_t(y * block_.stride + x / 8)] |= uint8_t(1 << bit);
            }
    }
    const Glyph* glyph(uint8_t code) override { return code == ' ' || code == 0xA0 ? nullptr : &block_; }

private:
    Glyph block_;
};

struct KeptPages : PageOutput {
    std::vector<Sheet> sheets;
    bool failNext = false;
    bool page(const PageBitmap& page, std::string& error) override {
        if (failNext) {
            error = "the output is gone";
            return false;
        }
        sheets.push_back(sheetOf(page));
        return true;
    }
};

struct Printer {
    explicit Printer(Paper paper = Paper::Letter) : laserJet(paper, glyphs, pages) {}
    bool print(const std::string& pcl) {
        return laserJet.feed(reinterpret_cast<const uint8_t*>(pcl.data()), pcl.size());
    }
    BlockGlyphs glyphs;
    KeptPages pages;
    LaserJet laserJet;
};

inline std::string row(const std::vector<uint8_t>& bytes, int mode = 0) {
    std::string s = "\x1B*b";
    if (mode >= 0) s += std::to_string(mode) + "m";
    s += std::to_string(bytes.size()) + "W";
    s.append(bytes.begin(), bytes.end());
    return s;
}

}  // namespace pcbox::printer::test
