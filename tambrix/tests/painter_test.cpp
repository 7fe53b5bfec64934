// The painter on a real EGA screen: each case paints, then reads the pixels
// back plane by plane.
#include <gtest/gtest.h>

#include <functional>

#include "tambrix/ega_painter.h"
#include "tambrix/tests/support.h"
#include "tests/support/case_names.h"

namespace tambrix {
namespace {

using test::screenPixel;

// Runs `paint` as a program on a fresh headless PC in mode 10h.
void onGraphicsScreen(const std::function<void(pcsys::Cpu&, pcsys::PcServices&)>& paint) {
    pcbox::test::ScratchDirectory dir;
    pcbox::Session session(test::sessionOptions(dir));
    session.runProgram(
        test::testProgram("PAINT",
                          [&](pcsys::Cpu& cpu, uint16_t ds) {
                              pcsys::PcServices pc(cpu, pcsys::FarPtr{off::kTransferArea, ds}, off::kTransferBytes);
                              pc.setVideoMode(0x10);
                              paint(cpu, pc);
                              return 0;
                          }),
        "");
}

struct PaintCase {
    const char* name;
    uint8_t character;
    uint16_t colours;
    // What every pixel of the cell must be: -1 for "the glyph decides".
    int solid;
};

class PainterCell : public ::testing::TestWithParam<PaintCase> {};

TEST_P(PainterCell, PaintsTheWholeCellInItsTwoColours) {
    const PaintCase& c = GetParam();
    onGraphicsScreen([&](pcsys::Cpu& cpu, pcsys::PcServices& pc) {
        // Something to paint over, so a pixel left alone shows.
        pc.setLineColour(9);
        pc.fillRectangle(0, 0, 639, 349);
        char text[1] = {char(c.character)};
        paintTextEga(pc, 14 * 3, 5, std::string_view(text, 1), c.colours);
        int fg = c.colours & 0x0F, bg = (c.colours >> 8) & 0x0F;
        pcsys::FarPtr font = pc.fontAddress();
        int h = pc.characterHeight();
        EXPECT_EQ(h, 14);
        int wrong = 0;
        for (int y = 0; y < 14; ++y) {
            uint8_t bits = cpu.readByte(pcsys::FarPtr{uint16_t(font.offset + c.character * h + y), font.segment});
            for (int x = 0; x < 8; ++x) {
                int want = c.solid >= 0 ? c.solid : ((bits & (0x80 >> x)) ? fg : bg);
                int got = screenPixel(pc, 32 + x, 42 + y);
                if (got != want && wrong++ == 0) ADD_FAILURE() << c.name << " at " << x << "," << y << ": " << got;
            }
        }
        EXPECT_EQ(wrong, 0);
        // Neighbours keep what they had.
        EXPECT_EQ(screenPixel(pc, 31, 42), 9);
        EXPECT_EQ(screenPixel(pc, 40, 42), 9);
        EXPECT_EQ(screenPixel(pc, 32, 41), 9);
        EXPECT_EQ(screenPixel(pc, 32, 56), 9);
    });
}

INSTANTIATE_TEST_SUITE_P(Table, PainterCell,
                         ::testing::Values(PaintCase{"blank", ' ', 0x0104, 1}, PaintCase{"full block", 219, 0x0104, 4},
                                           PaintCase{"equal colours", 'A', 0x0505, 5},
                                           PaintCase{"bright background", ' ', 0x0C0F, 12},
                                           PaintCase{"yellow on blue", 'A', 0x010E, -1},
                                           PaintCase{"high bits ignored", 'W', 0xF1F2, -1}),
                         pcbox::test::byName);

TEST(Painter, WrapsToColumnOneOfTheNextTextRow) {
    onGraphicsScreen([&](pcsys::Cpu&, pcsys::PcServices& pc) {
        std::string blocks(5, char(219));
        paintTextEga(pc, 0, 78, blocks, 0x0003);
        auto cellIs = [&](int textRow, int column, int colour) {
            for (int y = 0; y < 14; ++y)
                for (int x = 0; x < 8; ++x)
                    if (screenPixel(pc, (column - 1) * 8 + x, textRow * 14 + y) != colour) return false;
            return true;
        };
        for (int col : {78, 79, 80}) EXPECT_TRUE(cellIs(0, col, 3)) << "row 1 column " << col;
        for (int col : {1, 2}) EXPECT_TRUE(cellIs(1, col, 3)) << "row 2 column " << col;
        EXPECT_TRUE(cellIs(1, 3, 0));
        EXPECT_TRUE(cellIs(0, 77, 0));
        EXPECT_TRUE(cellIs(0, 1, 0));
    });
}

TEST(Painter, StopsAtTheBottomOfTheScreen) {
    onGraphicsScreen([&](pcsys::Cpu&, pcsys::PcServices& pc) {
        // Row 25 is the last that fits; what would follow it is not painted
        // into the memory after the screen.
        paintTextEga(pc, 336, 80, std::string(2, char(219)), 0x000E);
        EXPECT_EQ(screenPixel(pc, 639, 349), 14);
        pc.writeGraphicsController(4, 0);
        EXPECT_EQ(pc.readDisplayByte(350 * 80), 0);
        EXPECT_EQ(pc.readDisplayByte(350 * 80 + 13 * 80), 0);
    });
}

TEST(Painter, EmptyTextChangesNoPixelAndResetsTheRegisters) {
    onGraphicsScreen([&](pcsys::Cpu&, pcsys::PcServices& pc) {
        pc.setLineColour(6);
        pc.fillRectangle(0, 0, 7, 0);
        // Leave the registers as a careless caller might: write mode 2, no bit.
        pc.writeGraphicsController(5, 2);
        pc.writeGraphicsController(8, 0);
        paintTextEga(pc, 0, 1, "", 0x0F0F);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(screenPixel(pc, x, 0), 6);
        // Write mode 0 with every bit: a plain byte reaches all four planes.
        pc.writeSequencer(2, 0x0F);
        pc.writeDisplayByte(80, 0xF0);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(screenPixel(pc, x, 1), x < 4 ? 15 : 0);
    });
}

}  // namespace
}  // namespace tambrix
