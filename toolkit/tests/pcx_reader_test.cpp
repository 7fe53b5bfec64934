/*
 * Checks the picture-reading rules from small to large: first index arithmetic, header checks and
 * colour matching, then resizePicture over whole coded pictures in memory. The table-driven tests
 * pair a case struct with one test body, so a new case is just a new row. For whole pictures,
 * buildPcx codes a pixel function into bytes, parsePcxHeader reads the header back, and a
 * BufferedReader over the bytes from 128 on feeds resizePicture, which hands rows to a callback.
 * Expected pixels come from the same pixel function through sourceIndex and the colour map, so a
 * fault in those shows up in the resize tests too.
 */
#include "toolkit/pcx_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/tests/stored_picture.h"
#include "toolkit/tests/pcx_picture_builder.h"

namespace pctoolkit {
namespace {

using test::buildPcx;
using test::PictureLayout;

// The index i stays between 0 and target - 1, which keeps the expected floor(i * source / target)
// below source.
struct IndexCase {
    int32_t i, source, target, expected;
};

class SourceIndexTest : public ::testing::TestWithParam<IndexCase> {};

TEST_P(SourceIndexTest, TakesFloorOfScaledIndex) {
    const IndexCase& c = GetParam();
    EXPECT_EQ(sourceIndex(c.i, c.source, c.target), c.expected);
}

// Row 98 of 99 from 350 lines gives 98 * 350 / 99 = 346.46, so 346. Its product, 34300, already
// exceeds a signed 16-bit integer, and 204 * 4000 = 816000 exceeds an unsigned one, so the
// multiplication has to be done in 32 bits. When enlarging, neighbouring targets share a source:
// index 1 of 99 from 50 gives 0, index 2 gives 1.
INSTANTIATE_TEST_SUITE_P(Rule, SourceIndexTest,
                         ::testing::Values(IndexCase{0, 350, 99, 0}, IndexCase{98, 350, 99, 346},
                                           IndexCase{1, 350, 99, 3}, IndexCase{204, 640, 205, 636},
                                           IndexCase{1, 50, 99, 0}, IndexCase{2, 50, 99, 1}, IndexCase{98, 50, 99, 49},
                                           IndexCase{123, 205, 205, 123}, IndexCase{98, 3000, 99, 2969},
                                           IndexCase{204, 4000, 205, 3980}, IndexCase{50, 1, 99, 0}));

struct ShapeCase {
    const char* name;
    int16_t xmin, xmax, ymin, ymax, bytesperline;
    uint8_t planes, bits;
    int16_t expected;
};

class PictureShapeTest : public ::testing::TestWithParam<ShapeCase> {};

// Only the returned status is compared; the sizes written into the PictureShape are not looked at
// here.
TEST_P(PictureShapeTest, ChecksSizesAgainstLines) {
    const ShapeCase& c = GetParam();
    pcsys::PcxHeader h;
    h.xmin = c.xmin;
    h.xmax = c.xmax;
    h.ymin = c.ymin;
    h.ymax = c.ymax;
    h.bytesperline = c.bytesperline;
    h.colorplanes = c.planes;
    h.bitsperpixel = c.bits;
    PictureShape s;
    EXPECT_EQ(pictureShape(h, s), c.expected);
}

// Limits are inclusive, so 0 to 639 is 640 pixels and needs 80 bytes at one bit each; 79 bytes
// hold only 632. At eight bits, 0 to 100 is 101 pixels and 100 bytes fall one short. The widest
// header spans -32768 to 32767, which is 65536 pixels in 8192 bytes: a width kept in 16 bits would
// wrap to 0.
INSTANTIATE_TEST_SUITE_P(Headers, PictureShapeTest,
                         ::testing::Values(ShapeCase{"screen", 0, 639, 0, 349, 80, 4, 1, kOk},
                                           ShapeCase{"offsetOrigin", 100, 739, 50, 399, 80, 4, 1, kOk},
                                           ShapeCase{"eightBit", 0, 3999, 0, 2999, 4000, 1, 8, kOk},
                                           ShapeCase{"linesTooShort", 0, 639, 0, 349, 79, 4, 1, kErrBadSizes},
                                           ShapeCase{"eightBitLinesTooShort", 0, 100, 0, 9, 100, 1, 8, kErrBadSizes},
                                           ShapeCase{"negativeWidth", 10, 5, 0, 9, 80, 1, 1, kErrBadSizes},
                                           ShapeCase{"negativeHeight", 0, 9, 10, 5, 80, 1, 1, kErrBadSizes},
                                           ShapeCase{"negativeLine", 0, 9, 0, 9, -2, 1, 1, kErrBadSizes},
                                           ShapeCase{"noPlanes", 0, 9, 0, 9, 2, 0, 1, kErrBadSizes},
                                           ShapeCase{"widestHeader", -32768, 32767, 0, 0, 8192, 1, 1, kOk}),
                         [](const auto& info) { return std::string(info.param.name); });

// Scaling and full-size display accept different sets of formats, so each case states both
// answers.
struct KindCase {
    uint8_t planes, bits;
    bool scalable, showable;
};

class KindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindTest, TakesTheListedKinds) {
    pcsys::PcxHeader h;
    h.colorplanes = GetParam().planes;
    h.bitsperpixel = GetParam().bits;
    EXPECT_EQ(isScalableKind(h), GetParam().scalable);
    EXPECT_EQ(isShowableKind(h), GetParam().showable);
}

// Two planes of one bit can be shown but not scaled, while one plane of two or eight bits can be
// scaled but not shown. Code that handles a picture both ways must ask both questions.
INSTANTIATE_TEST_SUITE_P(Kinds, KindTest,
                         ::testing::Values(KindCase{1, 1, true, true}, KindCase{1, 2, true, false},
                                           KindCase{1, 8, true, false}, KindCase{1, 4, false, false},
                                           KindCase{2, 1, false, true}, KindCase{3, 1, true, true},
                                           KindCase{4, 1, true, true}, KindCase{5, 1, false, false},
                                           KindCase{3, 8, false, false}, KindCase{0, 1, false, false}));

struct RegisterCase {
    Rgb colour;
    uint8_t expected;
};

class PaletteRegisterTest : public ::testing::TestWithParam<RegisterCase> {};

TEST_P(PaletteRegisterTest, LevelsGiveBits) { EXPECT_EQ(paletteRegisterFor(GetParam().colour), GetParam().expected); }

// Each component falls into one of four levels, with steps at 64, 128 and 192. Level 2 sets the
// strong bit (blue 1, green 2, red 4), level 1 the weak bit (blue 8, green 16, red 32), and level
// 3 both. So {170, 85, 0} gives 4 + 16 = 20, and {63, 64, 128} gives 0 + 16 + 1 = 0x11, which pins
// the lower two steps.
INSTANTIATE_TEST_SUITE_P(Levels, PaletteRegisterTest,
                         ::testing::Values(RegisterCase{{0, 0, 0}, 0}, RegisterCase{{170, 170, 0}, 6},
                                           RegisterCase{{170, 85, 0}, 20}, RegisterCase{{85, 85, 85}, 56},
                                           RegisterCase{{255, 255, 255}, 63}, RegisterCase{{63, 64, 128}, 0x11},
                                           RegisterCase{{0, 0, 170}, 1}, RegisterCase{{255, 85, 85}, 60}));

// Colour 6 is the exception to the regular pattern: its green is 85 rather than 170. Mapping each
// colour to itself also shows that no two of the sixteen are equal, since a duplicate could not
// return both indices.
TEST(ScreenColours, StartupPaletteHasBrownAndEveryColourMapsToItself) {
    const auto& colours = startupColours();
    EXPECT_EQ(colours[6].r, 170);
    EXPECT_EQ(colours[6].g, 85);
    EXPECT_EQ(colours[6].b, 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(nearestScreenColour(colours[size_t(i)]), i);
}

struct NearestCase {
    Rgb colour;
    uint8_t expected;
};

class NearestColourTest : public ::testing::TestWithParam<NearestCase> {};

TEST_P(NearestColourTest, PicksClosest) { EXPECT_EQ(nearestScreenColour(GetParam().colour), GetParam().expected); }

// Grey 128 lies 42 from 170 and 43 from 85 in each component, so it goes to 7 by the narrowest
// margin; grey 100 is 15 from 85 and goes to 8.
INSTANTIATE_TEST_SUITE_P(Colours, NearestColourTest,
                         ::testing::Values(NearestCase{{250, 250, 250}, 15}, NearestCase{{160, 90, 10}, 6},
                                           NearestCase{{128, 128, 128}, 7}, NearestCase{{100, 100, 100}, 8},
                                           NearestCase{{10, 10, 200}, 1}, NearestCase{{240, 240, 90}, 14}));

TEST(ColourMap, EightBitUsesTrailerOrGreyRamp) {
    pcsys::PcxHeader h;
    h.colorplanes = 1;
    h.bitsperpixel = 8;
    // The marker byte comes first, so component c of entry v is at 1 + 3 * v + c; the blue of
    // entry 5 is at 18. Entries left at zero are black and map to colour 0.
    std::vector<uint8_t> trailer(kVgaPaletteTrailer, 0);
    trailer[0] = kVgaPaletteMarker;
    trailer[1 + 3 * 5 + 2] = 170;                                                 // entry 5: blue
    trailer[1 + 3 * 9] = 255, trailer[2 + 3 * 9] = 255, trailer[3 + 3 * 9] = 85;  // entry 9: yellow
    ColourMap withPalette = colourMapFor(h, trailer.data());
    EXPECT_EQ(withPalette.lut[5], 1);
    EXPECT_EQ(withPalette.lut[9], 14);
    EXPECT_EQ(withPalette.lut[200], 0);
    // Without a trailer, value v counts as the grey (v, v, v), so 128 ends at colour 7 just as in
    // the nearest-colour cases.
    ColourMap grey = colourMapFor(h, nullptr);
    EXPECT_EQ(grey.lut[0], 0);
    EXPECT_EQ(grey.lut[255], 15);
    EXPECT_EQ(grey.lut[128], 7);
}

TEST(ColourMap, TwoBitUsesHeaderPaletteOnlyWhenItHoldsOne) {
    pcsys::PcxHeader h;
    h.colorplanes = 1;
    h.bitsperpixel = 2;
    h.version = 5;
    ColourMap fixed = colourMapFor(h, nullptr);
    EXPECT_EQ(std::vector<int>(fixed.lut.begin(), fixed.lut.begin() + 4), (std::vector<int>{0, 11, 13, 15}));
    // Only palette bytes change between the two calls. The version stays 5, so it is the palette's
    // content that decides whether the fixed four colours or the header's own are used.
    h.palette[3] = 170;      // entry 1: red
    h.palette[6 + 1] = 170;  // entry 2: green
    h.palette[9] = 255, h.palette[10] = 255, h.palette[11] = 255;
    ColourMap own = colourMapFor(h, nullptr);
    EXPECT_EQ(std::vector<int>(own.lut.begin(), own.lut.begin() + 4), (std::vector<int>{0, 4, 2, 15}));
}

// The thumbnail rule over whole pictures: every target pixel is the colour of
// source pixel (floor(i W / 205), floor(j H / 99)).
struct ResizeCase {
    const char* name;
    int width, height, planes, bits;
};

class ResizeTest : public ::testing::TestWithParam<ResizeCase> {};

// The product term makes the pattern uneven, so a wrong row or column is unlikely to give the same
// values by chance.
uint8_t patternValue(int x, int y) { return uint8_t((x * 7 + y * 13 + (x / 5) * (y / 3)) & 0xFF); }

TEST_P(ResizeTest, EveryPixelFollowsTheIndexRule) {
    const ResizeCase& c = GetParam();
    PictureLayout layout;
    layout.width = c.width;
    layout.height = c.height;
    layout.planes = c.planes;
    layout.bitsPerPixel = c.bits;
    layout.vgaPalette = c.bits == 8;
    layout.pixel = patternValue;
    std::vector<uint8_t> pcx = buildPcx(layout);
    pcsys::PcxHeader h = pcsys::parsePcxHeader(pcx.data());
    // The 769-byte trailer is located from the end of the data, because the length of the coded
    // lines before it varies.
    const uint8_t* trailer = layout.vgaPalette ? pcx.data() + pcx.size() - kVgaPaletteTrailer : nullptr;
    ColourMap map = colourMapFor(h, trailer);

    // One-plane pictures go through the colour map, after masking the value to the bits that were
    // stored. With several planes the plane bits themselves form the colour and the map is not
    // used: with three planes, value 13 becomes 13 & 7 = 5.
    auto expected = [&](int x, int y) -> uint8_t {
        uint8_t v = patternValue(x, y);
        if (c.planes == 1) return map.lut[v & ((1 << c.bits) - 1)];
        return uint8_t(v & ((1 << c.planes) - 1));
    };
    pcsys::BufferedReader data{std::span(pcx).subspan(128)};
    int rows = 0;
    int16_t r = resizePicture(h, map, data, 205, 99, [&](int j, const uint8_t* colours) {
        // Rows must arrive in order and without gaps. A failed ASSERT here leaves only the
        // callback, so resizePicture goes on to the remaining rows.
        ASSERT_EQ(j, rows++);
        int y = sourceIndex(j, c.height, 99);
        for (int i = 0; i < 205; ++i)
            ASSERT_EQ(colours[i], expected(sourceIndex(i, c.width, 205), y)) << "at " << i << "," << j;
    });
    EXPECT_EQ(r, kOk);
    EXPECT_EQ(rows, 99);
}

// The sizes cover shrinking, enlarging, a one-to-one copy, a single pixel repeated over the whole
// target, and a height where about thirty source rows are passed for each one kept.
INSTANTIATE_TEST_SUITE_P(Pictures, ResizeTest,
                         ::testing::Values(ResizeCase{"screenFourPlanes", 640, 350, 4, 1},
                                           ResizeCase{"enlargedFourPlanes", 100, 50, 4, 1},
                                           ResizeCase{"sameSize", 205, 99, 4, 1}, ResizeCase{"onePixel", 1, 1, 4, 1},
                                           ResizeCase{"threePlanes", 320, 200, 3, 1},
                                           ResizeCase{"onePlane", 720, 348, 1, 1},
                                           ResizeCase{"twoBits", 320, 200, 1, 2},
                                           ResizeCase{"eightBits", 800, 600, 1, 8}, ResizeCase{"tall", 30, 3000, 4, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    // Changes the coded bytes before the header is parsed, so a damaged header field reaches
    // resizePicture the way it would from a file.
    std::function<void(std::vector<uint8_t>&)> spoil;
    int16_t expected;
};

class ResizeRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ResizeRefusalTest, RefusesSafely) {
    PictureLayout layout;
    layout.width = 64;
    layout.height = 40;
    std::vector<uint8_t> pcx = buildPcx(layout);
    GetParam().spoil(pcx);
    pcsys::PcxHeader h = pcsys::parsePcxHeader(pcx.data());
    pcsys::BufferedReader data{std::span(pcx).subspan(128)};
    EXPECT_EQ(resizePicture(h, ColourMap{}, data, 205, 99, [](int, const uint8_t*) {}), GetParam().expected);
}

// Fields are little-endian. ymax 0x7FFF claims 32768 rows, so target row 1 already needs source
// row 330 while the data hold 40: a read error. xmax 0x0FFF claims 4096 pixels, or 512 bytes a
// line, against the 8 bytes the header gives, so the sizes are refused.
INSTANTIATE_TEST_SUITE_P(
    Pictures, ResizeRefusalTest,
    ::testing::Values(RefusalCase{"notPcx", [](auto& p) { p[0] = 11; }, kErrNotPcx},
                      RefusalCase{"fourBitsOnePlane", [](auto& p) { p[3] = 4, p[65] = 1; }, kErrUnsupported},
                      RefusalCase{"twoPlanes", [](auto& p) { p[65] = 2; }, kErrUnsupported},
                      RefusalCase{"endsEarly", [](auto& p) { p.resize(p.size() / 2); }, kErrRead},
                      RefusalCase{"headerOnly", [](auto& p) { p.resize(128); }, kErrRead},
                      RefusalCase{"heightLies", [](auto& p) { p[10] = 0xFF, p[11] = 0x7F; }, kErrRead},
                      RefusalCase{"widthLies", [](auto& p) { p[8] = 0xFF, p[9] = 0x0F; }, kErrBadSizes}),
    [](const auto& info) { return std::string(info.param.name); });

// A picture stored uncompressed (GraphicsMagick's -compress none) makes its
// thumbnail from the stored rows: lit pixels one colour, dark the other.
TEST(Resize, StoredRowsAreReadAsTheyAre) {
    std::vector<uint8_t> pcx = pcsys::test::storedPicture();
    // Guards the subtraction below, which locates the trailer from the end.
    ASSERT_GT(pcx.size(), 128u + kVgaPaletteTrailer);
    pcsys::PcxHeader h = pcsys::parsePcxHeader(pcx.data());
    ASSERT_EQ(h.encoding, 0);
    ColourMap map = colourMapFor(h, pcx.data() + pcx.size() - kVgaPaletteTrailer);
    pcsys::BufferedReader data{std::span(pcx).subspan(128)};
    int rows = 0;
    // The target has the picture's own 24 x 4 size, so each target index is its own source index
    // and can look up the stored bits directly.
    int16_t r = resizePicture(h, map, data, 24, 4, [&](int j, const uint8_t* colours) {
        ++rows;
        for (int i = 0; i < 24; ++i) {
            bool lit = (pcsys::test::kStoredRows[size_t(j)][size_t(i / 8)] >> (7 - i % 8)) & 1;
            ASSERT_EQ(colours[i], lit ? map.lut[1] : map.lut[0]) << i << "," << j;
        }
    });
    EXPECT_EQ(r, kOk);
    EXPECT_EQ(rows, 4);
    // If both values mapped to one colour, the pixel checks above would pass whatever was read.
    EXPECT_NE(map.lut[0], map.lut[1]);
}

TEST(Resize, StopsReadingAfterTheLastRowItNeeds) {
    // Rows after floor(98 H / 99) are never needed: data that end right after
    // that row still give the whole thumbnail.
    PictureLayout layout;
    layout.width = 40;
    layout.height = 990;
    layout.pixel = [](int x, int y) { return uint8_t((x ^ y) & 15); };
    // This header promises 990 rows, while the data built below hold fewer.
    pcsys::PcxHeader h = test::headerFor(layout);
    PictureLayout head = layout;
    head.height = 981;  // rows 0..980; floor(98 * 990 / 99) = 980
    std::vector<uint8_t> headBytes = buildPcx(head);
    pcsys::BufferedReader data{std::span(headBytes).subspan(128)};
    int rows = 0;
    EXPECT_EQ(resizePicture(h, ColourMap{}, data, 205, 99, [&](int, const uint8_t*) { ++rows; }), kOk);
    EXPECT_EQ(rows, 99);
    // One row less removes row 980, the source of the last target row, so the same call must now
    // fail.
    head.height = 980;
    headBytes = buildPcx(head);
    pcsys::BufferedReader shortData{std::span(headBytes).subspan(128)};
    EXPECT_EQ(resizePicture(h, ColourMap{}, shortData, 205, 99, [](int, const uint8_t*) {}), kErrRead);
}

}  // namespace
}  // namespace pctoolkit
