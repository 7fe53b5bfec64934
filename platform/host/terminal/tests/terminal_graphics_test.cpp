#include "platform/host/terminal/terminal_graphics.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/terminal_pictures.h"

namespace pcbox {
namespace {

using Clock = std::chrono::steady_clock;

TEST(TerminalGraphicsChoice, NamesInAnyCase) {
    struct Case {
        const char* text;
        bool ok;
        TerminalGraphics graphics;
    };
    for (Case c : {Case{"auto", true, TerminalGraphics::Auto}, Case{"KITTY", true, TerminalGraphics::Kitty},
                   Case{"Sixel", true, TerminalGraphics::Sixel}, Case{"blocks", true, TerminalGraphics::Blocks},
                   Case{"", false, TerminalGraphics::Auto}, Case{"sixels", false, TerminalGraphics::Auto}}) {
        TerminalGraphics g = TerminalGraphics::Auto;
        EXPECT_EQ(parseTerminalGraphics(c.text, g), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(g, c.graphics) << c.text;
        }
    }
}

struct ReplyCase {
    const char* name;
    std::vector<std::string> pieces;  // as read, one after the other
    std::string keys;                 // what goes on to the keys decoder
    bool answered, sixel, kitty;
    int cellWidth, cellHeight;
    int sixelWidth = 0, sixelHeight = 0;
};

class TerminalRepliesTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(TerminalRepliesTest, AnswersAreTakenOutAndKeysGoOn) {
    const ReplyCase& c = GetParam();
    TerminalReplies replies;
    Clock::time_point now = Clock::now();
    replies.expect(now + std::chrono::seconds(3));
    std::string keys;
    for (const std::string& piece : c.pieces) replies.feed(piece, keys, now);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(replies.answered(), c.answered);
    EXPECT_EQ(replies.waiting(), !c.answered);
    EXPECT_EQ(replies.sixel(), c.sixel);
    EXPECT_EQ(replies.kitty(), c.kitty);
    EXPECT_EQ(replies.cellWidth(), c.cellWidth);
    EXPECT_EQ(replies.cellHeight(), c.cellHeight);
    EXPECT_EQ(replies.sixelWidth(), c.sixelWidth);
    EXPECT_EQ(replies.sixelHeight(), c.sixelHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalRepliesTest,
    ::testing::Values(
        // xterm -ti vt340: sixel (4) among the attributes; window reports answered.
        ReplyCase{"XtermVt340",
                  {"\x1b[6;20;10t\x1b[?2;0;1000;1000S\x1b[?63;1;2;4;6;9;15;16;22;28c"},
                  "",
                  true,
                  true,
                  false,
                  10,
                  20,
                  1000,
                  1000},
        // A plain xterm: no 4; no cell size.
        ReplyCase{"PlainXterm", {"\x1b[?64;1;2;6;9;15;18;21;22c"}, "", true, false, false, 0, 0},
        ReplyCase{"Kitty", {"\x1b_Gi=31;OK\x1b\\\x1b[6;17;8t\x1b[?2;3;0S\x1b[?62;c"}, "", true, false, true, 8, 17},
        ReplyCase{"KittyRefuses", {"\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62;4c"}, "", true, true, false, 0, 0},
        // Cut anywhere, keys typed around them: the keys go on in order, escape sequences whole.
        ReplyCase{"SplitWithKeys",
                  {"a\x1b", "[A\x1b_Gi=3", "1;OK\x1b", "\\b\x1b[?6", "2;4c", "\x1b[Bz"},
                  "a\x1b[Ab\x1b[Bz",
                  true,
                  true,
                  true,
                  0,
                  0},
        ReplyCase{"NoAnswerYet", {"DIR\r\x1b[15~"}, "DIR\r\x1b[15~", false, false, false, 0, 0}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST(TerminalReplies, TheDeadlineHandsBackWhatWasHeldAndTheEscKeyGoesOnAtOnce) {
    TerminalReplies replies;
    Clock::time_point start = Clock::now();
    replies.expect(start + std::chrono::seconds(3));
    std::string keys;
    replies.feed("\x1b", keys, start);
    EXPECT_EQ(keys, "");
    replies.expire(start + std::chrono::milliseconds(100), keys);
    EXPECT_EQ(keys, "\x1b");  // the Esc key, long before the deadline
    EXPECT_TRUE(replies.waiting());
    keys.clear();
    replies.feed("\x1b[1;5", keys, start + std::chrono::milliseconds(200));
    replies.expire(start + std::chrono::seconds(4), keys);
    EXPECT_FALSE(replies.waiting());
    EXPECT_FALSE(replies.answered());
    EXPECT_EQ(keys, "\x1b[1;5");
    keys.clear();
    replies.feed("\x1b[?62;4c", keys, start + std::chrono::seconds(5));
    EXPECT_EQ(keys, "");  // too late: taken out, and it counts for nothing but pacing
    EXPECT_FALSE(replies.sixel());
    EXPECT_EQ(replies.deviceAnswers(), 1u);
}

// Late answers of every kind asked are taken out, never typed into the PC;
// the keys around them, Esc and Alt+_ among them, go on.
TEST(TerminalReplies, LateAnswersAreDroppedAndKeysAroundThemGoOn) {
    struct Case {
        const char* name;
        std::string late;  // after the deadline, in one read
        std::string keys;
    };
    const Case cases[] = {
        {"Kitty", "\x1b_Gi=31;OK\x1b\\", ""},
        {"KittyAmongKeys", "a\x1b_Gi=31;OK\x1b\\b", "ab"},
        {"DeviceAttributes", "\x1b[?63;1;2;4;6;9;15;16;22;28c", ""},
        {"CellSize", "\x1b[6;20;10t", ""},
        {"SixelSize", "\x1b[?2;0;1000;1000S", ""},
        {"CursorKeyStays", "\x1b[A", "\x1b[A"},
        {"AltUnderscoreStays", "\x1b_x", "\x1b_x"},
    };
    // Noticed at the deadline, or only when the late answer comes (after a long sleep).
    for (bool expired : {true, false})
        for (const Case& c : cases) {
            TerminalReplies replies;
            Clock::time_point start = Clock::now();
            replies.expect(start + std::chrono::seconds(3));
            std::string keys;
            if (expired) replies.expire(start + std::chrono::seconds(4), keys);
            replies.feed(c.late, keys, start + std::chrono::seconds(5));
            replies.expire(start + std::chrono::seconds(7), keys);
            EXPECT_EQ(keys, c.keys) << c.name;
            EXPECT_FALSE(replies.kitty()) << c.name;
            EXPECT_FALSE(replies.sixel()) << c.name;
        }
}

TEST(PictureGeometry, FourToThreeInTheCells) {
    struct Case {
        int columns, rows, cw, ch;
        TerminalGraphics g;
        PictureGeometry want;
    };
    for (Case c : {
             // 100 x 31 cells of 10 x 20: width-bound 1000 x 620? no, height-bound 620 -> 826 wide.
             Case{100, 31, 10, 20, TerminalGraphics::Sixel, {826, 618, 83, 31, 10, 20}},
             Case{100, 31, 10, 20, TerminalGraphics::Kitty, {826, 620, 83, 31, 10, 20}},
             // Wide and short, narrow and tall.
             Case{200, 10, 8, 16, TerminalGraphics::Sixel, {213, 156, 27, 10, 8, 16}},
             Case{80, 60, 8, 16, TerminalGraphics::Sixel, {640, 480, 80, 30, 8, 16}},
         }) {
        PictureGeometry got = pictureGeometry(c.columns, c.rows, c.cw, c.ch, c.g);
        EXPECT_EQ(got, c.want) << c.columns << "x" << c.rows << " " << got.width << "x" << got.height << " "
                               << got.columns << "x" << got.rows;
        if (c.g == TerminalGraphics::Sixel) {
            EXPECT_EQ(got.height % 6, 0);
        }
    }
    // Within the terminal's largest sixel picture (xterm's 1000 x 1000) on a big window.
    PictureGeometry big = pictureGeometry(140, 44, 12, 23, TerminalGraphics::Sixel, 1000, 1000);
    EXPECT_EQ(big.width, 1000);
    EXPECT_EQ(big.height, 750);
}

TEST(Base64, KnownValues) {
    EXPECT_EQ(base64({}), "");
    EXPECT_EQ(base64({'f'}), "Zg==");
    EXPECT_EQ(base64({'f', 'o'}), "Zm8=");
    EXPECT_EQ(base64({'f', 'o', 'o'}), "Zm9v");
    EXPECT_EQ(base64({0xFF, 0xFE, 0x00, 0x01}), "//4AAQ==");
    EXPECT_EQ(test::fromBase64("//4AAQ=="), (std::vector<uint8_t>{0xFF, 0xFE, 0x00, 0x01}));
}

// A screen of EGA colours with some detail: stripes, a diagonal, single pixels.
std::vector<uint32_t> testScreen(int seed) {
    static constexpr uint32_t kColours[] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                            0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                            0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    std::vector<uint32_t> p(640 * 350);
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) p[size_t(y) * 640 + x] = kColours[((x / 7) ^ (y / 5) ^ seed) & 15];
    for (int i = 0; i < 350; ++i) p[size_t(i) * 640 + i] = 0xFFFFFF;
    return p;
}

// Each pixel of the scaled picture shows the screen pixel it was scaled from.
void expectScaledFrom(const std::vector<uint32_t>& canvas, int canvasWidth, const PictureGeometry& g,
                      const std::vector<uint32_t>& screen) {
    int wrong = 0;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            uint32_t want = screen[size_t(y * 350 / g.height) * 640 + size_t(x * 640 / g.width)];
            if (canvas[size_t(y) * canvasWidth + x] != want && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << canvas[size_t(y) * canvasWidth + x]
                              << " not " << want;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(TerminalPictures, SixelFramesSendOnlyTheChangedCellsAndAddUpToTheScreen) {
    TerminalPictures pictures(TerminalGraphics::Sixel);
    pictures.setWindowPixels(100, 32, 1000, 640);  // cells of 10 x 20
    test::PictureTerminal terminal(100, 32, 10, 20);
    std::vector<uint32_t> screen = testScreen(0);
    std::string first = pictures.frame(screen, 100, 31, true);
    terminal.play(first);
    ASSERT_EQ(terminal.sixels.size(), 1u);
    PictureGeometry g = pictureGeometry(100, 31, 10, 20, TerminalGraphics::Sixel);
    EXPECT_EQ(terminal.sixels[0].width, g.width);
    EXPECT_EQ(terminal.sixels[0].height, g.height);
    expectScaledFrom(terminal.canvas, terminal.width(), g, screen);

    // Nothing changed: nothing sent.
    EXPECT_EQ(pictures.frame(screen, 100, 31, false), "");
    // A small change, and one near the far corner: each time a part only, drawn at its cell.
    for (auto [x0, y0, x1, y1] : {std::array{300, 100, 310, 104}, std::array{600, 340, 639, 349}}) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) screen[size_t(y) * 640 + x] = 0xFF55FF;
        std::string part = pictures.frame(screen, 100, 31, false);
        EXPECT_LT(part.size(), first.size() / 10);
        terminal.play(part);
        ASSERT_EQ(terminal.badImages, 0);
        EXPECT_LT(terminal.sixels.back().width, g.width / 5);
        expectScaledFrom(terminal.canvas, terminal.width(), g, screen);
    }
    // A whole new screen.
    screen = testScreen(5);
    terminal.play(pictures.frame(screen, 100, 31, false));
    expectScaledFrom(terminal.canvas, terminal.width(), g, screen);

    // Another size without a whole redraw asked for: the screen is cleared and drawn whole anew.
    pictures.setWindowPixels(80, 30, 640, 480);
    test::PictureTerminal smaller(80, 30, 8, 16);
    std::fill(smaller.canvas.begin(), smaller.canvas.end(), 0xFFFFFF);
    std::string bytes = pictures.frame(screen, 80, 29, false);
    smaller.play(bytes);
    EXPECT_EQ(smaller.clears, 1);
    PictureGeometry g2 = pictureGeometry(80, 29, 8, 16, TerminalGraphics::Sixel);
    expectScaledFrom(smaller.canvas, smaller.width(), g2, screen);
}

TEST(TerminalPictures, KittyFramesAreTheScreenAtItsOwnPixels) {
    TerminalPictures pictures(TerminalGraphics::Kitty);
    pictures.setWindowPixels(120, 40, 960, 680);  // cells of 8 x 17
    std::vector<uint32_t> screen = testScreen(3);
    test::PictureTerminal terminal(120, 40, 8, 17);
    std::string bytes = pictures.frame(screen, 120, 39, true);
    terminal.play(bytes);
    ASSERT_EQ(terminal.kittyImages.size(), 1u);
    const test::KittyImage& image = terminal.kittyImages[0];
    EXPECT_EQ(image.image.width, 640);
    EXPECT_EQ(image.image.height, 350);
    EXPECT_EQ(image.image.pixels, screen);
    // Placed in cells of 4:3 (within a cell's rounding), replacing itself, with no answers asked for.
    int c = std::stoi(image.keys.at("c")), r = std::stoi(image.keys.at("r"));
    EXPECT_NEAR(double(c * 8) / (r * 17), 4.0 / 3.0, 0.02);
    EXPECT_EQ(r, 39);
    EXPECT_EQ(image.keys.at("q"), "2");
    EXPECT_EQ(image.keys.at("i"), "1");
    EXPECT_EQ(image.keys.at("p"), "1");
    // Every chunk within the protocol's 4096 bytes.
    for (size_t at = bytes.find(";"); at != std::string::npos; at = bytes.find("\x1b_G", at + 1)) {
        size_t semi = bytes.find(';', at), end = bytes.find("\x1b\\", at);
        EXPECT_LE(end - semi - 1, 4096u);
    }
    EXPECT_NE(pictures.clear().find("a=d"), std::string::npos);
}

// Bytes written to a pipe that nobody reads: a frame waits whole, and the next
// one is not taken while it does.
TEST(TerminalPictures, AFrameOnItsWayIsSentWithoutBlocking) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    TerminalPictures pictures(TerminalGraphics::Sixel);
    pictures.setWindowPixels(100, 32, 1000, 640);
    std::string frame = pictures.frame(testScreen(1), 100, 31, true);
    ASSERT_GT(frame.size(), 8 * 4096u);  // more than the pipe holds
    pictures.queue(frame);
    EXPECT_TRUE(pictures.pump(fds[1]));
    EXPECT_TRUE(pictures.busy());
    std::string got;
    char buffer[65536];
    while (pictures.busy()) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        got.append(buffer, size_t(n));
        ASSERT_TRUE(pictures.pump(fds[1]));
    }
    close(fds[1]);
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
    close(fds[0]);
    EXPECT_EQ(got, frame);
}

}  // namespace
}  // namespace pcbox
