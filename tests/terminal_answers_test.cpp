// pcbox in terminals as they answer: xterm, mlterm, kitty and tmux (their
// answers as they give them), and a link that takes every byte at once and
// carries it at a set rate, as ssh does.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/terminal/terminal_graphics.h"
#include "run_process.h"
#include "tests/support/directory_test.h"
#include "tests/support/pty_run.h"
#include "tests/support/source_tree.h"
#include "tests/support/terminal_pictures.h"

namespace {

namespace fs = std::filesystem;
using pcbox::PictureGeometry;
using pcbox::TerminalGraphics;
using pcbox::test::PcboxOnPty;
using pcbox::test::PtySize;

const std::string kPcbox = PCBOX_BINARY;
// Three pictures chosen and the menu shown; Ctrl-C ends vellora.
const std::string kMenuKeys = "{Space}{Down}{Down}{Space}{Down}{Down}{Down}{Space}{Enter}{dump}";
constexpr char kDa1Question[] = "\x1b[c";
constexpr char kLeave[] = "\x1b[?1049l";

// The device attributes as each terminal answers them.
constexpr char kXtermVt340[] = "\x1b[?63;1;2;4;6;9;15;16;22;28c";  // xterm -ti vt340 (379)
constexpr char kPlainXterm[] = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
constexpr char kMlterm[] = "\x1b[?63;1;2;3;4;6;7;15;18;22;29c";  // mlterm 3.9
constexpr char kKitty[] = "\x1b[?62;c";                          // kitty 0.26
constexpr char kTmux[] = "\x1b[?1;2c";                           // tmux 3.3a, for itself

size_t count(std::string_view in, std::string_view what) {
    size_t n = 0;
    for (size_t at = in.find(what); at != std::string_view::npos; at = in.find(what, at + what.size())) ++n;
    return n;
}

// The most parameters of any SGR sequence (CSI ... m) in the bytes.
size_t mostColourParameters(std::string_view out) {
    size_t most = 0;
    for (size_t at = out.find("\x1b["); at != std::string_view::npos; at = out.find("\x1b[", at + 2)) {
        size_t end = at + 2;
        while (end < out.size() && (static_cast<unsigned char>(out[end]) < 0x40 || out[end] > 0x7E)) ++end;
        if (end >= out.size() || out[end] != 'm') continue;
        most = std::max(most, size_t(count(out.substr(at + 2, end - at - 2), ";") + 1));
    }
    return most;
}

class TerminalAnswersTest : public pcbox::test::DirectoryTest {
protected:
    void SetUp() override {
        for (const auto& e : fs::directory_iterator(pcbox::test::samplesDirectory()))
            if (e.path().extension() == ".PCX") fs::copy_file(e.path(), dir() / e.path().filename());
    }
    const fs::path& dir() const { return dir_; }
    static std::string vellora(const std::string& env, const std::string& options) {
        return env + " '" + kPcbox + "' --display terminal " + options + " --keys '" + kMenuKeys + "' vellora";
    }
    static std::string prompt(const std::string& env, const std::string& options) {
        return env + " '" + kPcbox + "' --display terminal " + options;
    }
    // Reads on for about a tenth of a second.
    static void pause(PcboxOnPty& run) { run.readFor(100); }
};

// Over a link that takes every byte at once (ssh), frames are paced by the
// terminal's answers: at no time does more than one frame wait on the link,
// so each key's result is shown within a frame's transfer time.
TEST_F(TerminalAnswersTest, FramesWaitForTheTerminalSoNoneQueueOnASlowLink) {
    PcboxOnPty run(vellora("", ""), dir(), PtySize{100, 32, 1000, 640});
    ASSERT_TRUE(run.started());
    run.answer(kDa1Question, kXtermVt340);
    run.linkRate(20000);
    size_t mostFrames = 0;
    // Each frame begins by hiding the cursor.
    run.onWrite(
        [&](const pcbox::test::PtyRun& r) { mostFrames = std::max(mostFrames, count(r.onTheLink(), "\x1b[?25l")); });
    ASSERT_TRUE(run.waitFor("\x1bP", 0, 60));
    run.readFor(2000);
    mostFrames = 0;  // the start's screen and first frames go before the first answer
    // The help box opened and closed, ten times.
    for (int i = 0; i < 10; ++i) {
        run.type("h");
        pause(run);
    }
    run.type("\x03");
    ASSERT_TRUE(run.endsWith(255, 120));
    EXPECT_LE(mostFrames, 1u);
    EXPECT_TRUE(run.settingsKept());
}

// No colour sequence beyond 10 parameters (mlterm keeps 10): the reset, then one for each colour.
TEST_F(TerminalAnswersTest, NoColourSequenceHasMoreThanTenParameters) {
    PcboxOnPty run(prompt("", ""), dir());
    ASSERT_TRUE(run.started());
    run.answer(kDa1Question, kMlterm);
    ASSERT_TRUE(run.reachedPrompt());
    run.type("DIR\r");
    ASSERT_TRUE(run.exitWith(0));
    EXPECT_LE(mostColourParameters(run.output()), 10u);
    EXPECT_NE(run.output().find("\x1b[38;2;170;170;170m"), std::string::npos);
}

struct SixelCase {
    const char* name;
    const char* da1;
    const char* cellAnswer;  // to CSI 16 t, "" for none
    const char* env;
    PtySize size;
    int maxWidth, maxHeight;  // the limit the picture must keep (0: the window)
};

class TerminalSixelTest : public TerminalAnswersTest, public ::testing::WithParamInterface<SixelCase> {};

// The whole picture as large as the terminal takes, and every part drawn
// since on whole cell rows (or down to the picture's bottom).
TEST_P(TerminalSixelTest, PictureFitsTheTerminalAndPartsKeepToCellRows) {
    const SixelCase& c = GetParam();
    PcboxOnPty run(vellora(c.env, ""), dir(), c.size);
    ASSERT_TRUE(run.started());
    // In the order asked, as a terminal answers.
    if (*c.cellAnswer) run.answer("\x1b[16t", c.cellAnswer);
    run.answer("\x1b[?2;1S", "\x1b[?1;3;0S");  // neither tells its largest sixel picture
    run.answer(kDa1Question, c.da1);
    int cellWidth = c.size.xPixels ? c.size.xPixels / c.size.columns : 10;
    int cellHeight = c.size.yPixels ? c.size.yPixels / c.size.rows : 19;
    PictureGeometry g = pcbox::pictureGeometry(c.size.columns, c.size.rows - 1, cellWidth, cellHeight,
                                               TerminalGraphics::Sixel, c.maxWidth, c.maxHeight);
    ASSERT_TRUE(run.waitFor("\x1bP", 0, 30));
    // The help box over the menu: a part drawn anew.
    size_t mark = run.output().size();
    run.type("h");
    ASSERT_TRUE(run.waitFor("\x1bP", mark, 30));
    run.type("\x03");
    ASSERT_TRUE(run.endsWith(255, 30));
    std::string_view out = run.output();
    out = out.substr(0, out.rfind(kLeave));
    int pictures = 0;
    for (size_t at = out.find("\x1bP"); at != std::string_view::npos; at = out.find("\x1bP", at + 2)) {
        size_t end = out.find("\x1b\\", at);
        ASSERT_NE(end, std::string_view::npos);
        pcbox::test::DecodedImage image;
        ASSERT_TRUE(pcbox::test::decodeSixel(out.substr(at, end + 2 - at), image));
        size_t cup = out.rfind("\x1b[", at);
        int row = std::atoi(std::string(out.substr(cup + 2)).c_str()) - 1;
        int y0 = row * cellHeight;
        if (pictures++ == 0) {
            EXPECT_EQ(image.width, g.width);
            EXPECT_EQ(image.height, g.height);
            continue;
        }
        EXPECT_TRUE((y0 + image.height) % cellHeight == 0 || y0 + image.height == g.height)
            << "a part from " << y0 << " of " << image.height << " rows";
    }
    EXPECT_GE(pictures, 2);  // the whole picture, then the part with the box
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalSixelTest,
                         ::testing::Values(
                             // mlterm tells its cells, not its largest picture: the window's 1600 x 1100 pixels.
                             SixelCase{"Mlterm", kMlterm, "\x1b[6;19;10t", "", PtySize{160, 58, 0, 0}, 0, 0},
                             // xterm tells neither (window ops are off by default): its own 1000 x 1000.
                             SixelCase{"Xterm", kXtermVt340, "", "", PtySize{160, 58, 1600, 1102}, 1000, 1000},
                             SixelCase{"SetByTheUser", kMlterm, "\x1b[6;19;10t", "PCBOX_SIXEL_MAX=1200x800",
                                       PtySize{160, 58, 0, 0}, 1200, 800}),
                         [](const ::testing::TestParamInfo<SixelCase>& info) { return std::string(info.param.name); });

TEST_F(TerminalAnswersTest, ABadSixelLimitIsRefused) {
    PcboxOnPty run(prompt("PCBOX_SIXEL_MAX=big", ""), dir());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.endsWith(2));
    EXPECT_NE(run.output().find("pcbox: PCBOX_SIXEL_MAX takes WIDTHxHEIGHT"), std::string::npos) << run.output();
}

struct TmuxCase {
    const char* name;
    const char* passthrough;  // tmux show -Apv allow-passthrough
    const char* client;       // tmux display -p '#{client_termname}|#{client_termfeatures}|#{client_termtype}'
    const char* wrapped;      // how the pictures begin inside tmux's passthrough, "" for none (blocks)
};

class TerminalTmuxTest : public TerminalAnswersTest, public ::testing::WithParamInterface<TmuxCase> {};

// Inside tmux (a stand-in that answers as tmux 3.3a does): nothing asked that
// tmux would show (kitty's query became the pane's title); pictures wrapped
// for tmux where it passes them on, else blocks.
TEST_P(TerminalTmuxTest, AsksNothingTmuxWouldShowAndWrapsPicturesWhereItPassesThemOn) {
    const TmuxCase& c = GetParam();
    {
        std::ofstream tmux(dir() / "tmux");
        tmux << "#!/bin/sh\ncase \"$1\" in\n  show) echo '" << c.passthrough << "' ;;\n  display) echo '" << c.client
             << "' ;;\nesac\n";
    }
    fs::permissions(dir() / "tmux", fs::perms::owner_all);
    PcboxOnPty run(vellora("PATH=\"$PWD:$PATH\" TMUX=/tmp/tmux-1000/default,4242,0 TMUX_PANE=%3", ""), dir(),
                   PtySize{100, 32, 1000, 640});
    ASSERT_TRUE(run.started());
    run.answer(kDa1Question, kTmux);
    const std::string expected = *c.wrapped ? c.wrapped : "\u2580";
    ASSERT_TRUE(run.waitFor(expected, 0, 30)) << run.output().substr(0, 400);
    run.type("\x03");
    ASSERT_TRUE(run.endsWith(255, 30));
    const std::string& out = run.output();
    EXPECT_EQ(out.find("\x1b_Gi=31"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[16t"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[?2;1S"), std::string::npos);
    if (!*c.wrapped) {
        EXPECT_EQ(out.find("\x1bP"), std::string::npos);
        EXPECT_EQ(out.find("\x1b_G"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Passthrough, TerminalTmuxTest,
    ::testing::Values(TmuxCase{"Off", "off", "xterm-kitty||kitty(0.26.5)", ""},
                      TmuxCase{"OnKittyOutside", "on", "xterm-kitty||kitty(0.26.5)", "\x1bPtmux;\x1b\x1b_Ga=T"},
                      TmuxCase{"OnSixelOutside", "on", "mlterm|256,RGB,sixel|", "\x1bPtmux;\x1b\x1bP"},
                      TmuxCase{"OnNothingOutside", "all", "screen||", ""}),
    [](const ::testing::TestParamInfo<TmuxCase>& info) { return std::string(info.param.name); });

class TerminalBehindTmuxTest : public TerminalAnswersTest, public ::testing::WithParamInterface<const char*> {};

// ssh from a tmux pane, or su and sudo, leave no $TMUX, but TERM still names
// tmux or screen: kitty's query would become the pane's title (screen's hard
// status) there too, so it is not asked.
TEST_P(TerminalBehindTmuxTest, AsksNothingTheMultiplexerWouldShow) {
    PcboxOnPty run(vellora(std::string("env -u TMUX -u TMUX_PANE TERM=") + GetParam(), ""), dir(),
                   PtySize{100, 32, 1000, 640});
    ASSERT_TRUE(run.started());
    run.answer(kDa1Question, kTmux);
    ASSERT_TRUE(run.waitFor("\u2580", 0, 30)) << run.output().substr(0, 400);
    run.type("\x03");
    ASSERT_TRUE(run.endsWith(255, 30));
    EXPECT_EQ(run.output().find("\x1b_G"), std::string::npos);
    EXPECT_EQ(run.output().find("\x1b[?2;1S"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalBehindTmuxTest,
                         ::testing::Values("tmux-256color", "screen-256color", "screen.xterm-256color", "tmux"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c; ++c) name += std::isalnum(*c) ? *c : '_';
                             return name;
                         });

// An answer that comes after the wait for it is dropped, not typed at the prompt.
TEST_F(TerminalAnswersTest, ALateKittyAnswerIsNotTypedIntoThePc) {
    PcboxOnPty run(prompt("", ""), dir());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.reachedPrompt());
    // Past the 3 s the answers are waited for, the PC busy meanwhile.
    for (int i = 0; i < 7; ++i) {
        run.type("DIR\r");
        run.readFor(500);
    }
    size_t mark = run.output().size();
    run.type("\x1b_Gi=31;OK\x1b\\");
    run.type("\x1b[?62;c");
    run.type("ECHO LATE\r");
    ASSERT_TRUE(run.waitFor("LATE", mark))
        << ::testing::PrintToString(run.output().substr(mark > 300 ? mark - 300 : 0));
    for (int i = 0; i < 5; ++i) pause(run);
    ASSERT_TRUE(run.exitWith(0));
    EXPECT_EQ(run.output().find("i=31", mark), std::string::npos);
    EXPECT_EQ(run.output().find("62;c", mark), std::string::npos);
}

struct ForcedCase {
    const char* name;
    const char* option;
    std::vector<std::pair<std::string, std::string>> answers;  // question, answer
    const char* notice;                                        // "" for none
};

class TerminalForcedTest : public TerminalAnswersTest, public ::testing::WithParamInterface<ForcedCase> {};

// A kind asked for that the terminal did not claim: said once on standard
// error, after the terminal is given back, and drawn as asked.
TEST_P(TerminalForcedTest, SaysOnceWhenTheTerminalDidNotClaimTheKindAskedFor) {
    const ForcedCase& c = GetParam();
    PcboxOnPty run(prompt("", c.option), dir());
    ASSERT_TRUE(run.started());
    for (const auto& [question, answer] : c.answers) run.answer(question, answer);
    ASSERT_TRUE(run.reachedPrompt());
    for (int i = 0; i < 5; ++i) pause(run);
    ASSERT_TRUE(run.exitWith(0));
    const std::string& out = run.output();
    std::string notice = std::string("pcbox: ") + c.notice;
    if (*c.notice) {
        EXPECT_EQ(count(out, notice), 1u) << out.substr(out.rfind(kLeave));
        EXPECT_GT(out.find(notice), out.rfind(kLeave));
    } else {
        EXPECT_EQ(out.find("did not answer"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TerminalForcedTest,
    ::testing::Values(ForcedCase{"KittyInXterm",
                                 "--terminal-graphics kitty",
                                 {{kDa1Question, kPlainXterm}},
                                 "the terminal did not answer as one that shows kitty pictures; drawing them as asked"},
                      ForcedCase{"SixelInKitty",
                                 "--terminal-graphics sixel",
                                 {{"\x1b[16t", "\x1b[6;18;9t"}, {kDa1Question, kKitty}},
                                 "the terminal did not answer as one that shows sixel pictures; drawing them as asked"},
                      ForcedCase{"SixelInXtermVt340", "--terminal-graphics sixel", {{kDa1Question, kXtermVt340}}, ""},
                      ForcedCase{"KittyInKitty",
                                 "--terminal-graphics kitty",
                                 {{"\x1b_Gi=31,", "\x1b_Gi=31;OK\x1b\\"}, {kDa1Question, kKitty}},
                                 ""}),
    [](const ::testing::TestParamInfo<ForcedCase>& info) { return std::string(info.param.name); });

// libsixel is loaded by the first sixel picture only: a headless run, or a
// terminal that shows none, never loads it (the loader's own record says).
TEST_F(TerminalAnswersTest, OnlyASixelPictureLoadsLibsixel) {
    acceptance::ProcessResult headless =
        acceptance::runProcess(kPcbox, {"--display", "headless", "--keys", "EXIT{Enter}"}, dir(), {"LD_DEBUG=files"});
    ASSERT_EQ(headless.status, 0) << headless.err.substr(0, 500);
    EXPECT_NE(headless.err.find("libstdc++"), std::string::npos);  // the record is there
    EXPECT_EQ(headless.err.find("libsixel"), std::string::npos);
    for (const char* da1 : {kPlainXterm, kXtermVt340}) {
        PcboxOnPty run(vellora("LD_DEBUG=files", ""), dir(), PtySize{100, 32, 1000, 640});
        ASSERT_TRUE(run.started());
        run.answer(kDa1Question, da1);
        ASSERT_TRUE(run.waitFor(da1 == kPlainXterm ? "\u2580" : "\x1bP", 0, 30));
        run.type("\x03");
        ASSERT_TRUE(run.endsWith(255, 30));
        EXPECT_EQ(run.output().find("libsixel") != std::string::npos, da1 == kXtermVt340) << da1;
    }
}

}  // namespace
