// The printer's font as cairo draws it: fixed-pitch glyphs that sit in their
// 10-per-inch cells on the baseline, in the Roman-8 symbol set.
#include "platform/host/printer/cairo_glyphs.h"

#include <gtest/gtest.h>

#include "platform/host/printer/tests/printer_fixture.h"

namespace pcbox::printer {
namespace {

TEST(CairoGlyphs, CharactersSitInTheirCells) {
    CairoGlyphs glyphs;
    EXPECT_EQ(glyphs.glyph(' '), nullptr);
    EXPECT_EQ(glyphs.glyph(0xA0), nullptr) << "Roman-8's no-break space";
    EXPECT_EQ(glyphs.glyph(0x85), nullptr) << "no character in Roman-8";
    for (uint8_t c : {uint8_t('M'), uint8_t('i'), uint8_t('g'), uint8_t('_'), uint8_t(0xC5)}) {
        const Glyph* g = glyphs.glyph(c);
        ASSERT_NE(g, nullptr) << int(c);
        EXPECT_EQ(glyphs.glyph(c), g) << "drawn once and kept";
        // Ink within the 30-dot cell (a little overhang at most) and about 12 points high.
        int left = 1000, right = -1;
        for (int y = 0; y < g->height; ++y)
            for (int x = 0; x < g->width; ++x) {
                int bit = PageBitmap::kLowBitFirst ? x % 8 : 7 - x % 8;
                if ((g->bits[size_t(y * g->stride + x / 8)] >> bit) & 1) {
                    left = std::min(left, g->left + x);
                    right = std::max(right, g->left + x);
                }
            }
        EXPECT_GE(left, -4) << int(c);
        EXPECT_LE(right, 34) << int(c);
        EXPECT_GE(g->top, -50) << int(c);
        EXPECT_LE(g->top + g->height, 16) << int(c);
    }
    // Descenders go below the baseline, capitals stand on it.
    EXPECT_GT(glyphs.glyph('g')->top + glyphs.glyph('g')->height, 5);
    EXPECT_LE(glyphs.glyph('M')->top + glyphs.glyph('M')->height, 1);
}

TEST(CairoGlyphs, Roman8UpperHalf) {
    EXPECT_EQ(roman8ToUnicode('A'), U'A');
    EXPECT_EQ(roman8ToUnicode(0xC5), U'\u00E9');  // é
    EXPECT_EQ(roman8ToUnicode(0xDE), U'\u00DF');  // ß
    EXPECT_EQ(roman8ToUnicode(0xFC), U'\u25A0');  // the solid square
    EXPECT_EQ(roman8ToUnicode(0x7F), 0u);
    EXPECT_EQ(roman8ToUnicode(0xFF), 0u);
}

TEST(CairoGlyphs, TextOnAPage) {
    CairoGlyphs glyphs;
    test::KeptPages pages;
    LaserJet laserJet(Paper::Letter, glyphs, pages);
    std::string text = "HI";
    ASSERT_TRUE(laserJet.feed(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(laserJet.endJob());
    ASSERT_EQ(pages.sheets.size(), 1u);
    const auto& s = pages.sheets[0];
    // H in the first cell, I in the second, both above the first baseline (187).
    auto ink = [&](int x0, int x1) {
        int n = 0;
        for (int y = 140; y < 200; ++y)
            for (int x = x0; x < x1; ++x) n += s.at(x, y);
        return n;
    };
    EXPECT_GT(ink(75, 105), 100);
    EXPECT_GT(ink(105, 135), 50);
    EXPECT_EQ(ink(135, 400), 0);
    EXPECT_FALSE(s.at(90, 190)) << "nothing of H below its baseline";
}

}  // namespace
}  // namespace pcbox::printer
