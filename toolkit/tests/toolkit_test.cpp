// The toolkit operations as a DOS program calls them, in a headless PC.
#include "toolkit/toolkit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/dos/dos.h"
#include "platform/host/session.h"
#include "common/tests/stored_picture.h"
#include "toolkit/tests/pcx_picture_builder.h"
#include "platform/video/video.h"
#include "tests/support/scratch_directory.h"

namespace pctoolkit {
namespace {

namespace fs = std::filesystem;
using test::buildPcx;
using test::PictureLayout;

// Fixture for running toolkit calls inside an emulated PC whose drive C is a scratch directory on
// the host. A test writes its input files there, runs a body through runInGraphics, and then
// checks the screen and the files from outside, since the session outlives the program. Members
// are initialised in order: scratch_ must stay before dir_, which takes its path from it.
class ToolkitRun : public ::testing::Test {
protected:
    void TearDown() override { session_.reset(); }
    void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A file that is missing or cannot be opened gives an empty vector, not an error, so compare
    // the content rather than rely on the call failing.
    std::vector<uint8_t> readFile(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces any earlier session, so references into the old one end here. The returned
    // reference is good until TearDown or the next call.
    pcbox::Session& makeSession() {
        pcbox::SessionOptions options;
        options.display = pcbox::DisplayChoice::Headless;
        options.drives = {{'C', dir_}};
        session_ = std::make_unique<pcbox::Session>(options);
        return *session_;
    }
    // Runs `body` as a DOS program's main with the toolkit in the graphics mode.
    void runInGraphics(const std::function<void(Toolkit&)>& body, bool graphics = true) {
        // A session the test made beforehand is kept, so the test can hold a reference to it and
        // change the machine while the body runs.
        if (!session_) makeSession();
        pcsys::DosProgram program;
        program.name = "TKTEST";
        program.image.assign(16, 0x90);
        program.main = [&](pcsys::Cpu& cpu) {
            pcsys::PcServices pc(cpu);
            // The toolkit lives only as long as the program's main; images and other state tied to
            // it cannot be carried from one run to the next.
            Toolkit tk(pc);
            // The display kind is chosen even when graphics is false, so such a body differs only
            // in not having entered the graphics mode.
            EXPECT_EQ(chooseDisplayKind(tk, kEga640x350x16), kOk);
            if (graphics) {
                EXPECT_EQ(enterGraphicsMode(tk, 1), kOk);
            }
            body(tk);
            return 0;
        };
        // Main returns 0 even when a check in the body fails, because a failed ASSERT only leaves
        // the body. This line therefore reports trouble in running the program, not in the body.
        ASSERT_EQ(session_->runProgram(program, ""), 0);
    }
    // Reads the screen as the last program left it, so it needs a session and is meant for use
    // after runInGraphics.
    uint8_t pixel(int x, int y) { return session_->machine().video().pixel(x, y); }

    pcbox::test::ScratchDirectory scratch_{"toolkit-test"};
    fs::path dir_ = scratch_.path();
    std::unique_ptr<pcbox::Session> session_;
};

// One step right changes the value by 3 or 4 and one step down by 5 or, in combination, by other
// amounts modulo 16, so a picture drawn one pixel off in either direction fails at once. For
// example, pattern(5, 3) is (15 + 15 + 0) & 15 = 14.
uint8_t pattern(int x, int y) { return uint8_t((x * 3 + y * 5 + x / 7) & 15); }

// Keeps the builder's defaults of four planes of one bit, which store the whole 0 to 15 value of
// the pattern.
PictureLayout patterned(int width, int height) {
    PictureLayout layout;
    layout.width = width;
    layout.height = height;
    layout.pixel = pattern;
    return layout;
}

TEST_F(ToolkitRun, ScreenOperationsFailOutsideTheGraphicsMode) {
    // The picture exists and is valid, so the refusal to show it can only come from the screen
    // mode.
    writeFile("P.PCX", buildPcx(patterned(20, 10)));
    runInGraphics(
        [](Toolkit& tk) {
            OffscreenImage image;
            // Images live in memory, not on the screen, so creating, loading and freeing one must
            // work in text mode as well.
            ASSERT_EQ(createOffscreenImage(tk, kConventionalMemory, image, kEga640x350x16, 8, 8), kOk);
            EXPECT_EQ(clearScreenPage(tk, 0, 0), kErrNotGraphics);
            EXPECT_EQ(showPictureFile(tk, "P.PCX", 0, 0, 0), kErrNotGraphics);
            EXPECT_EQ(showOffscreenImage(tk, image, 0, 0, 0, 0, 7, 7, 0), kErrNotGraphics);
            EXPECT_EQ(saveScreenPicture(tk, "S.PCX", 0, 0, 7, 7, 0), kErrNotGraphics);
            // Reading a picture into an image needs no screen.
            EXPECT_EQ(loadPictureScaled(tk, "P.PCX", image), kOk);
            EXPECT_EQ(freeOffscreenImage(tk, image), kOk);
            // Freeing clears the segment, which marks the variable as holding no image.
            EXPECT_EQ(image.segment, 0);
            EXPECT_EQ(chooseDisplayKind(tk, 0x12), kErrBadArgument);
        },
        false);
    // Still the text mode, so none of the refused calls switched it. The missing S.PCX shows that
    // the mode is checked before the output file is created.
    EXPECT_EQ(session_->machine().video().mode(), 3);
    EXPECT_FALSE(fs::exists(dir_ / "S.PCX"));
}

TEST_F(ToolkitRun, EnteringTheActiveModeChangesNothing) {
    runInGraphics([](Toolkit& tk) {
        tk.pc.setLineColour(9);
        tk.pc.drawLine(10, 10, 20, 10);
        // Register 8 is set to 8 instead of the 56 that matches the startup dark grey, so a
        // reloaded palette would be noticed.
        uint8_t palette[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
        tk.pc.setPalette(palette);
        EXPECT_EQ(enterGraphicsMode(tk, 1), kOk);
    });
    // Setting the mode again would normally clear the screen and reload the palette. The line and
    // register 8 both surviving shows that the second call left the mode alone.
    EXPECT_EQ(pixel(15, 10), 9);
    EXPECT_EQ(session_->machine().video().paletteRegister(8), 8);
}

struct PaletteCase {
    const char* name;
    std::function<std::vector<uint8_t>()> file;  // empty vector: no file
    int16_t expected;
};

class PaletteRead : public ToolkitRun, public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(PaletteRead, GivesRegistersOrFails) {
    std::vector<uint8_t> bytes = GetParam().file();
    // An empty vector stands for a missing file, so an empty file cannot be expressed as a case.
    if (!bytes.empty()) writeFile("P.PCX", bytes);
    PaletteBuffer palette{};
    // A filler value in advance makes entries the call never wrote visible; entry 16 in particular
    // must be set to 0 and not just left alone.
    palette.fill(0xEE);
    int16_t result = 1;
    runInGraphics([&](Toolkit& tk) { result = readPicturePalette(tk, kEga640x350x16, "P.PCX", palette); });
    EXPECT_EQ(result, GetParam().expected);
    if (result == kOk) {
        // Colour n was (17n, 255 - 17n, 85).
        for (int n = 0; n < 16; ++n)
            EXPECT_EQ(palette[size_t(n)], paletteRegisterFor({uint8_t(17 * n), uint8_t(255 - 17 * n), 85}));
        EXPECT_EQ(palette[16], 0);
    }
}

// The components run in opposite directions so that swapped red and green are caught. Colour 5 is
// (85, 170, 85): weak red 32, strong green 2 and weak blue 8 give register 42.
std::vector<uint8_t> withPalette(int version) {
    PictureLayout layout = patterned(8, 2);
    layout.version = version;
    for (int n = 0; n < 16; ++n) {
        layout.headerPalette[3 * n] = uint8_t(17 * n);
        layout.headerPalette[3 * n + 1] = uint8_t(255 - 17 * n);
        layout.headerPalette[3 * n + 2] = 85;
    }
    return buildPcx(layout);
}

// The version 3 file carries the same palette bytes as the version 5 one, so the version alone
// causes the refusal.
INSTANTIATE_TEST_SUITE_P(Files, PaletteRead,
                         ::testing::Values(PaletteCase{"versionFive", [] { return withPalette(5); }, kOk},
                                           PaletteCase{"versionThree", [] { return withPalette(3); }, kErrVersion},
                                           PaletteCase{"missing", [] { return std::vector<uint8_t>{}; }, kErrOpen},
                                           PaletteCase{"shortHeader",
                                                       [] {
                                                           auto b = withPalette(5);
                                                           // One byte less than the 128-byte header.
                                                           b.resize(127);
                                                           return b;
                                                       },
                                                       kErrRead}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ShowCase {
    const char* name;
    std::function<std::vector<uint8_t>()> file;
    int16_t expected;
};

class ShowRefusal : public ToolkitRun, public ::testing::WithParamInterface<ShowCase> {};

// The display kind and mode are valid here, so each result comes from the file's content.
TEST_P(ShowRefusal, RefusesWhatTheDisplayCannotTake) {
    writeFile("P.PCX", GetParam().file());
    int16_t result = 1;
    runInGraphics([&](Toolkit& tk) { result = showPictureFile(tk, "P.PCX", 0, 0, 0); });
    EXPECT_EQ(result, GetParam().expected);
}

// Each file is built whole and then differs from a showable picture in one respect, so the
// expected status can be traced to that respect.
INSTANTIATE_TEST_SUITE_P(Files, ShowRefusal,
                         ::testing::Values(ShowCase{"notPcx",
                                                    [] {
                                                        auto b = buildPcx(patterned(16, 4));
                                                        b[0] = 5;
                                                        return b;
                                                    },
                                                    kErrNotPcx},
                                           ShowCase{"eightBits",
                                                    [] {
                                                        PictureLayout s = patterned(16, 4);
                                                        s.planes = 1;
                                                        s.bitsPerPixel = 8;
                                                        return buildPcx(s);
                                                    },
                                                    kErrUnsupported},
                                           ShowCase{"fivePlanes",
                                                    [] {
                                                        PictureLayout s = patterned(16, 4);
                                                        s.planes = 5;
                                                        return buildPcx(s);
                                                    },
                                                    kErrUnsupported},
                                           ShowCase{"truncated",
                                                    [] {
                                                        auto b = buildPcx(patterned(64, 40));
                                                        // These pictures have no palette trailer, so the 20
                                                        // bytes cut off are codes of the last lines. The
                                                        // header is intact and the error appears only once
                                                        // the reading gets that far.
                                                        b.resize(b.size() - 20);
                                                        return b;
                                                    },
                                                    kErrRead},
                                           ShowCase{"sizesLie",
                                                    [] {
                                                        auto b = buildPcx(patterned(16, 4));
                                                        b[66] = 1;  // bytesperline 1 for 16 pixels
                                                        b[67] = 0;
                                                        return b;
                                                    },
                                                    kErrBadSizes}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolkitRun, ShowsPlanesAtAnOffsetCutAtTheEdges) {
    // The three pictures start at columns 3, 201 and 587. None is a multiple of 8, so with eight
    // pixels to a byte in each plane, the picture bytes have to be shifted into place.
    PictureLayout one = patterned(100, 30);
    one.planes = 1;
    writeFile("ONE.PCX", buildPcx(one));
    PictureLayout three = patterned(50, 20);
    three.planes = 3;
    writeFile("THREE.PCX", buildPcx(three));
    writeFile("FOUR.PCX", buildPcx(patterned(100, 40)));
    runInGraphics([](Toolkit& tk) {
        // Colour 8 has only plane 3 set. It marks untouched pixels, and it shows whether the
        // three-plane picture leaves that plane alone.
        tk.pc.setLineColour(8);
        tk.pc.fillRectangle(0, 0, 639, 349);
        EXPECT_EQ(showPictureFile(tk, "ONE.PCX", 3, 2, 0), kOk);
        EXPECT_EQ(showPictureFile(tk, "THREE.PCX", 201, 100, 0), kOk);
        EXPECT_EQ(showPictureFile(tk, "FOUR.PCX", 587, 330, 0), kOk);
    });
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 110; ++x) {
            // The 100 x 30 picture at (3, 2) covers columns 3 to 102 and rows 2 to 31. The loop
            // goes beyond it on each side, so spilled pixels are caught too.
            bool inside = x >= 3 && x < 103 && y >= 2 && y < 32;
            // A single plane is drawn in black and white: a set bit gives 15, so it goes to all
            // four planes, and a clear bit erases the background to 0.
            uint8_t expected = inside ? ((pattern(x - 3, y - 2) & 1) ? 15 : 0) : 8;
            ASSERT_EQ(pixel(x, y), expected) << x << "," << y;
        }
    // Three planes set planes 0 to 2; plane 3 keeps what was there (colour 8).
    for (int y = 100; y < 120; ++y)
        for (int x = 201; x < 251; ++x) ASSERT_EQ(pixel(x, y), (pattern(x - 201, y - 100) & 7) | 8) << x << "," << y;
    // First column past the 50-pixel picture, which ends at 250.
    EXPECT_EQ(pixel(251, 100), 8);
    // Cut at the right and bottom edges.
    for (int y = 330; y < 350; ++y)
        for (int x = 587; x < 640; ++x) ASSERT_EQ(pixel(x, y), pattern(x - 587, y - 330)) << x << "," << y;
    // Column just left of the cut picture; 53 of its 100 columns and 20 of its 40 rows fit on the
    // screen.
    EXPECT_EQ(pixel(586, 340), 8);
}

// The full-size view of a picture stored uncompressed by GraphicsMagick.
TEST_F(ToolkitRun, ShowsStoredRowsAsTheyAre) {
    writeFile("STORED.PCX", pcsys::test::storedPicture());
    runInGraphics([](Toolkit& tk) {
        tk.pc.setLineColour(8);
        tk.pc.fillRectangle(0, 0, 639, 349);
        EXPECT_EQ(showPictureFile(tk, "STORED.PCX", 0, 0, 0), kOk);
    });
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 24; ++x) {
            // The leftmost pixel is the highest bit: x = 10 is in byte 1, bit 7 - 2 = 5.
            bool lit = (pcsys::test::kStoredRows[size_t(y)][size_t(x / 8)] >> (7 - x % 8)) & 1;
            ASSERT_EQ(pixel(x, y), lit ? 15 : 0) << x << "," << y;
        }
    // The picture is 24 pixels wide, so column 24 must keep the background.
    EXPECT_EQ(pixel(24, 0), 8);
}

TEST_F(ToolkitRun, OffscreenImageCopiesFromAPointIntoARectangle) {
    // The picture has exactly the image's size, so loading it scaled copies each pixel and the
    // pattern can be checked without the index rule.
    writeFile("P.PCX", buildPcx(patterned(205, 99)));
    runInGraphics([](Toolkit& tk) {
        OffscreenImage image;
        ASSERT_EQ(createOffscreenImage(tk, kConventionalMemory, image, kEga640x350x16, 205, 99), kOk);
        // The image begins with its width as a word at offset 0 of its segment.
        EXPECT_EQ(tk.pc.cpu().readWord(pcsys::FarPtr{0, image.segment}), 205);
        EXPECT_EQ(loadPictureScaled(tk, "P.PCX", image), kOk);
        tk.pc.setLineColour(2);
        tk.pc.fillRectangle(0, 0, 639, 349);
        // From image point (5, 3) into a 30 x 10 rectangle at an odd column.
        EXPECT_EQ(showOffscreenImage(tk, image, 5, 3, 101, 50, 130, 59, 0), kOk);
        // The whole image, cut by the screen's right edge.
        EXPECT_EQ(showOffscreenImage(tk, image, 0, 0, 500, 200, 704, 298, 0), kOk);
        EXPECT_EQ(freeOffscreenImage(tk, image), kOk);
        // After freeing, the variable no longer holds an image, so loading into it is refused
        // instead of writing to memory that went back to DOS.
        EXPECT_EQ(loadPictureScaled(tk, "P.PCX", image), kErrBadArgument);
    });
    // Both corners of the target rectangle are included, so 101 to 130 is 30 columns. Screen point
    // (101, 50) shows image point (5, 3), colour 14, and the loop's margin of two pixels checks
    // that the edges are not overrun.
    for (int y = 48; y < 62; ++y)
        for (int x = 99; x < 133; ++x) {
            bool inside = x >= 101 && x <= 130 && y >= 50 && y <= 59;
            ASSERT_EQ(pixel(x, y), inside ? pattern(x - 101 + 5, y - 50 + 3) : 2) << x << "," << y;
        }
    // The rectangle asks for 205 columns from 500 on, but only the 140 up to column 639 exist.
    for (int y = 200; y < 299; ++y)
        for (int x = 500; x < 640; ++x) ASSERT_EQ(pixel(x, y), pattern(x - 500, y - 200)) << x << "," << y;
}

TEST_F(ToolkitRun, ImagesGoBackToDos) {
    runInGraphics([](Toolkit& tk) {
        // At four bits a pixel one such image takes about 112000 bytes, so 640K holds no more than
        // five. Blocks that did not go back would make creation fail within the first few rounds.
        for (int i = 0; i < 200; ++i) {
            OffscreenImage image;
            ASSERT_EQ(createOffscreenImage(tk, kConventionalMemory, image, kEga640x350x16, 640, 350), kOk) << i;
            // A copy of a variable that holds an image counts as in use, so creating into it is
            // refused. It names the same memory as the first, so only one of the two may be freed.
            OffscreenImage second = image;
            EXPECT_EQ(createOffscreenImage(tk, kConventionalMemory, second, kEga640x350x16, 8, 8), kErrBadArgument);
            ASSERT_EQ(freeOffscreenImage(tk, image), kOk);
        }
        OffscreenImage huge;
        // About 6 million bytes, far more than real-mode addresses can reach.
        EXPECT_EQ(createOffscreenImage(tk, kConventionalMemory, huge, kEga640x350x16, 4000, 3000), kErrNoMemory);
        // This size would fit easily, so the refusal comes from the memory kind.
        EXPECT_EQ(createOffscreenImage(tk, 1, huge, kEga640x350x16, 8, 8), kErrBadArgument);
    });
}

TEST_F(ToolkitRun, SavedRectangleShowsAgainAndMatchesItsCopy) {
    writeFile("P.PCX", buildPcx(patterned(300, 120)));
    std::vector<uint8_t> coded;
    runInGraphics([&](Toolkit& tk) {
        ASSERT_EQ(showPictureFile(tk, "P.PCX", 0, 0, 0), kOk);
        // The rectangle is 201 x 70 with both corners included, and its left edge at column 13
        // lies inside a byte.
        ASSERT_EQ(saveScreenPicture(tk, "S.PCX", 13, 7, 213, 76, 0, &coded), kOk);
        // Clears the page so that the pixels checked later can only come from the saved file.
        EXPECT_EQ(clearScreenPage(tk, 0, 0), kOk);
        EXPECT_EQ(showPictureFile(tk, "S.PCX", 300, 200, 0), kOk);
    });
    std::vector<uint8_t> file = readFile("S.PCX");
    // The copy handed back must equal the file byte for byte, header included.
    EXPECT_EQ(file, coded);
    pcsys::PcxHeader h = pcsys::parsePcxHeader(file.data());
    // The header records where the rectangle was on the screen, yet showing the file uses the
    // position passed to the call: it appears at (300, 200), not offset by 13 and 7.
    EXPECT_EQ(h.xmin, 13);
    EXPECT_EQ(h.xmax, 213);
    EXPECT_EQ(h.ymax, 76);
    EXPECT_EQ(h.bytesperline, 26);  // 201 pixels: 26 bytes, even
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 201; ++x) ASSERT_EQ(pixel(300 + x, 200 + y), pattern(13 + x, 7 + y)) << x << "," << y;
    // The last drawn column is 500. Each line holds 208 bits for 201 pixels, and the seven spare
    // ones must not reach the screen.
    EXPECT_EQ(pixel(501, 200), 0);
}

TEST_F(ToolkitRun, FailedSavesAreReportedAndKeepTheCopy) {
    writeFile("RO.PCX", {1, 2, 3});
    ::chmod((dir_ / "RO.PCX").c_str(), 0444);
    // Made before the run because the body needs the drive to shrink its free space partway
    // through; runInGraphics then reuses this session.
    pcbox::Session& s = makeSession();
    std::vector<uint8_t> roCopy, fullCopy;
    int16_t roResult = 1, fullResult = 1, badRect = 1;
    runInGraphics([&](Toolkit& tk) {
        tk.pc.setLineColour(5);
        // Nothing draws between the two full-screen saves, which is why their copies can be
        // compared later.
        tk.pc.drawLine(0, 0, 639, 349);
        roResult = saveScreenPicture(tk, "RO.PCX", 0, 0, 639, 349, 0, &roCopy);
        // Set only after the first save, so that one fails on the read-only file and not on space.
        s.dos().drive('C')->setFreeSpace(1000);
        fullResult = saveScreenPicture(tk, "FULL.PCX", 0, 0, 639, 349, 0, &fullCopy);
        // Column 640 is one past the last. The disk is still nearly full, so a bad-argument result
        // shows that the rectangle is judged before any writing.
        badRect = saveScreenPicture(tk, "X.PCX", 0, 0, 640, 349, 0);
    });
    EXPECT_EQ(roResult, kErrCreate);
    // A save that cannot open its target must leave the old content in place.
    EXPECT_EQ(readFile("RO.PCX"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(fullResult, kErrWrite);
    EXPECT_EQ(badRect, kErrBadArgument);
    // The copy holds the complete picture even when the file fails, wherever the failure happened.
    EXPECT_EQ(roCopy, fullCopy);
    // A run code covers at most 63 bytes, so an 80-byte plane line needs at least two. The bound
    // of 1528 bytes also exceeds the 1000 left free, so the second save could not have fitted.
    EXPECT_GT(roCopy.size(), 128u + 350u * 4u);
}

}  // namespace
}  // namespace pctoolkit
