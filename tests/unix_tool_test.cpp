// The four commands as Unix tools: answers through a pipe, output to a pipe,
// the end of the input, --help and --version, and settings checked first.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "run_process.h"
#include "tests/support/pty_run.h"
#include "tests/support/directory_test.h"
#include "tests/support/source_tree.h"

namespace {

namespace fs = std::filesystem;
using acceptance::readFile;
using acceptance::runProcess;

const std::string kPcbox = PCBOX_BINARY;

// The largest resident size, in KiB, that a shell command or any process it waited for reached.
long peakKilobytes(const std::string& command, const fs::path& cwd) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
    return usage.ru_maxrss;
}

class UnixToolTest : public pcbox::test::DirectoryTest {
protected:
    void SetUp() override {
        const fs::path samples = pcbox::test::samplesDirectory();
        fs::create_directories(dir_ / "PAINT");
        fs::copy_file(samples / "GARDEN.PCX", dir_ / "PAINT" / "PIC.PCX");
        fs::copy_file(samples / "PIC.ART", dir_ / "PIC.ART");
    }
};

// pcxprint reads its answers through the BIOS, orvanix through DOS: piped lines drive both.
TEST_F(UnixToolTest, PipedAnswersDriveTheDialog) {
    auto print = runProcess(PCXPRINT_BINARY, {}, dir_, {}, "0\nPIC\nN\nF\nOUT.PRN\n");
    EXPECT_EQ(print.status, 0) << print.err << print.out;
    EXPECT_GT(fs::file_size(dir_ / "OUT.PRN"), 1000u);
    // What pcxprint wrote straight to the screen follows on standard output at the end.
    EXPECT_NE(print.out.find("Output filespec: OUT.PRN"), std::string::npos) << print.out;
    EXPECT_NE(print.out.find(",...ALL DONE"), std::string::npos) << print.out;

    auto convert = runProcess(ORVANIX_BINARY, {}, dir_, {}, "PIC\n");
    EXPECT_EQ(convert.status, 0) << convert.err;
    EXPECT_TRUE(fs::exists(dir_ / "PIC.IMG"));
}

// Names beyond ASCII: typed as UTF-8, made as UTF-8 on the host, and written
// back to standard output as UTF-8.
TEST_F(UnixToolTest, NamesBeyondAsciiAreUtf8OnTheHostSide) {
    fs::copy_file(pcbox::test::samplesDirectory() / "PIC.ART", dir_ / "P\u00c9.ART");
    auto convert = runProcess(ORVANIX_BINARY, {}, dir_, {}, "P\u00c9\n");
    EXPECT_EQ(convert.status, 0) << convert.err;
    EXPECT_TRUE(fs::exists(dir_ / "P\u00c9.IMG"));
    EXPECT_NE(convert.out.find("P\u00c9.art has 640 pixels per line"), std::string::npos) << convert.out;
}

// Endless input is read only as the program takes keys: `yes PIC | orvanix`
// converts and ends, and random bytes give a run that ends in the program's
// own way (its error, or DOS's Ctrl-C), never one that grows until it is killed.
TEST_F(UnixToolTest, EndlessInputIsTakenAsTheProgramTakesKeys) {
    const std::string orvanix = ORVANIX_BINARY;
    auto yes = runProcess("/bin/sh", {"-c", "yes PIC | exec '" + orvanix + "'"}, dir_, {}, "", 60);
    EXPECT_EQ(yes.status, 0) << yes.err;
    EXPECT_TRUE(fs::exists(dir_ / "PIC.IMG"));
    EXPECT_NE(yes.out.find("PIC.art has 640 pixels per line"), std::string::npos) << yes.out;

    // ...or at a character code page 437 lacks (status 2).
    auto noise = runProcess("/bin/sh", {"-c", "exec '" + orvanix + "' </dev/urandom"}, dir_, {}, "", 60);
    EXPECT_TRUE(noise.status == 1 || noise.status == 2 || noise.status == 255) << noise.status << noise.err;
}

struct AnswerCase {
    const char* name;
    std::string input;
    int status;
    const char* shown;  // on standard output
};

class PipedAnswerTest : public UnixToolTest, public ::testing::WithParamInterface<AnswerCase> {};

// The answer a Unix filter would take: a last line without its end, and a
// line longer than DOS's line editor holds, which the program then refuses.
TEST_P(PipedAnswerTest, ReachesTheProgram) {
    auto r = runProcess(ORVANIX_BINARY, {}, dir_, {}, GetParam().input);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_NE(r.out.find(GetParam().shown), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PipedAnswerTest,
    ::testing::Values(AnswerCase{"LastLineWithoutItsEnd", "PIC", 0, "PIC.art has 640 pixels per line"},
                      AnswerCase{"LastLineEndedByCrLf", "PIC\r\n", 0, "PIC.art has 640 pixels per line"},
                      AnswerCase{"LongerThanTheLineEditor", std::string(130, 'A') + "\n", 1, "File name too long"},
                      AnswerCase{"AsLongAsTheLineEditor", std::string(127, 'A'), 1, "File name too long"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::vector<std::string> command;  // pcbox's arguments, or a command of its own
    std::string input;
    const char* said;     // the one line on standard error
    const char* notMade;  // the file the run would have made with the character dropped
};

class RefusedAnswerTest : public UnixToolTest, public ::testing::WithParamInterface<RefusedCase> {};

// A piped character that code page 437 lacks is not dropped: the line is not
// typed, and the run ends with status 2 and one line naming it and its place.
TEST_P(RefusedAnswerTest, EndsTheRunByNameAndPlace) {
    fs::copy_file(pcbox::test::samplesDirectory() / "PIC.ART", dir_ / "uro.art");
    fs::copy_file(pcbox::test::samplesDirectory() / "PIC.ART", dir_ / "\u20acuro.art");
    fs::copy_file(pcbox::test::samplesDirectory() / "GARDEN.PCX", dir_ / "\u00dcNCODE.PCX");
    const std::vector<std::string>& command = GetParam().command;
    const bool own = command[0] != "pcbox";
    std::vector<std::string> args(command.begin() + 1, command.end());
    auto r = runProcess(own ? command[0] : kPcbox, args, dir_, {}, GetParam().input);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, GetParam().said);
    EXPECT_FALSE(fs::exists(dir_ / GetParam().notMade));
}

INSTANTIATE_TEST_SUITE_P(
    Characters, RefusedAnswerTest,
    ::testing::Values(RefusedCase{"EuroInOrvanix",
                                  {ORVANIX_BINARY},
                                  "\u20acuro\n",
                                  "orvanix: line 1, character 1: '\u20ac' (U+20AC) is not in code page 437\n",
                                  "URO.IMG"},
                      RefusedCase{"LatinCapitalIWithDiaeresisInPcxprint",
                                  {PCXPRINT_BINARY},
                                  "0\n\\\u00dcN\u00cfCODE\nN\nF\nOUT.PRN\n",
                                  "pcxprint: line 2, character 4: '\u00cf' (U+00CF) is not in code page 437\n",
                                  "OUT.PRN"},
                      RefusedCase{"EuroInTambrixsDialog",
                                  {"pcbox", "--keys", "TAMBRIX{Enter}{Alt+F7}"},
                                  "\u20ac5\nEXIT\n",
                                  "pcbox: line 1, character 1: '\u20ac' (U+20AC) is not in code page 437\n",
                                  "5.PCX"},
                      RefusedCase{"LastLineWithoutItsEnd",
                                  {ORVANIX_BINARY},
                                  "uro\u2603",
                                  "orvanix: line 1, character 4: '\u2603' (U+2603) is not in code page 437\n",
                                  "URO.IMG"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// What reaches a pipe is the text a person saw, in UTF-8 with LF line ends;
// --stdout dos gives the program's own bytes.
TEST_F(UnixToolTest, OutputIsUtf8WithLineFeedsOrDosBytes) {
    auto utf8 = runProcess(ORVANIX_BINARY, {}, dir_, {}, "\u00c9\u00a3\n");
    EXPECT_EQ(utf8.status, 1);
    EXPECT_NE(utf8.out.find("Input filename: \u00c9\u00a3\n\nCannot open file \u00c9\u00a3.art"), std::string::npos)
        << utf8.out;
    EXPECT_EQ(utf8.out.find('\r'), std::string::npos) << utf8.out;

    auto dos = runProcess(ORVANIX_BINARY, {}, dir_, {"PCBOX_OPTIONS=--stdout dos"}, "\u00c9\u00a3\n");
    EXPECT_EQ(dos.status, 1);
    EXPECT_NE(dos.out.find("Input filename: \x90\x9C\r\n\r\nCannot open file \x90\x9C.art"), std::string::npos)
        << dos.out;

    // A program that writes straight to the screen: its last screen, the same way.
    auto screen = runProcess(PCXPRINT_BINARY, {}, dir_, {}, "0\nPIC\nN\nF\nOUT.PRN\n");
    EXPECT_EQ(screen.status, 0) << screen.err;
    EXPECT_NE(screen.out.find("Output filespec: OUT.PRN"), std::string::npos) << screen.out;
    EXPECT_EQ(screen.out.find('\r'), std::string::npos);
}

struct TranscriptCase {
    const char* name;
    std::vector<std::string> command;  // the binary and its arguments
    std::string input;
    std::string out;      // all of standard output...
    const char* fixture;  // ...or this file's text, under tests/
};

class TranscriptTest : public UnixToolTest, public ::testing::WithParamInterface<TranscriptCase> {};

// What reaches a pipe is the text of each screen the program showed, as the
// screen showed it (the typed commands and answers included), or nothing of a
// graphics screen: no line feeds that cleared a screen, no frame drawn in pieces.
TEST_P(TranscriptTest, IsTheTextTheScreenShowed) {
    const std::vector<std::string>& command = GetParam().command;
    auto r = runProcess(command[0], std::vector<std::string>(command.begin() + 1, command.end()), dir_, {},
                        GetParam().input);
    const char* fixture = GetParam().fixture;
    EXPECT_EQ(r.out, fixture ? readFile(pcbox::test::sourceDirectory() / "tests" / fixture) : GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Pipes, TranscriptTest,
    ::testing::Values(
        TranscriptCase{"PromptWithTheTypedCommands",
                       {kPcbox},
                       "VER\nEXIT\n",
                       "pcbox DOS 5.00. Type VELLORA, TAMBRIX, PCXPRINT or ORVANIX; EXIT ends.\n\nC:\\>VER\n\n"
                       "pcbox DOS Version 5.00\n\nC:\\>EXIT\n",
                       nullptr},
        // tambrix's capture shows the graphics screen a while and gives the text screen back: written once.
        TranscriptCase{"ScreenGivenBackAfterACapture",
                       {kPcbox, "--keys", "TAMBRIX{Enter}{Alt+F7}SHOT{Enter}VER{Enter}EXIT{Enter}"},
                       "",
                       "pcbox DOS 5.00. Type VELLORA, TAMBRIX, PCXPRINT or ORVANIX; EXIT ends.\n\nC:\\>TAMBRIX\n"
                       "TAMBRIX 1.0 - Resident Screen Capture to PCX Files\n"
                       "Press Alt-F7 to save the text screen as a PCX picture\n"
                       "Shareware: free to copy and to pass on unchanged\nTAMBRIX is Resident in Memory\n\n"
                       "C:\\>VER\n\npcbox DOS Version 5.00\n\nC:\\>EXIT\n",
                       nullptr},
        TranscriptCase{"VelloraSelectionScreen", {VELLORA_BINARY}, "", "", "vellora_selection.txt"},
        TranscriptCase{"VelloraGraphicsMenuGivesNothingMore", {VELLORA_BINARY}, "\n", "", "vellora_selection.txt"}),
    [](const ::testing::TestParamInfo<TranscriptCase>& info) { return std::string(info.param.name); });

// In a terminal, answers piped in leave the last screen as a typed session does.
TEST_F(UnixToolTest, InATerminalPipedAnswersLeaveTheScreenAsTypingDoes) {
    std::string after[2];
    for (int piped = 0; piped < 2; ++piped) {
        pcbox::test::PtyRun run(
            piped ? "printf 'PIC\\n' | '" ORVANIX_BINARY "'; echo status=$?" : "'" ORVANIX_BINARY "'; echo status=$?",
            dir_);
        if (!piped) {
            ASSERT_TRUE(run.waitFor("Input filename:")) << run.output();
            run.type("PIC\r");
        }
        ASSERT_TRUE(run.waitFor("status=0")) << run.output();
        run.finish();
        const std::string& out = run.output();
        // What the terminal keeps once the alternate screen is left.
        after[piped] = out.substr(out.rfind("\x1b[?1049l") + 8);
    }
    EXPECT_EQ(after[1], after[0]);
}

// pcbox takes piped answers as the four commands do, at the prompt and for a program.
TEST_F(UnixToolTest, PcboxTakesPipedAnswers) {
    auto prompt = runProcess(kPcbox, {}, dir_, {}, "VER\nEXIT\n");
    EXPECT_EQ(prompt.status, 0) << prompt.err;
    EXPECT_NE(prompt.out.find("pcbox DOS Version"), std::string::npos) << prompt.out;
    EXPECT_EQ(prompt.err, "");

    auto program = runProcess(kPcbox, {"orvanix"}, dir_, {}, "PIC\n");
    EXPECT_EQ(program.status, 0) << program.err;
    EXPECT_TRUE(fs::exists(dir_ / "PIC.IMG"));

    // A key script goes first, then the pipe.
    auto both = runProcess(kPcbox, {"--keys", "VER{Enter}"}, dir_, {}, "EXIT\n");
    EXPECT_EQ(both.status, 0) << both.err;
}

// Backspace across an answer that wrapped to the next row removes its
// characters from the screen too, the earlier row's included.
TEST_F(UnixToolTest, BackspaceAcrossAWrappedAnswerClearsTheScreen) {
    std::string keys = std::string(60, 'a');
    for (int i = 0; i < 60; ++i) keys += "{Backspace}";
    auto r = runProcess(kPcbox, {"--dump-dir", "dumps", "--keys", keys + "7{dump}", "pcxprint"}, dir_);
    EXPECT_EQ(r.status, 124) << r.err;
    const std::string screen = readFile(dir_ / "dumps" / "01.txt");
    const std::string first = screen.substr(0, screen.find('\n'));
    EXPECT_EQ(first.substr(0, first.find_last_not_of(' ') + 1), "Number of spaces left margin: 7") << screen;
    EXPECT_EQ(screen.substr(81, 80), std::string(80, ' ')) << screen;
}

// A line end is Enter for vellora as for the line editors: CR, LF or CR LF
// alone opens the menu from the chooser (the graphics screen: no text dump).
TEST_F(UnixToolTest, ALineEndIsEnterForVellora) {
    for (const char* end : {"\r", "\n", "\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        fs::remove_all(dir_ / "dumps");
        auto r = runProcess(VELLORA_BINARY, {}, dir_, {"PCBOX_OPTIONS=--dump-dir dumps"}, end);
        EXPECT_EQ(r.status, 124) << r.err;
        EXPECT_TRUE(fs::exists(dir_ / "dumps" / "final.png"));
        EXPECT_FALSE(fs::exists(dir_ / "dumps" / "final.txt"));
    }
}

// A command's tail reaches the program as typed at the prompt: "/U " with its
// blank is no "/U", so tambrix gives its usage lines, as `pcbox tambrix '/U '` does.
TEST_F(UnixToolTest, ThePromptKeepsATailsTrailingBlanks) {
    auto typed = runProcess(kPcbox, {}, dir_, {}, "TAMBRIX /U \nEXIT\n");
    auto given = runProcess(kPcbox, {"tambrix", "/U "}, dir_);
    for (const auto* r : {&typed, &given}) {
        EXPECT_EQ(r->status, 0) << r->err;
        EXPECT_NE(r->out.find("TAMBRIX - Usage:"), std::string::npos) << r->out;
        EXPECT_EQ(r->out.find("Cannot be Uninstalled"), std::string::npos) << r->out;
    }
}

TEST_F(UnixToolTest, InputThatEndsWhileTheProgramWaitsEndsTheRun) {
    for (const std::string& tool : {std::string(VELLORA_BINARY), std::string(PCXPRINT_BINARY)}) {
        SCOPED_TRACE(tool);
        auto r = runProcess(tool, {}, dir_, {}, "", 30);
        EXPECT_EQ(r.status, 124);
        EXPECT_NE(r.err.find("standard input ended while the program waits for a key"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("key script"), std::string::npos) << r.err;
    }
}

// A write-protected disk: nobody can answer "Abort, Retry, Fail?", so DOS fails the call and orvanix says so.
TEST_F(UnixToolTest, CriticalErrorThatNobodyCanAnswerFails) {
    auto r = runProcess(ORVANIX_BINARY, {}, dir_, {"PCBOX_OPTIONS=--drive-fault C=protected"}, "PIC\n", 30);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "PIC.IMG"));
}

TEST_F(UnixToolTest, HelpAndVersionAreTheCommandsOwn) {
    for (const std::string& tool : {std::string(VELLORA_BINARY), std::string(PCXPRINT_BINARY),
                                    std::string(ORVANIX_BINARY), std::string(TAMBRIX_BINARY)}) {
        std::string name = fs::path(tool).filename().string();
        SCOPED_TRACE(name);
        auto help = runProcess(tool, {"--help"}, dir_);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("Usage: " + name, 0), 0u) << help.out;
        auto version = runProcess(tool, {"--version"}, dir_);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out.rfind(name + " ", 0), 0u) << version.out;
    }
    // With more arguments, --help is the DOS program's: orvanix takes no arguments and asks as usual.
    auto dos = runProcess(ORVANIX_BINARY, {"--help", "x"}, dir_, {}, "NOPE\n");
    EXPECT_EQ(dos.status, 1);
    EXPECT_EQ(dos.out.find("Usage:"), std::string::npos);
}

struct BadSetting {
    const char* name;
    std::vector<std::string> args;
    const char* said;
};

class BadSettingTest : public UnixToolTest, public ::testing::WithParamInterface<BadSetting> {};

// Every setting is checked before anything is made or touched.
TEST_P(BadSettingTest, RefusedBeforeAnythingIsTouched) {
    fs::create_directories(dir_ / "adirectory");
    std::ofstream(dir_ / "tones.log") << "kept\n";
    std::vector<std::string> args = {"--dump-dir", "newdumps", "--tone-log", "tones.log"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    auto r = runProcess(kPcbox, args, dir_, {"TERM=xterm"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(GetParam().said), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "newdumps"));
    EXPECT_EQ(readFile(dir_ / "tones.log"), "kept\n");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, BadSettingTest,
    ::testing::Values(BadSetting{"TerminalWithoutATerminal", {"--display", "terminal"}, "--display terminal: "},
                      BadSetting{"KeyFileIsADirectory", {"--keys-file", "adirectory"}, "is a directory"},
                      BadSetting{"KeyFileMissing", {"--keys-file", "nothing.keys"}, "does not exist"},
                      BadSetting{"KeyFileWithoutEnd", {"--keys-file", "/dev/zero"}, "larger than 16 MiB"},
                      BadSetting{"ToneLogInAMissingDirectory",
                                 {"--tone-log", "nodir/t.log"},
                                 "--tone-log nodir/t.log: the directory 'nodir' does not exist"},
                      BadSetting{
                          "ToneLogUnderAFile", {"--tone-log", "tones.log/t.log"}, "'tones.log' is not a directory"},
                      BadSetting{"ToneLogIsADirectory", {"--tone-log", "adirectory"}, "'adirectory' is a directory"},
                      BadSetting{"DumpDirWithoutItsParent",
                                 {"--dump-dir", "nodir/dumps"},
                                 "--dump-dir nodir/dumps: the directory 'nodir' does not exist"},
                      BadSetting{"DumpDirIsAFile", {"--dump-dir", "tones.log"}, "'tones.log' is not a directory"},
                      BadSetting{"StdoutBytes", {"--stdout", "latin1"}, "--stdout takes utf8 or dos"},
                      BadSetting{"CommandLineTooLong",
                                 {"pcxprint", std::string(200, 'A'), "5"},
                                 "the DOS command line is 202 characters long; DOS takes at most 126"}),
    [](const ::testing::TestParamInfo<BadSetting>& info) { return std::string(info.param.name); });

struct EnvironmentSetting {
    const char* name;
    const char* options;  // PCBOX_OPTIONS
    const char* said;     // the line after "orvanix: PCBOX_OPTIONS: "
};

class EnvironmentSettingTest : public UnixToolTest, public ::testing::WithParamInterface<EnvironmentSetting> {};

// A bad setting in PCBOX_OPTIONS is named as coming from there, whether the
// option's parser or the session that checks it refuses it: one prefix.
TEST_P(EnvironmentSettingTest, CarriesOnePrefix) {
    fs::create_directories(dir_ / "adirectory");
    auto r = runProcess(ORVANIX_BINARY, {}, dir_, {std::string("PCBOX_OPTIONS=") + GetParam().options}, "PIC\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("orvanix: PCBOX_OPTIONS: ") + GetParam().said + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "PIC.IMG"));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, EnvironmentSettingTest,
    ::testing::Values(
        EnvironmentSetting{"ToneLogIsADirectory", "--tone-log .", "--tone-log .: '.' is a directory"},
        EnvironmentSetting{"UnknownDisplay", "--display bogus",
                           "--display takes headless, terminal or window, not 'bogus'"},
        EnvironmentSetting{"MissingDrive", "--drive Q=nodir", "drive Q: directory 'nodir' does not exist"},
        EnvironmentSetting{"BadKeyScript", "--keys '{Bad}'", "bad key script: unknown key name \"Bad\" in {Bad}"},
        EnvironmentSetting{"DumpDirIsAFile", "--dump-dir PIC.ART", "--dump-dir PIC.ART: 'PIC.ART' is not a directory"}),
    [](const ::testing::TestParamInfo<EnvironmentSetting>& info) { return std::string(info.param.name); });

// Every character past the line editor's 127 rings the bell: a run of endless
// bells keeps nothing per bell, and ten times the input costs no more memory.
TEST_F(UnixToolTest, EndlessBellsDoNotGrowTheRun) {
    auto lines = [&](int n) {
        return "yes "
               "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
               "aa"
               "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa | head "
               "-n " +
               std::to_string(n) + " | '" + kPcbox + "' > /dev/null 2>&1";
    };
    long few = peakKilobytes(lines(4000), dir_);
    long many = peakKilobytes(lines(40000), dir_);  // about 2.9 million bells
    ASSERT_GT(few, 0);
    EXPECT_LT(many - few, 4096) << few << " KiB for 4000 lines, " << many << " KiB for 40000";
}

// A key file is held once, as its text: 4 MiB of keys cost about 4 MiB more
// than a line of them (read by doubling and then copied, they cost twice that).
TEST_F(UnixToolTest, AKeyFileCostsAboutItsSize) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer's own bookkeeping outweighs the script";
#endif
    auto run = [&](size_t bytes) {
        { std::ofstream(dir_ / "keys.txt", std::ios::binary) << std::string(bytes, 'a'); }
        return peakKilobytes("'" + kPcbox + "' --display headless --keys-file keys.txt orvanix > /dev/null 2>&1", dir_);
    };
    long line = run(80);
    long file = run(4u << 20);
    ASSERT_GT(line, 0);
    EXPECT_LT(file - line, 4096 + 1024) << line << " KiB for a line of keys, " << file << " KiB for 4 MiB";
}

}  // namespace
