// The thumbnail menu, its cache file, the full-size view, the boxes and the
// closing screens, driven by key scripts.
#include <sys/stat.h>

#include "common/pcx.h"
#include "platform/dos/dos.h"
#include "toolkit/pcx_reader.h"
#include "vellora/tests/vellora_fixture.h"

namespace vellora::test {
namespace {

// Runs the program with scripted keys on emulated drives and compares the resulting screen,
// palette registers and files with values worked out here. A test first writes its pictures with
// buildPcx and writeFile, then calls run, and only then reads pixels, text cells or MENU.VLR. A
// script that stops in the middle of a screen ends with kKeysRanOut, which is how a test freezes
// the screen it wants to look at; a script that goes through the closing pages ends with 0.
// Several tests run a short script first to record a reference menu, then a longer one that must
// come back to it.
constexpr int kKeysRanOut = pcbox::Session::kKeysExhaustedStatus;

// The cast keeps the low eight bits, so large coordinates wrap. For (100, 50) it gives (33 ^ 25) +
// 5000 / 97 = 56 + 51 = 107. Neighbouring columns and rows differ often enough that a wrong source
// index shows up as a wrong colour.
uint8_t pattern(int x, int y) { return uint8_t(((x / 3) ^ (y / 2)) + (x * y) / 97); }

// Masks the pattern to 0..15, the values four one-bit planes can hold: 107 becomes 11. Tests that
// expect these pixels on the screen must apply the same & 15.
PictureLayout fourPlanes(int width, int height, int version = 5) {
    PictureLayout layout;
    layout.width = width;
    layout.height = height;
    layout.version = version;
    layout.pixel = [](int x, int y) { return uint8_t(pattern(x, y) & 15); };
    return layout;
}

// A header palette unlike the screen's: colour n is (17n, 255 - 17n, 85).
void ownPalette(PictureLayout& layout) {
    // 17 * 15 is 255, so both ramps stay within a byte. Colour 3, for example, becomes (51, 204,
    // 85) in bytes 9 to 11.
    for (int n = 0; n < 16; ++n) {
        layout.headerPalette[3 * n] = uint8_t(17 * n);
        layout.headerPalette[3 * n + 1] = uint8_t(255 - 17 * n);
        layout.headerPalette[3 * n + 2] = 85;
    }
}

// The name becomes the suffix of the generated test name, so it must be unique in its list and
// made of letters and digits only.
struct ThumbCase {
    const char* name;
    int width, height, planes, bits;
};

class Thumbnail : public VelloraRun, public ::testing::WithParamInterface<ThumbCase> {};

// Works out the expected thumbnail independently of the screen: each of its 205 by 99 pixels is
// traced back to one picture pixel through sourceIndex, and that pixel's value is turned into a
// screen colour.
TEST_P(Thumbnail, EveryPixelFollowsTheIndexRule) {
    const ThumbCase& c = GetParam();
    PictureLayout layout = fourPlanes(c.width, c.height);
    layout.planes = c.planes;
    layout.bitsPerPixel = c.bits;
    layout.vgaPalette = c.bits == 8;
    // Replaces the masked pixel function of fourPlanes with the full byte, since the eight-bit
    // case needs values above 15. The expected value is masked to the picture's depth further down
    // instead.
    layout.pixel = pattern;
    auto bytes = buildPcx(layout);
    writeFile('C', "PIC.PCX", bytes);
    ASSERT_EQ(run("{Enter}"), kKeysRanOut);

    pcsys::PcxHeader h = pcsys::parsePcxHeader(bytes.data());
    // The eight-bit palette is the last 768 bytes of a PCX file, 256 colours of three bytes, with
    // one marker byte before it; hence 769 from the end. The other cases pass null and leave the
    // map to the header.
    pctoolkit::ColourMap map =
        pctoolkit::colourMapFor(h, layout.vgaPalette ? bytes.data() + bytes.size() - 769 : nullptr);
    for (int j = 0; j < 99; ++j)
        for (int i = 0; i < 205; ++i) {
            // Cell 1 has its top left pixel at (7, 25), so the thumbnail covers x 7 to 211 and y
            // 25 to 123.
            int x = 7 + i, y = 25 + j;
            // Text row 9, column 2 in 8 by 14 characters starts at x = (2 - 1) * 8 = 8 and y = (9
            // - 1) * 14 = 112, so the label covers the lowest thumbnail lines there.
            if (x >= 8 && x <= 15 && y >= 112 && y <= 125) continue;  // under label 1
            uint8_t v = pattern(pctoolkit::sourceIndex(i, c.width, 205), pctoolkit::sourceIndex(j, c.height, 99));
            // A single plane goes through the colour map after masking to its bit depth, so two
            // bits keep v & 3. Several planes are taken as the colour number directly: three
            // planes keep v & 7.
            uint8_t expected = c.planes == 1 ? map.lut[v & ((1 << c.bits) - 1)] : uint8_t(v & ((1 << c.planes) - 1));
            ASSERT_EQ(pixel(x, y), expected) << "thumbnail pixel " << i << "," << j;
        }
    // Nothing outside the thumbnail's own pixels of the cell.
    for (int y = 25; y <= 123; ++y) EXPECT_EQ(pixel(212, y), 0);
    expectGraphicsText(9, 2, "1", 15);
}

INSTANTIATE_TEST_SUITE_P(Pictures, Thumbnail,
                         ::testing::Values(ThumbCase{"reducedScreen", 640, 350, 4, 1},
                                           ThumbCase{"enlarged", 100, 50, 4, 1}, ThumbCase{"sameSize", 205, 99, 4, 1},
                                           ThumbCase{"threePlanes", 320, 200, 3, 1},
                                           ThumbCase{"onePlane", 640, 480, 1, 1},
                                           ThumbCase{"eightBitPalette", 800, 600, 1, 8},
                                           ThumbCase{"twoBits", 320, 200, 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VelloraRun, MenuFrameTitleAndPrompt) {
    writeFile('C', "PIC.PCX", buildPcx(fourPlanes(64, 32)));
    ASSERT_EQ(run("{Enter}"), kKeysRanOut);
    expectGraphicsText(1, 24, "< THE VELLORA >", 15);
    expectGraphicsText(1, 2, "(H)elp", 14);
    expectGraphicsText(1, 10, "Version 1.05", 3);
    expectGraphicsText(25, 6, "Press (#) you wish to see,  (Q)uit  (M)ore choices  or  (R)egister.", 14);
    for (int x = 0; x <= 639; ++x) {
        EXPECT_EQ(pixel(x, 21), 8) << x;
        EXPECT_EQ(pixel(x, 331), 8) << x;
    }
    // Samples both edge columns of two borders, x 0 and 4 on the left and 635 and 639 on the
    // right, at three heights above the line at y 21.
    for (int y : {0, 10, 17}) {
        EXPECT_EQ(pixel(0, y), 8);
        EXPECT_EQ(pixel(4, y), 8);
        EXPECT_EQ(pixel(635, y), 8);
        EXPECT_EQ(pixel(639, y), 8);
    }
    // Cells are numbered row by row, three to a row, so the arrays are indexed by k - 1: label 5
    // stands at row 16, column 29.
    for (int k = 1; k <= 9; ++k) {
        static const int rows[] = {9, 9, 9, 16, 16, 16, 23, 23, 23};
        static const int columns[] = {2, 29, 56, 2, 29, 56, 2, 29, 56};
        expectGraphicsText(rows[k - 1], columns[k - 1], std::string(1, char('0' + k)), 15);
    }
    // The menu is built in the start-up palette.
    EXPECT_EQ(paletteRegisters(), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63}));
}

// Chosen names are looked up on the drive that is current when the menu is built, not on the one
// they were chosen from. ZED.PCX is picked from C but the menu is built on B, so its cell fails
// while both V3.PCX cells succeed.
TEST_F(VelloraRun, MissingFileEmptySlotAndVersionThreePicture) {
    auto v3 = buildPcx(fourPlanes(640, 350, 3));
    writeFile('C', "V3.PCX", v3);
    auto zed = buildPcx(fourPlanes(50, 50));
    writeFile('C', "ZED.PCX", zed);
    writeFile('B', "V3.PCX", v3);  // drive B holds only V3.PCX
    // Slot 1 V3, slot 2 ZED, slot 3 V3 (slot 3's chooser on C), then on drive B.
    ASSERT_EQ(run("{Space}{Down}{Space}{F2}B{Esc}{Esc}{Enter}"), kKeysRanOut);
    // Mode 0x10 is the 640 by 350 graphics mode with 16 colours; reaching it shows that the menu
    // was opened.
    ASSERT_EQ(videoMode(), 0x10);
    // Version 3: a thumbnail all the same.
    for (int i = 0; i < 205; i += 7)
        EXPECT_EQ(pixel(7 + i, 25 + 40),
                  pattern(pctoolkit::sourceIndex(i, 640, 205), pctoolkit::sourceIndex(40, 350, 99)) & 15);
    // ZED.PCX is not on drive B.
    char line[32];
    // The name is padded to 13 characters and the size right-aligned in 10, the same form as a
    // line of the chooser's list. The size comes from the table, as the file itself is not on this
    // drive.
    std::snprintf(line, sizeof line, "%-13s%10ld", "ZED.PCX", long(zed.size()));
    expectGraphicsText(5, 35, "Could not find", 4);
    expectGraphicsText(6, 30, line, 4);
    // Slot 3 is V3 again; slot 4 is empty: the one red line and nothing else.
    EXPECT_EQ(pixel(433 + 100, 25 + 50),
              pattern(pctoolkit::sourceIndex(100, 640, 205), pctoolkit::sourceIndex(50, 350, 99)) & 15);
    expectGraphicsText(12, 7, "Could not find", 4);
    // Scans the whole of cell 4, 205 by 99 pixels from (7, 128), so that any leftover drawing is
    // caught.
    for (int y = 128; y <= 226; ++y)
        for (int x = 7; x <= 211; ++x) {
            // The 14 characters of "Could not find" at row 12, column 7 cover y 154 to 167 and x
            // 48 to 159.
            bool inText = y >= 154 && y <= 167 && x >= 48 && x < 48 + 14 * 8;
            // The label 4 at row 16, column 2 covers y 210 to 223 and x 8 to 15.
            bool inLabel = y >= 210 && y <= 223 && x >= 8 && x <= 15;
            if (!inText && !inLabel) {
                ASSERT_EQ(pixel(x, y), 0) << x << "," << y;
            }
        }
    // The full view of the version 3 picture stays black.
    ASSERT_EQ(run("{Space}{Down}{Space}{F2}B{Esc}{Esc}{Enter}1"), kKeysRanOut);
    for (int y = 0; y < 350; y += 5)
        for (int x = 0; x < 640; x += 5) {
            ASSERT_EQ(pixel(x, y), 0);
        }
}

// Checks the cache in two stages: first the 128-byte header field by field, then the picture data,
// decoded here and compared bit by bit with the screen that is still showing.
TEST_F(VelloraRun, MenuCacheHoldsTheScreen) {
    writeFile('C', "PIC.PCX", buildPcx(fourPlanes(640, 350)));
    ASSERT_EQ(run("{Enter}"), kKeysRanOut);
    std::vector<uint8_t> file = readFile('C', "MENU.VLR");
    ASSERT_GE(file.size(), 128u);
    pcsys::PcxHeader h = pcsys::parsePcxHeader(file.data());
    EXPECT_EQ(h.manufacturer, 10);
    EXPECT_EQ(h.version, 5);
    EXPECT_EQ(h.encoding, 1);
    EXPECT_EQ(h.bitsperpixel, 1);
    EXPECT_EQ(h.xmin, 0);
    EXPECT_EQ(h.ymin, 0);
    EXPECT_EQ(h.xmax, 639);
    EXPECT_EQ(h.ymax, 349);
    EXPECT_EQ(h.hres, 640);
    EXPECT_EQ(h.vres, 350);
    EXPECT_EQ(h.reserved, 0);
    EXPECT_EQ(h.colorplanes, 4);
    // 640 pixels at one bit each make 80 bytes per plane line.
    EXPECT_EQ(h.bytesperline, 80);
    // Bytes 68 and 69 form one 16-bit value, low byte first, which must be 1.
    EXPECT_EQ(file[68], 1);
    EXPECT_EQ(file[69], 0);
    // Colour 6, bytes 18 to 20, is (170, 170, 0) and not the start-up palette's brown. This is why
    // a menu restored from the cache has 6 in palette register 6, where a freshly built one has
    // 20.
    const uint8_t expectedPalette[48] = {0,  0,   0,   0,   0,   170, 0,   170, 0,  0,   170, 170, 170, 0,   0,   170,
                                         0,  170, 170, 170, 0,   170, 170, 170, 85, 85,  85,  85,  85,  255, 85,  255,
                                         85, 85,  255, 255, 255, 85,  85,  255, 85, 255, 255, 255, 85,  255, 255, 255};
    EXPECT_EQ(std::vector<uint8_t>(h.palette, h.palette + 48),
              std::vector<uint8_t>(expectedPalette, expectedPalette + 48));

    // Each plane line coded by itself; the data decode to the screen.
    size_t at = 128;
    // The data hold, for each row, the lines of planes 0 to 3 one after the other, and `at` runs
    // on through all of them.
    for (int y = 0; y < 350; ++y)
        for (int p = 0; p < 4; ++p) {
            std::vector<uint8_t> line;
            while (line.size() < 80) {
                ASSERT_LT(at, file.size());
                pcsys::PcxCode code = pcsys::decodePcxCode(file.data() + at, file.size() - at);
                // A code that used no bytes would leave `at` where it is, so the test stops here
                // rather than decode the same place again.
                ASSERT_NE(code.used, 0);
                ASSERT_LE(line.size() + code.count, 80u) << "a run crosses a plane line";
                // A PCX run byte has six bits for the count, so 63 is the longest run and a
                // uniform line of 80 bytes needs at least two codes.
                ASSERT_LE(code.count, 63);
                line.insert(line.end(), code.count, code.value);
                at += code.used;
            }
            // The leftmost pixel sits in the highest bit: x = 10 is bit 5 of byte 1. Plane p
            // supplies bit p of the colour number.
            for (int x = 0; x < 640; ++x)
                ASSERT_EQ((line[size_t(x / 8)] >> (7 - x % 8)) & 1, (pixel(x, y) >> p) & 1) << x << "," << y;
        }
    // The last plane line must end exactly at the end of the file, with nothing after it.
    EXPECT_EQ(at, file.size());
}

// The drive holds no pictures, so ENTER leaves all nine slots without a file. The menu is still
// shown and saved, each cell with its message.
TEST_F(VelloraRun, AllCellsFailedStillWritesTheCache) {
    ASSERT_EQ(run("{Enter}"), kKeysRanOut);
    for (int k = 0; k < 9; ++k) {
        static const int rows[] = {5, 5, 5, 12, 12, 12, 20, 20, 20};
        static const int columns[] = {7, 35, 60, 7, 35, 60, 7, 35, 60};
        expectGraphicsText(rows[k], columns[k], "Could not find", 4);
    }
    // More than the 128 header bytes means that picture data were written as well.
    EXPECT_GT(readFile('C', "MENU.VLR").size(), 128u);
}

// One size is smaller than the screen, to show the black rest around it, and the other is larger,
// to show the clipping.
struct ViewCase {
    const char* name;
    int width, height;
};

class FullView : public VelloraRun, public ::testing::WithParamInterface<ViewCase> {};

// Runs three scripts, each starting again at the selection screen: one records the menu, one stops
// inside the view, and one leaves the view and must find the recorded menu.
TEST_P(FullView, ShowsThePictureInItsPaletteThenTheMenuInTheCachePalette) {
    const ViewCase& c = GetParam();
    PictureLayout layout = fourPlanes(c.width, c.height);
    layout.xmin = 30;  // still drawn from the top left corner
    layout.ymin = 12;
    ownPalette(layout);
    writeFile('C', "PIC.PCX", buildPcx(layout));

    ASSERT_EQ(run("{Enter}"), kKeysRanOut);
    std::vector<uint8_t> menu = screenPixels();

    ASSERT_EQ(run("{Enter}1"), kKeysRanOut);
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) {
            // The view is drawn one to one, without scaling, and cut off at the screen's edge;
            // whatever a small picture does not cover stays colour 0.
            uint8_t expected = (x < c.width && y < c.height) ? pattern(x, y) & 15 : 0;
            ASSERT_EQ(pixel(x, y), expected) << x << "," << y;
        }
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(machine().video().paletteRegister(n),
                  pctoolkit::paletteRegisterFor({uint8_t(17 * n), uint8_t(255 - 17 * n), 85}))
            << n;

    // Back on the menu: the same pixels, in the palette the cache holds.
    ASSERT_EQ(run("{Enter}1x"), kKeysRanOut);
    EXPECT_EQ(screenPixels(), menu);
    // Register 6 holds 6 here, while the menu just built had 20. The pixels are equal all the
    // same, since only the palette differs.
    EXPECT_EQ(paletteRegisters(), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 56, 57, 58, 59, 60, 61, 62, 63}));
    std::vector<uint32_t> rgb = session_->screenRgb();
    // Checks the change on the visible colour too. One pixel of colour 6 is enough, as they all go
    // through the same register.
    for (size_t i = 0; i < menu.size(); ++i)
        if (menu[i] == 6) {
            EXPECT_EQ(rgb[i], 0xAAAA00u);
            break;
        }
}

INSTANTIATE_TEST_SUITE_P(Pictures, FullView,
                         ::testing::Values(ViewCase{"small", 320, 200}, ViewCase{"large", 800, 600}),
                         [](const auto& info) { return std::string(info.param.name); });

// ENTER at once fills slot 1 only, so 5 picks a slot without a picture. The key after it closes
// the black view and brings the menu back.
TEST_F(VelloraRun, EmptySlotViewIsBlackUntilAKey) {
    writeFile('C', "PIC.PCX", buildPcx(fourPlanes(64, 32)));
    ASSERT_EQ(run("{Enter}"), kKeysRanOut);
    std::vector<uint8_t> menu = screenPixels();
    ASSERT_EQ(run("{Enter}5"), kKeysRanOut);
    for (int y = 0; y < 350; y += 3)
        for (int x = 0; x < 640; x += 3) {
            ASSERT_EQ(pixel(x, y), 0);
        }
    ASSERT_EQ(run("{Enter}5x"), kKeysRanOut);
    EXPECT_EQ(screenPixels(), menu);
}

// The keys that do nothing, and boxes that leave the menu as it was.
struct BoxCase {
    const char* name;
    const char* keys;
};

class MenuKeys : public VelloraRun, public ::testing::WithParamInterface<BoxCase> {};

// Compares pixels and registers with a menu that got no further keys. The registers matter as
// well: a reload from the cache would change register 6 even with equal pixels.
TEST_P(MenuKeys, LeaveTheMenuExactlyAsBefore) {
    writeFile('C', "PIC.PCX", buildPcx(fourPlanes(640, 350)));
    ASSERT_EQ(run("{Enter}"), kKeysRanOut);
    std::vector<uint8_t> menu = screenPixels();
    std::vector<uint8_t> palette = paletteRegisters();
    ASSERT_EQ(run(std::string("{Enter}") + GetParam().keys), kKeysRanOut);
    EXPECT_EQ(screenPixels(), menu);
    EXPECT_EQ(paletteRegisters(), palette);
}

// Up and Ins open the boxes because their scan codes, 72 and 82, are H and R. In noticeByIns the
// box must take both codes of Right: its second one, 77, is M and would otherwise leave for the
// selection screen.
INSTANTIATE_TEST_SUITE_P(Keys, MenuKeys,
                         ::testing::Values(BoxCase{"inertKeys", "0Z{Enter}{Esc}{Space}{F5}"},
                                           BoxCase{"helpClosedByKey", "hx"}, BoxCase{"helpTwice", "H{F1}Hq"},
                                           BoxCase{"helpByUpArrow", "{Up}{Down}"}, BoxCase{"noticeClosedByKey", "rx"},
                                           BoxCase{"noticeByIns", "{Ins}{Right}"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An extended key's 0 does nothing on the menu; its scan code then acts as
// the character of the same value.
enum class Outcome { FullView, HelpBox, NoticeBox, Selection, Closing };

// The outcome names the screen on which the script must stop; the test looks for something found
// on that screen.
struct ScanCase {
    const char* name;
    const char* keys;
    Outcome outcome;
};

class MenuScanCodes : public VelloraRun, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(MenuScanCodes, ActAsTheirCharacters) {
    writeFile('C', "PIC.PCX", buildPcx(fourPlanes(320, 200)));
    ASSERT_EQ(run(std::string("{Enter}") + GetParam().keys), kKeysRanOut);
    switch (GetParam().outcome) {
        case Outcome::FullView:
            for (int y = 0; y < 350; y += 7)
                for (int x = 0; x < 640; x += 7)
                    ASSERT_EQ(pixel(x, y), (x < 320 && y < 200) ? pattern(x, y) & 15 : 0) << x << "," << y;
            break;
        case Outcome::HelpBox: expectGraphicsText(3, 3, "To use this program", 15); break;
        case Outcome::NoticeBox: expectGraphicsText(11, 49, "10/25/90", 15); break;
        case Outcome::Selection:
            // Mode 3 is the 80-column colour text mode, so the program has left the graphics menu.
            EXPECT_EQ(videoMode(), 3);
            expectText(2, 16, "The VELLORA will only view PCX pictures at", 0x0F);
            break;
        case Outcome::Closing:
            EXPECT_EQ(videoMode(), 3);
            // In attribute 0x89 the high bit makes the text blink and 9 is light blue.
            expectText(22, 33, "PRESS ANY KEY", 0x89);
            break;
    }
}

// The scan codes behind the cases are Alt+N 49 (1), Alt+F1 104 (h), Ins 82 (R), Alt+F6 109 (m),
// Right 77 (M) and Alt+F10 113 (q). In the last case the 0 of Up ends the view and its 72 (H)
// reaches the menu.
INSTANTIATE_TEST_SUITE_P(Keys, MenuScanCodes,
                         ::testing::Values(ScanCase{"altN", "{Alt+N}", Outcome::FullView},
                                           ScanCase{"altF1", "{Alt+F1}", Outcome::HelpBox},
                                           ScanCase{"ins", "{Ins}", Outcome::NoticeBox},
                                           ScanCase{"altF6", "{Alt+F6}", Outcome::Selection},
                                           ScanCase{"right", "{Right}", Outcome::Selection},
                                           ScanCase{"altF10", "{Alt+F10}", Outcome::Closing},
                                           // A view ended by an extended key: Up then opens the help box.
                                           ScanCase{"viewEndedByUp", "1{Up}", Outcome::HelpBox}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VelloraRun, HelpAndNoticeBoxesAreDrawnOverTheMenu) {
    writeFile('C', "PIC.PCX", buildPcx(fourPlanes(640, 350)));
    ASSERT_EQ(run("{Enter}h"), kKeysRanOut);
    // The corners (5, 22) and (190, 240) lie on the red border. The pixel one step inside the
    // first is black, so the box is filled over the thumbnail beneath.
    EXPECT_EQ(pixel(5, 22), 12);
    EXPECT_EQ(pixel(190, 240), 12);
    EXPECT_EQ(pixel(100, 240), 12);
    EXPECT_EQ(pixel(195, 245), 0);  // shadow
    EXPECT_EQ(pixel(6, 23), 0);
    expectGraphicsText(3, 3, "To use this program", 15);
    expectGraphicsText(12, 3, "THE VELLORA", 4);
    expectGraphicsText(17, 3, "comming soon.", 15);

    ASSERT_EQ(run("{Enter}r"), kKeysRanOut);
    EXPECT_EQ(pixel(160, 130), 12);
    EXPECT_EQ(pixel(480, 280), 12);
    // The shadow reaches five pixels right of and below the corner (480, 280), as it does on the
    // help box.
    EXPECT_EQ(pixel(485, 285), 0);
    expectGraphicsText(11, 23, "   THE VELLORA", 4);
    expectGraphicsText(11, 49, "10/25/90", 15);
    expectGraphicsText(17, 22, "and soon support other picture formats.", 15);
    expectGraphicsText(18, 22, "Hope you enjoy The Vellora.", 15);
}

// A menu restored after a view must be the one just built, even when MENU.VLR still holds an older
// one. The old and new pictures differ, so loading the stale file would show up in the pixels.
TEST_F(VelloraRun, FailedSaveRestoresTheMenuJustBuilt) {
    // An older menu of another picture, in a read-only "MENU.VLR".
    writeFile('C', "OLD.PCX", buildPcx(fourPlanes(640, 350)));
    ASSERT_EQ(run("{Enter}"), kKeysRanOut);
    fs::remove(drive('C') / "OLD.PCX");
    ::chmod((drive('C') / "MENU.VLR").c_str(), 0444);
    // Kept to prove that the second run left the file's bytes alone.
    std::vector<uint8_t> older = readFile('C', "MENU.VLR");

    PictureLayout other = fourPlanes(100, 50);
    // Gives only colours 9 to 15, so the new thumbnail has no black and none of the lower colours
    // of the old one.
    other.pixel = [](int x, int y) { return uint8_t((x + y) % 7 + 9); };
    writeFile('C', "NEW.PCX", buildPcx(other));
    ASSERT_EQ(run("{Enter}"), kKeysRanOut);
    std::vector<uint8_t> menu = screenPixels();
    EXPECT_EQ(readFile('C', "MENU.VLR"), older);  // the save failed

    ASSERT_EQ(run("{Enter}1x"), kKeysRanOut);
    EXPECT_EQ(screenPixels(), menu);
    // The restored menu gets the cache's palette, with 6 in register 6, although it does not come
    // from the file.
    EXPECT_EQ(paletteRegisters(), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 56, 57, 58, 59, 60, 61, 62, 63}));
}

TEST_F(VelloraRun, FullDiskRestoresTheMenuJustBuilt) {
    writeFile('C', "NEW.PCX", buildPcx(fourPlanes(640, 350)));
    ASSERT_EQ(run("{Enter}"), kKeysRanOut);
    std::vector<uint8_t> menu = screenPixels();
    // The reference run has just written a cache; it must go, or the next run would have an old
    // file to fall back on.
    fs::remove(drive('C') / "MENU.VLR");

    pcbox::Session& s = session("{Enter}1x");
    // The session is prepared first and run afterwards, so that the disk is already full when the
    // menu is saved. The cache cannot fit in 2000 bytes: 350 rows of 4 plane lines, at no less
    // than two codes of two bytes each, come to 5600 bytes without the header.
    s.dos().drive('C')->setFreeSpace(2000);
    ASSERT_EQ(runPrepared(), kKeysRanOut);
    EXPECT_EQ(screenPixels(), menu);
}

struct ClosingCase {
    const char* name;
    const char* keys;
};

class Closing : public VelloraRun, public ::testing::WithParamInterface<ClosingCase> {};

// The same keys are run twice. Alone they must stop at page 1 with the script used up, which
// proves that the page waits; with one more key the program ends with 0.
TEST_P(Closing, TwoPagesThenExitStatusZero) {
    writeFile('C', "PIC.PCX", buildPcx(fourPlanes(64, 32)));
    std::string keys = GetParam().keys;
    // Page 1 waits for its key.
    ASSERT_EQ(run(keys), kKeysRanOut);
    EXPECT_EQ(videoMode(), 3);
    expectText(4, 9, "  This is my version of a picture viewer, I always forget", 0x0E);
    expectText(13, 9, "and I hope you find it as usefull as I have.", 0x0E);
    EXPECT_NE(textAt(14, 9, 1) + textAt(14, 10, 1) + textAt(14, 11, 1), "   ");
    EXPECT_EQ(cell(16, 11).attribute, 0x0E);
    expectText(22, 33, "PRESS ANY KEY", 0x89);
    // Any key, an extended one by its 0 code: page 2 and the end.
    ASSERT_EQ(run(keys + "{F3}"), 0);
    EXPECT_EQ(videoMode(), 3);
    expectText(4, 9, "  Thank you for using THE VELLORA, version 1.05.", 0x0E);
    // Page 2 waits for nothing, so the 13 characters of the prompt must be gone.
    EXPECT_EQ(textAt(22, 33, 13), std::string(13, ' '));
}

// PgDn quits through its scan code 81, which is Q. F10 quits from the chooser before a menu
// exists, and shows the same two pages.
INSTANTIATE_TEST_SUITE_P(Keys, Closing,
                         ::testing::Values(ClosingCase{"quitFromMenu", "{Enter}q"},
                                           ClosingCase{"pgDnFromMenu", "{Enter}{PgDn}"},
                                           ClosingCase{"f10FromChooser", "{F10}"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected lines depend on two things: whether the keys build a menu, and whether the file can
// be replaced.
struct PageTwoCase {
    const char* name;
    const char* keys;
    bool readOnlyCache;              // an older MENU.VLR that the save cannot replace
    std::vector<std::string> lines;  // rows 6 on
};

class PageTwo : public VelloraRun, public ::testing::WithParamInterface<PageTwoCase> {};

// Page 2 tells what became of the menu cache, and nothing that is not so.
TEST_P(PageTwo, SaysWhatBecameOfTheMenuCache) {
    writeFile('C', "PIC.PCX", buildPcx(fourPlanes(64, 32)));
    if (GetParam().readOnlyCache) {
        // Three bytes are no valid picture, but the content does not matter: the file only has to
        // exist and refuse writing.
        writeFile('C', "MENU.VLR", {1, 2, 3});
        ::chmod((drive('C') / "MENU.VLR").c_str(), 0444);
    }
    // The added x answers page 1, so page 2 is on the screen when the program ends.
    ASSERT_EQ(run(std::string(GetParam().keys) + "x"), 0);
    int row = 6;
    for (const std::string& line : GetParam().lines) expectText(row++, 9, line, 0x0E);
    // After the loop `row` is the one below the last expected line and must be blank, which
    // catches a message too many: the two lines of noMenu fill rows 6 and 7, so row 8 is checked.
    EXPECT_EQ(textAt(row, 9, 60), std::string(60, ' '));
}

INSTANTIATE_TEST_SUITE_P(Cases, PageTwo,
                         ::testing::Values(PageTwoCase{"menuSaved",
                                                       "{Enter}q",
                                                       false,
                                                       {"  The last menu you built is kept in the file MENU.VLR in",
                                                        "the directory it was made in; your pictures themselves are",
                                                        "left on their disks exactly as they were."}},
                                           PageTwoCase{"saveFailed",
                                                       "{Enter}q",
                                                       true,
                                                       {"  The last menu you built could not be saved in the file",
                                                        "MENU.VLR; your pictures themselves are left on their disks",
                                                        "exactly as they were."}},
                                           PageTwoCase{"noMenu",
                                                       "{F10}",
                                                       false,
                                                       {"  No menu was built, so no MENU.VLR was written; your",
                                                        "pictures are left on their disks exactly as they were."}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A is wide and B is tall, so their thumbnails differ. The second pass puts B into slot 1 and
// leaves slot 2 alone; if the table were cleared, cell 2 would have no picture to match.
TEST_F(VelloraRun, MoreChoicesStartsANewPassWithTheTableKept) {
    writeFile('C', "A.PCX", buildPcx(fourPlanes(64, 32)));
    writeFile('C', "B.PCX", buildPcx(fourPlanes(32, 64)));
    // Pass 1: slots 1 and 2 (A, then B); pass 2 ends with ENTER in slot 1 on B.
    ASSERT_EQ(run("{Space}{Down}{Enter}m"), kKeysRanOut);
    // The m has left the menu for a new selection screen in text mode, whose label column starts
    // empty even though the table still holds both names.
    EXPECT_EQ(videoMode(), 3);
    expectText(2, 16, "The VELLORA will only view PCX pictures at", 0x0F);
    EXPECT_EQ(textAt(10, 43, 12), std::string(12, ' '));  // no labels yet in the new pass
    ASSERT_EQ(run("{Space}{Down}{Enter}m{Down}{Enter}"), kKeysRanOut);
    // Both cells show B's thumbnail now.
    for (int i = 0; i < 205; i += 9) EXPECT_EQ(pixel(7 + i, 60), pixel(220 + i, 60)) << i;
}

}  // namespace
}  // namespace vellora::test
