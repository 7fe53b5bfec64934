// tambrix in the session, as a person uses it: typed at the prompt, Alt-F7
// over the prompt and over the other programs, removed with /U.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/programs.h"
#include "platform/video/font_8x14.h"
#include "tambrix/tests/support.h"
#include "shell/command_shell.h"

namespace tambrix {
namespace {

using pcsys::TextCell;

pcbox::SessionOptions shellOptions(const pcbox::test::ScratchDirectory& dir, std::string keys) {
    pcbox::SessionOptions o = test::sessionOptions(dir, std::move(keys));
    o.programs = pcbox::knownPrograms();
    o.shell = shell::commandShellProgram;
    return o;
}

// Every 8x14 cell of the picture shows its text cell: the glyph in the
// foreground colour on the background colour.
void expectPictureShows(const test::Picture& pic, const std::vector<TextCell>& cells) {
    int wrongCells = 0;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            TextCell cell = cells[size_t(r * 80 + c)];
            int fg = cell.attribute & 0x0F, bg = cell.attribute >> 4;
            bool same = true;
            for (int y = 0; y < 14 && same; ++y) {
                uint8_t bits = pcbox::kFont8x14[cell.character * 14 + y];
                for (int x = 0; x < 8; ++x)
                    if (pic.at(c * 8 + x, r * 14 + y) != ((bits & (0x80 >> x)) ? fg : bg)) same = false;
            }
            if (!same && wrongCells++ < 5)
                ADD_FAILURE() << "cell at row " << r + 1 << " column " << c + 1 << " ('" << char(cell.character)
                              << "', " << int(cell.attribute) << ") is not in the picture";
        }
    EXPECT_EQ(wrongCells, 0);
}

struct OverCase {
    const char* program;  // "" for the prompt itself
    const char* name;
};

class CaptureOver : public ::testing::TestWithParam<OverCase> {};

TEST_P(CaptureOver, PictureShowsTheScreenWithoutTheDialog) {
    std::string program = GetParam().program;
    std::vector<pcsys::DosProgram> known = pcbox::knownPrograms();
    if (!program.empty() && !pcsys::findProgram(known, program)) GTEST_SKIP() << program << " is not built";
    pcbox::test::ScratchDirectory dir;
    std::string name = GetParam().name;
    // The keys end with the capture: the program then waits again, and its
    // screen is what the picture must show.
    std::string keys = "TAMBRIX{Enter}" + (program.empty() ? "" : program + "{Enter}") + "{Alt+F7}" + name + "{Enter}";
    pcbox::Session session(shellOptions(dir, keys));
    EXPECT_EQ(session.runShell(), pcbox::Session::kKeysExhaustedStatus);
    EXPECT_EQ(test::toneFrequencies(session), test::kOpeningAndSaved);
    auto file = dir.find(name + ".PCX");
    std::string listing;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) listing += e.path().filename().string() + " ";
    ASSERT_TRUE(file) << name << ".PCX was not written; the drive holds: " << listing << "\n" << session.screenText();
    test::Picture pic = test::decodePicture(test::readFile(*file));
    ASSERT_TRUE(pic.complete);
    EXPECT_EQ(session.machine().peek8(0x449), 3) << "text mode is back";
    expectPictureShows(pic, session.screenCells());
}

INSTANTIATE_TEST_SUITE_P(Programs, CaptureOver,
                         ::testing::Values(OverCase{"", "PROMPT"}, OverCase{"VELLORA", "VEL"},
                                           OverCase{"PCXPRINT", "PXP"}, OverCase{"ORVANIX", "ORV"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BreakCase {
    const char* name;
    const char* before;  // from the prompt up to the hot key
    const char* after;   // keys for the program once the pop-up is gone
    const char* line;    // a line of the screen that shows the program went on
};

class BreakInTheDialog : public ::testing::TestWithParam<BreakCase> {};

// Ctrl-Break typed in the capture dialog reaches no one: the editor drops
// it, and the program under the pop-up goes on exactly as it was.
TEST_P(BreakInTheDialog, ReachesNoOne) {
    const BreakCase& c = GetParam();
    pcbox::test::ScratchDirectory dir;
    {
        std::ofstream art(dir.path() / "PIC.ART", std::ios::binary);
        art.write("\1\2\17\0\3\4\1\0\xF0\x0F", 10);  // 16 pixels, one row
    }
    std::string keys = std::string("TAMBRIX{Enter}") + c.before + "{Alt+F7}CAP{Ctrl+Break}{Enter}" + c.after;
    pcbox::Session session(shellOptions(dir, keys));
    session.runShell();
    EXPECT_EQ(test::toneFrequencies(session), test::kOpeningAndSaved);
    EXPECT_TRUE(dir.find("CAP.PCX")) << "the name typed before the break is kept";
    std::vector<std::string> lines = test::screenLines(session);
    bool shown = false;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("^C"), std::string::npos) << line;
        shown |= line.find(c.line) != std::string::npos;
    }
    EXPECT_TRUE(shown) << "no line '" << c.line << "' in\n" << session.screenText();
}

INSTANTIATE_TEST_SUITE_P(Programs, BreakInTheDialog,
                         ::testing::Values(BreakCase{"prompt", "V", "ER{Enter}", "C:\\>VER"},
                                           BreakCase{"orvanix", "ORVANIX{Enter}P", "IC{Enter}",
                                                     "PIC.art has 16 pixels per line and 1 lines."},
                                           BreakCase{"pcxprint", "PCXPRINT{Enter}", "5{Enter}",
                                                     "Number of spaces left margin: 5"},
                                           BreakCase{"vellora", "VELLORA{Enter}", "{F10}x",
                                                     "Thank you for using THE VELLORA, version 1.05."}),
                         [](const auto& info) { return std::string(info.param.name); });

// A capture named as the picture pcxprint has open would empty it under
// pcxprint: the create fails, the failure tone sounds, the picture stays.
TEST(SessionCapture, CaptureOverAFileTheProgramHasOpenIsRefused) {
    pcbox::test::ScratchDirectory dir;
    std::filesystem::create_directories(dir.path() / "PAINT");
    std::vector<uint8_t> header(pcsys::kPcxHeaderSize, 0);
    header[0] = 10, header[1] = 5, header[2] = 1, header[3] = 1;
    header[8] = 7;   // xmax
    header[65] = 4;  // colorplanes: pcxprint asks "Convert to mono?" and waits
    header[66] = 2;  // bytesperline
    {
        std::ofstream out(dir.path() / "PAINT" / "PIC.PCX", std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    }
    pcbox::Session session(
        shellOptions(dir, "TAMBRIX{Enter}PCXPRINT A 0{Enter}PIC{Enter}{Alt+F7}C:\\PAINT\\PIC.PCX{Enter}"));
    EXPECT_EQ(session.runShell(), pcbox::Session::kKeysExhaustedStatus);
    EXPECT_EQ(test::toneFrequencies(session), test::kOpeningAndFailure);
    EXPECT_EQ(test::readFile(dir.path() / "PAINT" / "PIC.PCX"), header);
}

// The default EGA palette of mode 10h, as colour numbers show on the screen.
uint32_t egaColour(int n) {
    static const uint8_t registers[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    uint8_t v = registers[n];
    auto level = [v](int primary, int secondary) { return ((v >> primary) & 1) * 170 + ((v >> secondary) & 1) * 85; };
    return uint32_t(level(2, 5) << 16 | level(1, 4) << 8 | level(0, 3));
}

TEST(SessionCapture, PromptCaptureReadsBackInAnotherReaderAndUninstallRemovesIt) {
    pcbox::test::ScratchDirectory dir;
    pcbox::Session session(shellOptions(dir, "TAMBRIX{Enter}{Alt+F7}PIC{Enter}TAMBRIX /U{Enter}EXIT{Enter}"));
    pcbox::Machine& m = session.machine();
    std::array<pcsys::FarPtr, kHookCount> before{};
    for (int i = 0; i < kHookCount; ++i) before[size_t(i)] = m.vector(kHookOrder[size_t(i)]);
    EXPECT_EQ(session.runShell(), 0);
    std::vector<int> ticks;
    for (const auto& t : session.tones()) ticks.push_back(t.ticks);
    EXPECT_EQ(test::toneFrequencies(session), test::kOpeningAndSaved);
    EXPECT_EQ(ticks, (std::vector<int>{1, 1, 1, 1, 2}));
    for (int i = 0; i < kHookCount; ++i) EXPECT_TRUE(m.vector(kHookOrder[size_t(i)]) == before[size_t(i)]);
    std::string text = session.screenText();
    EXPECT_NE(text.find("TAMBRIX Removed from Memory"), std::string::npos);

    auto file = dir.find("PIC.PCX");
    ASSERT_TRUE(file);
    test::Picture pic = test::decodePicture(test::readFile(*file));
    ASSERT_TRUE(pic.complete);
    EXPECT_EQ(pic.header.xmax, 639);
    EXPECT_EQ(pic.header.ymax, 349);

    if (std::system("command -v pcxtoppm >/dev/null 2>&1") != 0) GTEST_SKIP() << "netpbm's pcxtoppm is not installed";
    std::filesystem::path ppm = dir.path() / "pic.ppm";
    std::string command = "pcxtoppm '" + file->string() + "' > '" + ppm.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<uint8_t> bytes = test::readFile(ppm);
    // P6, width, height, maxval, one blank, then the pixels.
    std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 20));
    ASSERT_EQ(head.rfind("P6\n640 350\n255\n", 0), 0u) << head;
    size_t start = std::string("P6\n640 350\n255\n").size();
    ASSERT_EQ(bytes.size(), start + 640 * 350 * 3);
    int wrong = 0;
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t* p = &bytes[start + size_t(y * 640 + x) * 3];
            uint32_t rgb = uint32_t(p[0] << 16 | p[1] << 8 | p[2]);
            if (rgb != egaColour(pic.at(x, y)) && wrong++ == 0)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << rgb;
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace tambrix
