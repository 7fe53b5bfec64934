// Graphics screens as pictures in terminals that show them: pcbox under a
// pseudo-terminal that answers as a sixel or a kitty terminal would, and what
// it wrote decoded and compared with the headless dump of the same keys.
#include <png.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/host/terminal/terminal_graphics.h"
#include "run_process.h"
#include "tests/support/directory_test.h"
#include "tests/support/pty_run.h"
#include "tests/support/source_tree.h"
#include "tests/support/terminal_pictures.h"
#include "tests/support/png_pixels.h"

namespace {

namespace fs = std::filesystem;
using acceptance::readFile;
using pcbox::PictureGeometry;
using pcbox::TerminalGraphics;
using pcbox::test::PcboxOnPty;
using pcbox::test::PtySize;

const std::string kPcbox = PCBOX_BINARY;
// Three pictures chosen, the menu shown and dumped; then the person's turn:
// Ctrl-C ends vellora (255) on the graphics screen, with ^C on it.
const std::string kMenuKeys = "{Space}{Down}{Down}{Space}{Down}{Down}{Down}{Space}{Enter}{dump}";
constexpr char kDa1Question[] = "\x1b[c";
constexpr char kSixelDa1[] = "\x1b[?63;1;2;4;6;9;15;16;22;28c";  // xterm -ti vt340
constexpr char kLeave[] = "\x1b[?1049l";

// Pixels of the picture (at the top left of the canvas) that differ from the
// 640 x 350 screen scaled to the geometry, nearest pixel.
int differences(const std::vector<uint32_t>& canvas, int canvasWidth, int x0, int y0, const PictureGeometry& g,
                const std::vector<uint32_t>& screen) {
    if (screen.size() != 640u * 350u) return -1;
    int wrong = 0;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            size_t at = size_t(y0 + y) * canvasWidth + size_t(x0 + x);
            if (at >= canvas.size() ||
                canvas[at] != screen[size_t(y * 350 / g.height) * 640 + size_t(x * 640 / g.width)])
                ++wrong;
        }
    return wrong;
}

// The part of the output on the alternate screen (before the terminal is given back).
std::string_view onTheScreen(const std::string& out) {
    size_t leave = out.rfind(kLeave);
    return std::string_view(out).substr(0, leave == std::string::npos ? out.size() : leave);
}

class TerminalGraphicsTest : public pcbox::test::DirectoryTest {
protected:
    void SetUp() override {
        for (const auto& e : fs::directory_iterator(pcbox::test::samplesDirectory()))
            if (e.path().extension() == ".PCX") fs::copy_file(e.path(), dir() / e.path().filename());
        // The headless run of the same keys: the screen the pictures must show.
        acceptance::ProcessResult r = acceptance::runProcess(
            kPcbox, {"--display", "headless", "--dump-dir", "ref", "--keys", kMenuKeys + "{Ctrl+C}", "vellora"}, dir());
        ASSERT_EQ(r.status, 255) << r.err;
        menu_ = pcbox::test::readPngRgb(dir() / "ref" / "01.png");
        last_ = pcbox::test::readPngRgb(dir() / "ref" / "final.png");
        ASSERT_EQ(menu_.size(), 640u * 350u);
        ASSERT_EQ(last_.size(), 640u * 350u);
        ASSERT_NE(menu_, last_);
        fs::remove(dir() / "MENU.VLR");
    }
    const fs::path& dir() const { return dir_; }
    static std::string command(const std::string& options) {
        return "'" + kPcbox + "' --display terminal " + options + " --keys '" + kMenuKeys + "' vellora";
    }

    std::vector<uint32_t> menu_, last_;
};

TEST_F(TerminalGraphicsTest, SixelTerminalShowsTheMenuAtItsPixelsAcrossAResizeAndKeepsItAtTheEnd) {
    PtySize size{100, 32, 1000, 640};  // cells of 10 x 20
    PcboxOnPty run(command(""), dir(), size);
    ASSERT_TRUE(run.started());
    run.answer(kDa1Question, kSixelDa1);
    PictureGeometry g = pcbox::pictureGeometry(100, 31, 10, 20, TerminalGraphics::Sixel);
    ASSERT_GE(g.width, 640);
    auto showsMenu = [&](int columns, int rows, int cw, int ch, const PictureGeometry& geometry) {
        return [=, this](const std::string& out) {
            pcbox::test::PictureTerminal terminal(columns, rows, cw, ch);
            std::string_view screen = onTheScreen(out);
            // Only what came after the last erase counts: the picture drawn since.
            size_t erase = screen.rfind("\x1b[2J");
            terminal.play(screen.substr(erase == std::string::npos ? 0 : erase));
            return terminal.badImages == 0 && !terminal.sixels.empty() &&
                   differences(terminal.canvas, terminal.width(), 0, 0, geometry, menu_) == 0;
        };
    };
    ASSERT_TRUE(run.waitUntil(showsMenu(100, 32, 10, 20, g), 30)) << run.output().size();

    // A smaller window with smaller cells: the picture drawn anew to fit.
    size_t mark = run.output().size();
    PtySize smaller{90, 40, 720, 640};  // cells of 8 x 16
    run.resize(smaller);
    PictureGeometry g2 = pcbox::pictureGeometry(90, 39, 8, 16, TerminalGraphics::Sixel);
    ASSERT_NE(g2, g);
    auto sinceResize = showsMenu(90, 40, 8, 16, g2);
    ASSERT_TRUE(run.waitUntil([&](const std::string& out) { return sinceResize(out.substr(mark)); }, 30));

    run.type("\x03");
    ASSERT_TRUE(run.endsWith(255));
    const std::string& out = run.output();
    EXPECT_EQ(out.find("\u2580", out.find(kSixelDa1)), std::string::npos) << "blocks drawn after the answer";
    // The last screen stays as a picture on the main screen, two rows left for the shell.
    size_t leave = out.rfind(kLeave);
    ASSERT_NE(leave, std::string::npos);
    pcbox::test::PictureTerminal after(90, 40, 8, 16);
    after.play(out.substr(leave));
    ASSERT_EQ(after.sixels.size(), 1u);
    PictureGeometry lasting = pcbox::pictureGeometry(90, 38, 8, 16, TerminalGraphics::Sixel);
    EXPECT_EQ(differences(after.canvas, after.width(), 0, 0, lasting, last_), 0);
    EXPECT_TRUE(run.settingsKept());
}

TEST_F(TerminalGraphicsTest, KittyTerminalGetsTheScreenItselfScaledIntoFourToThreeCells) {
    PcboxOnPty run(command(""), dir(), PtySize{120, 40, 960, 680});  // cells of 8 x 17
    ASSERT_TRUE(run.started());
    run.answer("\x1b_Gi=31,", "\x1b_Gi=31;OK\x1b\\");
    run.answer(kDa1Question, "\x1b[?62;22c");
    auto latest = [](const std::string& out) {
        pcbox::test::PictureTerminal terminal(120, 40, 8, 17);
        terminal.play(onTheScreen(out));
        return terminal.kittyImages.empty() ? pcbox::test::KittyImage{} : terminal.kittyImages.back();
    };
    ASSERT_TRUE(run.waitUntil([&](const std::string& out) { return latest(out).image.pixels == menu_; }, 30));
    pcbox::test::KittyImage shown = latest(run.output());
    int c = std::stoi(shown.keys.at("c")), r = std::stoi(shown.keys.at("r"));
    EXPECT_NEAR(double(c * 8) / (r * 17), 4.0 / 3.0, 0.02);
    EXPECT_LE(r, 39);
    EXPECT_EQ(shown.keys.at("q"), "2");  // the terminal answers nothing into the keys
    run.type("\x03");
    ASSERT_TRUE(run.endsWith(255));
    const std::string& out = run.output();
    EXPECT_EQ(out.find("\x1bP"), std::string::npos);  // no sixel
    size_t leave = out.rfind(kLeave);
    ASSERT_NE(leave, std::string::npos);
    pcbox::test::PictureTerminal after(120, 40, 8, 17);
    after.play(out.substr(leave));
    ASSERT_EQ(after.kittyImages.size(), 1u);
    EXPECT_EQ(after.kittyImages[0].image.pixels, last_);
    EXPECT_EQ(after.kittyImages[0].keys.count("i"), 0u);  // the terminal's to keep
    EXPECT_TRUE(run.settingsKept());
}

// A terminal that does not answer gets blocks, without waiting for it; an
// answer that comes late still turns them into a picture.
TEST_F(TerminalGraphicsTest, SilentTerminalGetsBlocksAtOnceAndALateAnswerStillCounts) {
    PcboxOnPty run(command(""), dir(), PtySize{100, 32, 1000, 640});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor(kDa1Question)) << run.output();
    ASSERT_TRUE(run.waitFor("\u2580", 0, 30)) << run.output().size();
    size_t mark = run.output().size();
    EXPECT_EQ(run.output().find("\x1bP"), std::string::npos);
    // Late, then on time: every question asked so far is answered at once.
    run.answer(kDa1Question, kSixelDa1);
    ASSERT_TRUE(run.waitFor("\x1bP", mark, 30));
    run.type("\x03");
    ASSERT_TRUE(run.endsWith(255));
    EXPECT_TRUE(run.settingsKept());
}

struct StopCase {
    const char* name;
    int signal;                 // sent while the terminal is not read, so that a picture waits on its way (0: none)
    int status;                 // as the shell reports it
    const char* lastKeys = "";  // after the menu's: the run's own end
};

class TerminalGraphicsStopTest : public TerminalGraphicsTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(TerminalGraphicsStopTest, NoPictureIsLeftHalfDrawn) {
    const StopCase& c = GetParam();
    PcboxOnPty run(
        "sh -c 'echo $$ > pcbox.pid; exec \"$0\" --display terminal --terminal-graphics sixel "
        "--dump-dir dumps --keys \"$1\" vellora' '" +
            kPcbox + "' '" + kMenuKeys + c.lastKeys + "'",
        dir(), PtySize{100, 40, 1000, 800});
    ASSERT_TRUE(run.started());
    // Nothing is read until the menu is dumped: the pictures back up behind the pseudo-terminal.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(dir() / "dumps" / "01.png") && std::chrono::steady_clock::now() < deadline)
        run.waitFor("never written", 0, 0);
    ASSERT_TRUE(fs::exists(dir() / "dumps" / "01.png"));
    pid_t pid = std::stoi(readFile(dir() / "pcbox.pid"));
    ASSERT_GT(pid, 1);
    if (c.signal) kill(pid, c.signal);
    if (c.signal == SIGTSTP) {
        // Given back, then taken again: the picture drawn whole once more; Ctrl-C ends vellora.
        ASSERT_TRUE(run.waitFor(kLeave, 0, 30));
        size_t left = run.output().find(kLeave);
        kill(pid, SIGCONT);
        ASSERT_TRUE(run.waitFor("\x1b[?1049h", left, 30));
        ASSERT_TRUE(run.waitFor("\x1bP", run.output().find("\x1b[?1049h", left), 30));
        run.type("\x03");
    }
    ASSERT_TRUE(run.endsWith(c.status, 30));
    const std::string& out = run.output();
    std::string why;
    EXPECT_TRUE(pcbox::test::picturesEndBeforeEachLeave(out, why)) << why;
    if (c.signal != SIGSEGV) {
        // Cut short where it was, yet ended: every picture reads.
        pcbox::test::PictureTerminal terminal(100, 40, 10, 20);
        terminal.play(out);
        EXPECT_EQ(terminal.badImages, 0);
        EXPECT_GE(terminal.sixels.size(), 1u);
    }
    if (c.signal == SIGTERM || c.signal == 0) {
        // The link did not keep up: no new picture to wait for, the line instead.
        std::string_view after = std::string_view(out).substr(out.rfind(kLeave));
        EXPECT_EQ(after.find("\x1bP"), std::string_view::npos);
        EXPECT_NE(
            after.find("vellora ended with status " + std::to_string(c.status) + " on the 640x350 graphics screen"),
            std::string_view::npos)
            << after.substr(0, 300);
    }
    EXPECT_TRUE(run.settingsKept());
}

INSTANTIATE_TEST_SUITE_P(Stops, TerminalGraphicsStopTest,
                         ::testing::Values(StopCase{"Term", SIGTERM, 143}, StopCase{"Crash", SIGSEGV, 139},
                                           StopCase{"Suspend", SIGTSTP, 255}, StopCase{"End", 0, 255, "{Ctrl+C}"}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_F(TerminalGraphicsTest, BlocksWhenToldEvenWhereTheTerminalSaysMore) {
    PcboxOnPty run(command("--terminal-graphics blocks"), dir(), PtySize{100, 32, 1000, 640});
    ASSERT_TRUE(run.started());
    run.answer(kDa1Question, kSixelDa1);
    ASSERT_TRUE(run.waitFor("\u2580", 0, 30));
    run.type("\x03");
    ASSERT_TRUE(run.endsWith(255));
    const std::string& out = run.output();
    // Nothing asked of pictures; only the device attributes, that pace the frames.
    EXPECT_EQ(out.find("\x1b_G"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[?2;1S"), std::string::npos);
    EXPECT_EQ(out.find("\x1bP"), std::string::npos);
    EXPECT_NE(out.find("ended with status 255 on the 640x350 graphics screen", out.rfind(kLeave)), std::string::npos);
}

}  // namespace
