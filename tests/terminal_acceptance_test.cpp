// The terminal front end under a pseudo-terminal: it takes the screen over,
// runs the prompt with typed keys and hands the terminal back as it was.
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "run_process.h"
#include "tests/support/directory_test.h"
#include "tests/support/pty_run.h"
#include "tests/support/source_tree.h"
#include "tests/support/terminal_pictures.h"

namespace {

namespace fs = std::filesystem;
using acceptance::readFile;
using pcbox::test::PcboxOnPty;
using pcbox::test::PtyRun;

const std::string kPcbox = PCBOX_BINARY;
// pcbox's prompt in the terminal, and pcbox started by an inner shell that first notes its process id.
const std::string kPrompt = "'" + kPcbox + "' --display terminal";
const std::string kPromptNotingItsPid = "sh -c 'echo $$ > pcbox.pid; exec \"$0\" --display terminal' '" + kPcbox + "'";

void writeText(const std::string& text) {
    ssize_t ignored = write(1, text.data(), text.size());
    (void)ignored;
}

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// What a job-control shell does for one foreground job, in the pty's child:
// pcbox in a process group of its own in the foreground; when it stops, the
// terminal comes back to the shell, which says whether its modes are as they
// were ("[stopped: modes restored]"), waits for a line (fg) and continues the
// job in the foreground; at the end "[status=N modes restored]".
[[noreturn]] void jobControlShell(const std::vector<std::string>& args) {
    signal(SIGTTOU, SIG_IGN);
    termios before{};
    tcgetattr(0, &before);
    pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        tcsetpgrp(0, getpid());
        signal(SIGTTOU, SIG_DFL);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    setpgid(job, job);
    tcsetpgrp(0, job);
    for (;;) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED) < 0) _exit(125);
        tcsetpgrp(0, getpgrp());
        termios now{};
        tcgetattr(0, &now);
        std::string modes = sameModes(before, now) ? "modes restored]\n" : "modes changed]\n";
        if (!WIFSTOPPED(status)) {
            writeText("[status=" + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
                      " " + modes);
            _exit(0);
        }
        writeText("[stopped: " + modes);
        char c = 0;
        while (read(0, &c, 1) == 1 && c != '\n') {}
        tcsetpgrp(0, job);
        kill(-job, SIGCONT);
    }
}

class TerminalTest : public pcbox::test::DirectoryTest {
protected:
    void SetUp() override { std::ofstream(dir_ / "HELLO.TXT") << "hi"; }
};

TEST_F(TerminalTest, TakesTheScreenRunsThePromptAndGivesItBack) {
    PcboxOnPty run(kPrompt, dir_);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor("\x1b[?1049h")) << run.output();
    ASSERT_TRUE(run.reachedPrompt());
    size_t mark = run.output().size();
    run.type("DIR\r");
    ASSERT_TRUE(run.waitFor("HELLO", mark)) << run.output();
    ASSERT_TRUE(run.waitFor("bytes free", mark)) << run.output();
    ASSERT_TRUE(run.exitWith(0));
    EXPECT_TRUE(run.terminalHandedBack());
}

struct SignalCase {
    const char* name;
    int signal;
    int status;  // as the shell reports it
};

class TerminalSignalTest : public TerminalTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(TerminalSignalTest, TerminalIsHandedBack) {
    // The inner sh notes pcbox's process id, then becomes pcbox.
    PcboxOnPty run(kPromptNotingItsPid, dir_);
    ASSERT_TRUE(run.reachedPrompt());
    pid_t pid = std::stoi(readFile(dir_ / "pcbox.pid"));
    ASSERT_GT(pid, 1);
    kill(pid, GetParam().signal);
    ASSERT_TRUE(run.endsWith(GetParam().status));
    EXPECT_TRUE(run.terminalHandedBack());
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignalTest,
                         ::testing::Values(SignalCase{"Term", SIGTERM, 143}, SignalCase{"Hangup", SIGHUP, 129},
                                           SignalCase{"InterruptFromOutside", SIGINT, 130},
                                           SignalCase{"Crash", SIGSEGV, 139}, SignalCase{"Abort", SIGABRT, 134}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// A printer command that stops reading holds pcxprint in the BIOS's wait for
// the printer; a signal still ends the run at once, hands the terminal back
// and takes the command down with it.
class StalledPrinterSignalTest : public TerminalSignalTest {};

TEST_P(StalledPrinterSignalTest, EndsTheRunAtOnce) {
    // 400 rows of 300 bytes: far more printer data than a pipe holds.
    std::string pcx(128, '\0');
    const uint8_t head[] = {10, 5, 1, 1, 0, 0, 0, 0, 0x5F, 0x09, 0x8F, 0x01};  // 2400 x 400
    std::copy(std::begin(head), std::end(head), pcx.begin());
    pcx[65] = 1;     // one plane
    pcx[66] = 0x2C;  // 300 bytes a line
    pcx[67] = 0x01;
    pcx += std::string(400 * 300, '\x55');
    std::ofstream(dir_ / "TALL.PCX", std::ios::binary) << pcx;
    std::ofstream(dir_ / "print.sh") << "echo $$ > pcbox.pid\nexec '" << kPcbox
                                     << "' --display terminal --lpt1 '|sleep 600; echo never' --keys "
                                        "'C:\\TALL.PCX{Enter}P' pcxprint X 0\n";
    PcboxOnPty run("sh print.sh", dir_);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor("/120128")) << run.output();  // printing: the progress shows
    pid_t pid = std::stoi(readFile(dir_ / "pcbox.pid"));
    ASSERT_GT(pid, 1);
    auto start = std::chrono::steady_clock::now();
    kill(pid, GetParam().signal);
    ASSERT_TRUE(run.endsWith(GetParam().status, 10));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "before the printer's time-out";
    EXPECT_TRUE(run.terminalHandedBack());
}

INSTANTIATE_TEST_SUITE_P(Signals, StalledPrinterSignalTest,
                         ::testing::Values(SignalCase{"Term", SIGTERM, 143}, SignalCase{"Hangup", SIGHUP, 129},
                                           SignalCase{"InterruptFromOutside", SIGINT, 130}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// Stopped from outside (as job control does), pcbox hands the terminal back;
// continued, it takes it again and the session goes on. (Here the stop itself
// is dropped by the kernel, as for any orphaned process group.)
TEST_F(TerminalTest, SuspendGivesTheTerminalBackAndContinueTakesItAgain) {
    PcboxOnPty run(kPromptNotingItsPid, dir_);
    ASSERT_TRUE(run.reachedPrompt());
    pid_t pid = std::stoi(readFile(dir_ / "pcbox.pid"));
    ASSERT_GT(pid, 1);
    size_t mark = run.output().size();
    kill(pid, SIGTSTP);
    ASSERT_TRUE(run.waitFor("\x1b[?1049l", mark)) << run.output();
    size_t left = run.output().find("\x1b[?1049l", mark);
    kill(pid, SIGCONT);
    ASSERT_TRUE(run.waitFor("\x1b[?1049h", left)) << run.output();
    mark = run.output().size();
    run.type("VER\r");
    ASSERT_TRUE(run.waitFor("Version", mark)) << run.output();
    EXPECT_TRUE(run.exitWith(0));
    EXPECT_TRUE(run.settingsKept());
}

// Ctrl-Z typed in the terminal stops pcbox as a job: the terminal is handed
// back as it was, and on fg the PC's screen is drawn again and the run goes on.
TEST_F(TerminalTest, CtrlZSuspendsAndFgGoesOn) {
    PtyRun run(dir_, 25, 80, [&] { jobControlShell({kPcbox, "--display", "terminal"}); });
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor("C:\\>")) << run.output();
    size_t mark = run.output().size();
    run.type("VE");
    ASSERT_TRUE(run.waitFor("VE", mark)) << run.output();
    mark = run.output().size();
    run.type("\x1a");
    ASSERT_TRUE(run.waitFor("[stopped: ", mark)) << run.output().substr(mark);
    size_t stopped = run.output().find("[stopped: ", mark);
    EXPECT_NE(run.output().find("\x1b[?1049l", mark), std::string::npos);
    EXPECT_LT(run.output().find("\x1b[?1049l", mark), stopped);
    ASSERT_TRUE(run.waitFor("[stopped: modes restored]", mark)) << run.output().substr(mark);
    run.type("fg\n");
    ASSERT_TRUE(run.waitFor("\x1b[?1049h", stopped)) << run.output().substr(stopped);
    // Drawn whole again, the line typed so far included; then the line is finished.
    ASSERT_TRUE(run.waitFor("C:\\>VE", run.output().find("\x1b[?1049h", stopped))) << run.output().substr(stopped);
    mark = run.output().size();
    run.type("R\r");
    ASSERT_TRUE(run.waitFor("Version", mark)) << run.output().substr(mark);
    run.type("EXIT\r");
    EXPECT_TRUE(run.waitFor("[status=0 modes restored]", mark)) << run.output().substr(mark);
    run.finish();
}

// Ctrl-Z on vellora's menu drawn as a sixel picture: no picture is left cut off
// when the terminal is handed back, and fg draws the menu whole again.
TEST_F(TerminalTest, CtrlZOnAPictureLeavesItWholeAndFgDrawsItAgain) {
    for (const auto& e : fs::directory_iterator(pcbox::test::samplesDirectory()))
        if (e.path().extension() == ".PCX") fs::copy_file(e.path(), dir_ / e.path().filename());
    PtyRun run(dir_, pcbox::test::PtySize{100, 32, 1000, 640}, [&] {
        jobControlShell({kPcbox, "--display", "terminal", "--terminal-graphics", "sixel", "--dump-dir", "dumps",
                         "--keys", "{Space}{Down}{Space}{Enter}{dump}", "vellora"});
    });
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitUntil(
        [&](const std::string& out) {
            return fs::exists(dir_ / "dumps" / "01.png") && out.find("\x1bP") != std::string::npos;
        },
        30));
    size_t mark = run.output().size();
    run.type("\x1a");
    ASSERT_TRUE(run.waitFor("[stopped: modes restored]", mark, 30)) << run.output().substr(mark);
    size_t stopped = run.output().find("[stopped: ", mark);
    std::string why;
    EXPECT_TRUE(pcbox::test::picturesEndBeforeEachLeave(run.output(), why)) << why;
    run.type("fg\n");
    ASSERT_TRUE(run.waitFor("\x1b[?1049h", stopped)) << run.output().substr(stopped);
    size_t again = run.output().find("\x1b[?1049h", stopped);
    ASSERT_TRUE(run.waitUntil(
        [&](const std::string& out) {
            pcbox::test::PictureTerminal terminal(100, 32, 10, 20);
            terminal.play(std::string_view(out).substr(again));
            return !terminal.sixels.empty() && terminal.sixels.back().width > 640;
        },
        30));
    run.type("\x03");
    EXPECT_TRUE(run.waitFor("[status=255 modes restored]", again, 30)) << run.output().substr(again);
    run.finish();
}

// The same under a program: the Ctrl-Z is no part of the answer.
TEST_F(TerminalTest, CtrlZSuspendsAProgramWithoutTypingIntoIt) {
    PtyRun run(dir_, 25, 80, [&] { jobControlShell({kPcbox, "orvanix"}); });
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor("Input filename:")) << run.output();
    size_t mark = run.output().size();
    run.type("NO");
    ASSERT_TRUE(run.waitFor("NO", mark)) << run.output();
    mark = run.output().size();
    run.type("\x1a");
    ASSERT_TRUE(run.waitFor("[stopped: modes restored]", mark)) << run.output().substr(mark);
    size_t stopped = run.output().find("[stopped: ", mark);
    run.type("fg\n");
    ASSERT_TRUE(run.waitFor("Input filename: NO", stopped)) << run.output().substr(stopped);
    run.type("PE\r");
    EXPECT_TRUE(run.waitFor("[status=1 modes restored]", stopped)) << run.output().substr(stopped);
    run.finish();
    EXPECT_NE(run.output().find("Cannot open file NOPE.art", stopped), std::string::npos)
        << run.output().substr(stopped);
}

// A display name that no X server answers on this host, or empty when every one tried is taken.
std::string deadDisplay() {
    for (int n = 4094; n > 4000; --n)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + std::to_string(n);
    return "";
}

// With a DISPLAY that cannot open, the terminal takes over without a word
// from SDL or its drivers; asked for a window, only pcbox's own line is said.
TEST_F(TerminalTest, ADisplayThatCannotOpenSaysNothingButPcboxsOwnLine) {
    std::string display = deadDisplay();
    if (display.empty()) GTEST_SKIP() << "every display number tried has a server";
    // A sanitized build would add the session bus library's own leak at exit to standard error.
    std::ofstream(dir_ / "lsan.supp") << "leak:libdbus-1.so\n";
    std::string lsan = "LSAN_OPTIONS=print_suppressions=0:suppressions=" + (dir_ / "lsan.supp").string();
    PtyRun run(
        lsan + " DISPLAY=" + display + " XDG_RUNTIME_DIR= '" + kPcbox + "' orvanix 2> err.txt; echo \"status=$?\"",
        dir_);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor("Input filename:")) << run.output();
    run.type("NOPE\r");
    ASSERT_TRUE(run.waitFor("status=1")) << run.output();
    run.finish();
    EXPECT_EQ(readFile(dir_ / "err.txt"), "");

    auto r = acceptance::runProcess(kPcbox, {"--display", "window"}, dir_,
                                    {"DISPLAY=" + display, "XDG_RUNTIME_DIR=", "WAYLAND_DISPLAY=", lsan});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "pcbox: no window can be opened here (try --display terminal or headless)\n");
}

TEST_F(TerminalTest, CtrlCGoesToThePcNotTheHost) {
    PcboxOnPty run(kPrompt, dir_);
    ASSERT_TRUE(run.reachedPrompt());
    run.type("VE\x03");
    // DOS abandons the line with ^C; the prompt comes back and still runs commands.
    size_t mark = run.output().size();
    run.type("VER\r");
    ASSERT_TRUE(run.waitFor("Version", mark)) << run.output();
    EXPECT_TRUE(run.exitWith(0));
    EXPECT_TRUE(run.settingsKept());
}

// Esc pressed alone at an idle prompt is the Esc key once nothing follows it,
// not the Alt of the next key typed a second later: DOS drops the line.
TEST_F(TerminalTest, ALoneEscIsTheEscKeyAtOnce) {
    PcboxOnPty run(kPrompt, dir_);
    ASSERT_TRUE(run.reachedPrompt());
    run.type("XYZ");
    run.readFor(300);
    run.type("\x1b");
    run.readFor(1000);
    size_t mark = run.output().size();
    run.type("VER\r");
    ASSERT_TRUE(run.waitFor("Version", mark)) << run.output().substr(mark);
    EXPECT_TRUE(run.exitWith(0));
}

// A paste far larger than the BIOS buffer reaches the prompt whole, line by line.
TEST_F(TerminalTest, ALongPasteArrivesWhole) {
    std::string paste;
    std::vector<std::string> lines;
    for (int i = 0; paste.size() < 10000; ++i) {
        std::string line = "L" + std::to_string(1000 + i) + std::string(size_t(50 + i % 70), char('a' + i % 26));
        lines.push_back(line);
        paste += line + "\r";
    }
    PcboxOnPty run(kPrompt + " --dump-dir dumps --tone-log tones.log", dir_);
    ASSERT_TRUE(run.reachedPrompt());
    // As the terminal marks a paste (bracketed paste): the prompt takes it whole, with no ring.
    run.type("\x1b[200~" + paste + "\x1b[201~EXIT\r");
    ASSERT_TRUE(run.endsWith(0, 60));
    EXPECT_EQ(readFile(dir_ / "tones.log"), "");
    // The last lines, as the final screen shows them: each one whole, after its prompt.
    std::string final = readFile(dir_ / "dumps" / "final.txt");
    std::string flat;
    for (char c : final)
        if (c != '\n') flat.push_back(c);
    for (size_t i = lines.size() - 3; i < lines.size(); ++i)
        EXPECT_NE(flat.find("C:\\>" + lines[i]), std::string::npos) << lines[i] << "\n" << final;
}

// A long paste into a full line: the prompt's line editor rings at the first
// character it refuses, the rest of the paste goes, and the keys typed after
// the paste reach the prompt at once (not after one ring per character).
TEST_F(TerminalTest, ALongPasteTheProgramRefusesIsCut) {
    PcboxOnPty run(kPrompt + " --dump-dir dumps --tone-log tones.log", dir_, 26, 80);
    ASSERT_TRUE(run.reachedPrompt());
    EXPECT_NE(run.output().find("\x1b[?2004h"), std::string::npos);  // pastes come marked
    run.type("\x1b[200~" + std::string(2000, 'a') + "\x1b[201~");
    ASSERT_TRUE(run.waitFor("paste cut where the program refused it: 1873 characters dropped")) << run.output();
    size_t mark = run.output().size();
    run.type("\rVER\r");
    ASSERT_TRUE(run.waitFor("Version", mark, 10)) << run.output().substr(mark);
    ASSERT_TRUE(run.exitWith(0));
    EXPECT_EQ(readFile(dir_ / "tones.log"), "894 8\n");  // one ring
    EXPECT_NE(readFile(dir_ / "dumps" / "final.txt").find("Bad command or file name"), std::string::npos);
}

// A character the PC cannot take, typed or pasted, is refused: the bell and a notice, nothing typed.
TEST_F(TerminalTest, ACharacterThePcLacksIsRefusedWithTheBell) {
    PcboxOnPty run(kPrompt + " --dump-dir dumps", dir_, 26, 80);
    ASSERT_TRUE(run.reachedPrompt());
    size_t mark = run.output().size();
    run.type("V\xe2\x82\xac");
    ASSERT_TRUE(run.waitFor("'\xe2\x82\xac' (U+20AC) is not in code page 437", mark)) << run.output().substr(mark);
    EXPECT_NE(run.output().find('\a', mark), std::string::npos);
    mark = run.output().size();
    run.type("\x1b[200~ER\xe2\x82\xac\x1b[201~");
    ASSERT_TRUE(run.waitFor("paste not typed: character 3, '\xe2\x82\xac' (U+20AC), is not in code page 437", mark))
        << run.output().substr(mark);
    run.type("ER\r");
    ASSERT_TRUE(run.waitFor("Version", mark)) << run.output().substr(mark);
    EXPECT_TRUE(run.exitWith(0));
}

// The host cursor's last move: "row;column", or empty.
std::string lastCursorMove(const std::string& out) {
    size_t shown = out.rfind("H\x1b[?25h");
    if (shown == std::string::npos) return "";
    size_t start = out.rfind("\x1b[", shown);
    return start == std::string::npos ? "" : out.substr(start + 2, shown - start - 2);
}

// A terminal narrower and shorter than the screen follows the cursor: a line
// typed past its right edge comes into view with the cursor after it, and the
// cursor stays off the notice row.
TEST_F(TerminalTest, ASmallTerminalPansWithTheCursor) {
    PcboxOnPty run(kPrompt, dir_, 12, 40);
    ASSERT_TRUE(run.reachedPrompt());
    ASSERT_TRUE(run.waitFor("terminal 40x12 < the PC's 80x25")) << run.output();
    std::string line;
    for (int i = 0; i < 50; ++i) line.push_back(i < 26 ? char('a' + i) : char('A' + i - 26));
    size_t mark = run.output().size();
    run.type(line);
    // Columns 40 to 79 in view: the prompt's row from the 37th typed character on.
    ASSERT_TRUE(run.waitFor(line.substr(36), mark)) << run.output().substr(mark);
    ASSERT_TRUE(run.waitFor("\x1b[?25h", run.output().find(line.substr(36), mark))) << run.output().substr(mark);
    std::string move = lastCursorMove(run.output());
    ASSERT_FALSE(move.empty());
    int row = std::stoi(move), column = std::stoi(move.substr(move.find(';') + 1));
    EXPECT_LT(row, 12) << move;  // row 12 is the notice's
    EXPECT_EQ(column, 4 + 50 - 40 + 1) << move;
    mark = run.output().size();
    run.type("\x03");  // the line dropped, as DOS does at Ctrl-C
    ASSERT_TRUE(run.waitFor("C:\\>", mark)) << run.output().substr(mark);
    EXPECT_TRUE(run.exitWith(0));
    EXPECT_TRUE(run.terminalHandedBack());
}

// A program's last screen stays on the terminal when the run ends.
TEST_F(TerminalTest, ProgramsLastScreenIsLeftBehind) {
    PcboxOnPty run(kPrompt + " orvanix", dir_);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor("Input filename:")) << run.output();
    run.type("NOPE\r");
    ASSERT_TRUE(run.endsWith(1));
    const std::string& out = run.output();
    size_t leave = out.rfind("\x1b[?1049l");
    ASSERT_NE(leave, std::string::npos);
    size_t after = out.find("Cannot open file NOPE.art", leave);
    EXPECT_NE(after, std::string::npos) << out.substr(leave);
    EXPECT_NE(out.find("Input filename: NOPE", leave), std::string::npos) << out.substr(leave);
}

// Tones are shown where the terminal has a row under the PC's screen, rung as the bell where it has not.
TEST_F(TerminalTest, TonesAreShown) {
    const std::string keys = " --keys 'TAMBRIX{Enter}{tick 5}{Alt+F7}{tick 3}SHOT{Enter}{tick 20}EXIT{Enter}'";
    {
        PcboxOnPty run(kPrompt + keys, dir_, 30);
        ASSERT_TRUE(run.started());
        EXPECT_TRUE(run.waitFor("\u266A 2500 Hz, 2 ticks")) << run.output();
        EXPECT_TRUE(run.endsWith(0));
    }
    {
        fs::remove(dir_ / "SHOT.PCX");
        PcboxOnPty run(kPrompt + keys, dir_, 25);
        ASSERT_TRUE(run.started());
        EXPECT_TRUE(run.endsWith(0));
        EXPECT_EQ(run.output().find("\u266A"), std::string::npos);
        EXPECT_NE(run.output().find('\a'), std::string::npos);
    }
    EXPECT_TRUE(fs::exists(dir_ / "SHOT.PCX"));
}

}  // namespace
