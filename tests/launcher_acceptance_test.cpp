// pcbox through its command line: the session prompt, the exit statuses and the dumps.
#include <gtest/gtest.h>

#include <fstream>

#include "run_process.h"
#include "tests/support/directory_test.h"
#include "tests/support/png_pixels.h"

namespace {

namespace fs = std::filesystem;
using acceptance::readFile;
using acceptance::runProcess;

const std::string kPcbox = PCBOX_BINARY;

class LauncherTest : public pcbox::test::DirectoryTest {
protected:
    // The tests start pcbox with dir_ as its current directory, which it shows as drive C:, so
    // these files are what the prompt sees. The long name must be shortened there: "picture of the
    // day.pcx" is listed as PICTUR~1 PCX.
    void SetUp() override {
        std::ofstream(dir_ / "README.TXT") << "hello";
        std::ofstream(dir_ / "picture of the day.pcx") << std::string(300, 'x');
        fs::create_directories(dir_ / "PICS");
        dumps_ = dir_ / "dumps";  // made by pcbox
    }
    fs::path dumps_;
};

TEST_F(LauncherTest, DirAtThePromptShowsEightThreeNamesAndExits0) {
    auto r =
        runProcess(kPcbox, {"--display", "headless", "--keys", "DIR{Enter}EXIT{Enter}", "--dump-dir", dumps_}, dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = readFile(dumps_ / "final.txt");
    EXPECT_NE(text.find("README   TXT         5"), std::string::npos) << text;
    EXPECT_NE(text.find("PICTUR~1 PCX       300"), std::string::npos) << text;
    EXPECT_NE(text.find("PICS         <DIR>"), std::string::npos) << text;
    EXPECT_NE(text.find("C:\\>EXIT"), std::string::npos) << text;
    EXPECT_EQ(r.err, "");
}

// {dump} writes the numbered 01.txt at that point in the script. No EXIT follows, so the prompt
// runs out of keys: the status is 124, and final.txt is written all the same.
TEST_F(LauncherTest, UsedUpKeysGive124AndAFinalDump) {
    auto r =
        runProcess(kPcbox, {"--display=headless", "--keys=VER{Enter}{dump}", "--dump-dir=" + dumps_.string()}, dir_);
    EXPECT_EQ(r.status, 124);
    EXPECT_NE(r.err.find("pcbox: the key script is used up; final dump written to"), std::string::npos) << r.err;
    EXPECT_NE(readFile(dumps_ / "01.txt").find("pcbox DOS Version"), std::string::npos);
    EXPECT_NE(readFile(dumps_ / "final.txt").find("pcbox DOS Version"), std::string::npos);
}

// How a headless run with no keys left is told, by where its keys came from.
TEST_F(LauncherTest, KeysThatRanOutAreNamed) {
    auto empty = runProcess(kPcbox, {"--display", "headless", "--keys", ""}, dir_);
    EXPECT_EQ(empty.status, 124);
    EXPECT_EQ(empty.err, "pcbox: the program waits for a key, and an empty key script has none to give\n");
    auto piped = runProcess(kPcbox, {"--display", "headless", "--keys", "VER{Enter}"}, dir_, {}, "VER\n");
    EXPECT_EQ(piped.status, 124);
    EXPECT_EQ(piped.err, "pcbox: standard input ended while the program waits for a key\n");
}

// Key scripts type code page 437 beyond ASCII as paste does, and name a character it lacks.
TEST_F(LauncherTest, KeyScriptsTypeCodePage437) {
    // The typed name reaches orvanix, which adds .art, finds no such file and ends with 1; the
    // screen dump gives back the same two characters beyond ASCII.
    auto typed = runProcess(
        kPcbox, {"--display", "headless", "--keys", "caf\u00e9 \u00a3{Enter}", "--dump-dir", dumps_, "orvanix"}, dir_);
    EXPECT_EQ(typed.status, 1) << typed.err;
    EXPECT_NE(readFile(dumps_ / "final.txt").find("Cannot open file caf\u00e9 \u00a3.art"), std::string::npos)
        << readFile(dumps_ / "final.txt");
    // The position counts characters from 1, not bytes: the euro sign comes after four characters
    // and is number 5, although the accented letter before it takes two bytes in UTF-8.
    auto refused = runProcess(kPcbox, {"--display", "headless", "--keys", "caf\u00e9\u20ac"}, dir_);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err,
              "pcbox: bad key script: character '\u20ac' (U+20AC) at position 5 is not in code page 437\n");
}

// ./scripts/run writes only the samples that are missing: one changed by hand stays.
TEST_F(LauncherTest, SamplegenWritesOnlyMissingSamples) {
    fs::path samples = dir_ / "samples";
    auto all = runProcess(SAMPLEGEN_BINARY, {samples.string()}, dir_);
    ASSERT_EQ(all.status, 0) << all.err;
    // A file that is present but no longer a picture shows that --missing goes by existence and
    // does not judge the contents.
    std::ofstream(samples / "SMALL.PCX", std::ios::trunc) << "changed";
    fs::remove(samples / "LINES.PCX");
    auto missing = runProcess(SAMPLEGEN_BINARY, {"--missing", samples.string()}, dir_);
    EXPECT_EQ(missing.status, 0) << missing.err;
    EXPECT_EQ(readFile(samples / "SMALL.PCX"), "changed");
    EXPECT_GT(fs::file_size(samples / "LINES.PCX"), 128u);
}

TEST_F(LauncherTest, DumpFilesHaveTheirFormats) {
    auto r = runProcess(kPcbox, {"--display", "headless", "--keys", "CLS{Enter}", "--dump-dir", dumps_}, dir_);
    EXPECT_EQ(r.status, 124);
    std::string text = readFile(dumps_ / "final.txt");
    std::string attr = readFile(dumps_ / "final.attr");
    // 25 lines of 80 (here ASCII) characters and 25 lines of 80 hex pairs.
    ASSERT_EQ(text.size(), 25u * 81u);
    // A line feed ends each line, which makes 81 bytes of text and 161 of attributes. The text
    // size holds just for an ASCII screen, and both sizes are asserted first because the loop
    // indexes up to the last byte.
    ASSERT_EQ(attr.size(), 25u * 161u);
    for (int line = 0; line < 25; ++line) {
        EXPECT_EQ(text[size_t(line) * 81 + 80], '\n');
        EXPECT_EQ(attr[size_t(line) * 161 + 160], '\n');
    }
    EXPECT_EQ(text.substr(0, 5), "C:\\> ");
    EXPECT_EQ(attr.substr(0, 4), "0707");
    EXPECT_EQ(attr.find_first_not_of("0123456789ABCDEF\n"), std::string::npos);
    EXPECT_EQ(pcbox::test::readPngSize(dumps_ / "final.png"), (pcbox::test::PngSize{640, 350}));
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

class UsageErrorTest : public LauncherTest, public ::testing::WithParamInterface<UsageCase> {};

// The command line names a dump directory and a tone log that a started run could make, so their
// absence afterwards shows that pcbox refused the line first. The case's arguments come last
// because whatever follows a program name belongs to that program.
TEST_P(UsageErrorTest, Status2BeforeAnythingRuns) {
    std::vector<std::string> args = {"--display",     "headless",   "--dump-dir",
                                     dumps_.string(), "--tone-log", (dir_ / "tones.log").string()};
    for (const auto& a : GetParam().args) args.push_back(a);
    auto r = runProcess(kPcbox, args, dir_);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("pcbox: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // Nothing ran and nothing was made: no dump directory, tone log or printer file.
    EXPECT_FALSE(fs::exists(dumps_));
    EXPECT_FALSE(fs::exists(dir_ / "tones.log"));
    EXPECT_FALSE(fs::exists(dir_ / "LPT1.PRN"));
}

// These cases rely on the machine having a plain file /etc/passwd and no /no/such/dir. A printer
// file needs an existing parent directory, whereas png: takes a directory itself; pages is
// relative and so is looked for in dir_.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrorTest,
    ::testing::Values(
        UsageCase{"UnknownOption", {"--colour"}, "unknown option '--colour'"},
        UsageCase{"UnknownKeyName", {"--keys", "DIR{Entr}"}, "Entr"},
        UsageCase{"MissingDriveDirectory", {"--drive", "D=/no/such/dir"}, "/no/such/dir"},
        UsageCase{"DriveThatIsAFile", {"--drive", "C=/etc/passwd"}, "drive C: '/etc/passwd' is not a directory"},
        UsageCase{"UnknownProgram", {"deltree", "/y"}, "unknown program 'deltree'"},
        UsageCase{"BadDisplay", {"--display", "vga"}, "headless, terminal or window"},
        UsageCase{"BadDriveFault", {"--drive-fault", "E=melted"}, "--drive-fault takes"},
        UsageCase{"DriveFaultOnUnmappedDrive", {"--drive-fault", "Q=full"}, "not mapped"},
        UsageCase{"Lpt1FileInAMissingDirectory",
                  {"--lpt1", "/no/such/dir/out.prn"},
                  "--lpt1 /no/such/dir/out.prn: the directory '/no/such/dir' does not exist"},
        UsageCase{"PdfInAMissingDirectory",
                  {"--lpt1", "pdf:/no/such/dir/out.pdf"},
                  "--lpt1 pdf:/no/such/dir/out.pdf: the directory '/no/such/dir' does not exist"},
        UsageCase{"PngMissingDirectory",
                  {"--lpt1", "png:pages", "pcxprint"},
                  "--lpt1 png:pages: the directory 'pages' does not exist"},
        UsageCase{"PngAtAFile",
                  {"--lpt1", "png:/etc/passwd", "pcxprint"},
                  "--lpt1 png:/etc/passwd: '/etc/passwd' is not a directory"},
        UsageCase{"BadPaper", {"--paper", "legal"}, "--paper takes letter or a4"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

struct PromptCase {
    const char* name;
    const char* keys;
    // Looked for anywhere on the final screen, where the typed EXIT still stands, so a prompt
    // followed by EXIT shows which drive and directory the command left current.
    const char* shown;
};

class PromptCommandTest : public LauncherTest, public ::testing::WithParamInterface<PromptCase> {};

// EXIT is typed after the case's keys, so even a command that fails must leave the prompt working
// and the status 0. D: maps to a directory inside that of C:, made here because a drive needs an
// existing one.
TEST_P(PromptCommandTest, FinalScreenShowsIt) {
    fs::create_directories(dir_ / "d");
    auto r = runProcess(kPcbox,
                        {"--display", "headless", "--drive", "D=" + (dir_ / "d").string(), "--keys",
                         std::string(GetParam().keys) + "EXIT{Enter}", "--dump-dir", dumps_},
                        dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = readFile(dumps_ / "final.txt");
    EXPECT_NE(text.find(GetParam().shown), std::string::npos) << text;
}

// CdShows begins with a line break and ends with two blanks: that matches the line CD prints but
// not a prompt, where the path is followed by >.
INSTANTIATE_TEST_SUITE_P(Cases, PromptCommandTest,
                         ::testing::Values(PromptCase{"Cd", "CD PICS{Enter}", "C:\\PICS>EXIT"},
                                           PromptCase{"CdShows", "CD PICS{Enter}CD{Enter}", "\nC:\\PICS  "},
                                           PromptCase{"CdBad", "CD NOPE{Enter}", "Invalid directory"},
                                           PromptCase{"DriveD", "d:{Enter}", "D:\\>EXIT"},
                                           PromptCase{"DriveBad", "x:{Enter}", "Invalid drive specification"},
                                           PromptCase{"Ver", "ver{Enter}", "pcbox DOS Version 5.00"},
                                           PromptCase{"Cls", "VER{Enter}CLS{Enter}", "C:\\>EXIT   "},
                                           PromptCase{"Bad", "frob{Enter}", "Bad command or file name"}),
                         [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

// The mixed capitals show that the program name is matched without regard to case. pcbox hands on
// the program's own exit code, here 1, in place of a status of its own.
TEST_F(LauncherTest, ProgramRunsWithItsExitCode) {
    // orvanix reads its answer from the keyboard here; the missing file ends it with 1.
    auto r =
        runProcess(kPcbox, {"--display", "headless", "--keys", "NOFILE{Enter}", "--dump-dir", dumps_, "OrVaNiX"}, dir_);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(readFile(dumps_ / "final.txt").find("Cannot open file NOFILE.art"), std::string::npos)
        << readFile(dumps_ / "final.txt");
}

struct DriveFaultCase {
    const char* name;
    const char* fault;
    int status;  // pcxprint's runtime error number
};

class DriveFaultTest : public LauncherTest, public ::testing::WithParamInterface<DriveFaultCase> {};

// A failing output disk, made from the command line, ends pcxprint with its error number.
TEST_P(DriveFaultTest, PcxprintEndsWithTheError) {
    // A one-plane picture of ten rows: 128 header bytes and 10 * 80 data bytes, 928 in all. 11h is
    // below C0h, so each byte stands for itself and no run codes are needed.
    std::string picture(128, '\0');
    picture[0] = 10, picture[1] = 5, picture[2] = 1, picture[3] = 1;
    picture[10] = 9;                    // ymax: ten rows
    picture[65] = 1, picture[66] = 80;  // one plane of 80 bytes
    for (int row = 0; row < 10; ++row) picture += std::string(80, '\x11');
    std::ofstream(dir_ / "PIC.PCX", std::ios::binary) << picture;
    fs::create_directories(dir_ / "e");
    // The picture is read from C: and the output goes to E:, so the fault hits the writing alone.
    // E: has to be mapped as well, since a fault on an unmapped drive is a usage error.
    auto r = runProcess(kPcbox,
                        {"--display", "headless", "--drive", "E=" + (dir_ / "e").string(), "--drive-fault",
                         std::string("E=") + GetParam().fault, "--keys", "C:\\PIC{Enter}FE:OUT.PRN{Enter}",
                         "--dump-dir", dumps_, "pcxprint", "X", "0"},
                        dir_);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    char line[40];
    // The same number is checked twice, as the exit status and on the screen. The text stops after
    // "at", which leaves open what follows, and with its 22 bytes it fits the buffer.
    std::snprintf(line, sizeof line, "Runtime error %03d at ", GetParam().status);
    EXPECT_NE(readFile(dumps_ / "final.txt").find(line), std::string::npos) << readFile(dumps_ / "final.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriveFaultTest,
    ::testing::Values(DriveFaultCase{"Full", "full", 101}, DriveFaultCase{"FullAfterSomeBytes", "full:500", 101},
                      DriveFaultCase{"WriteProtected", "protected", 150}, DriveFaultCase{"NotReady", "notready", 152}),
    [](const ::testing::TestParamInfo<DriveFaultCase>& info) { return std::string(info.param.name); });

TEST_F(LauncherTest, HelpAndVersion) {
    auto help = runProcess(kPcbox, {"--help"}, dir_);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: pcbox [OPTIONS] [PROGRAM [ARGUMENTS...]]"), std::string::npos);
    EXPECT_NE(help.out.find("--printer-fault"), std::string::npos);
    auto version = runProcess(kPcbox, {"--version"}, dir_);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("pcbox ", 0), 0u);
}

#ifdef ORVANIX_BINARY
// The standalone converter as a filter: `echo PIC | orvanix`.
TEST_F(LauncherTest, StandaloneOrvanixReadsStdinAndWritesStdout) {
    // The length 8 is needed because the literal holds zero bytes. Bytes 2 and 3 give the last
    // pixel, 027Fh = 639, so a line has 640 pixels or 80 bytes; bytes 6 and 7 give 2 lines, and
    // 160 data bytes follow.
    std::string art = std::string("\0\0\x7f\x02\0\0\x02\0", 8) + std::string(160, '\0');
    std::ofstream(dir_ / "PIC.art", std::ios::binary) << art;
    auto r = runProcess(ORVANIX_BINARY, {}, dir_, {}, "PIC\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Input filename: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PIC.art has 640 pixels per line and 2 lines."), std::string::npos) << r.out;
    // DOS names the file it creates in upper case.
    std::string img = readFile(fs::exists(dir_ / "PIC.IMG") ? dir_ / "PIC.IMG" : dir_ / "PIC.img");
    EXPECT_EQ(img.size(), 16u + 2u * 82u);
    // The standalone program takes options from the environment too. The shortened --displa is not
    // accepted for --display, and the message names the variable that holds the bad option.
    auto options = runProcess(ORVANIX_BINARY, {}, dir_, {"PCBOX_OPTIONS=--displa headless"}, "PIC\n");
    EXPECT_EQ(options.status, 2);
    EXPECT_NE(options.err.find("orvanix: PCBOX_OPTIONS: unknown option '--displa'"), std::string::npos) << options.err;
}
#endif

// A current directory removed before the run is a bad setting like any
// other: one line and status 2, from pcbox and from each command.
TEST(DeletedCurrentDirectory, Status2AndOneLine) {
    pcbox::test::ScratchDirectory scratch;
    // Each pair is a binary and the command as it would be typed; its first word is also the name
    // expected in front of the message.
    std::vector<std::pair<std::string, std::string>> commands = {
        {kPcbox, "pcbox --display headless --keys 'EXIT{Enter}'"}};
#ifdef ORVANIX_BINARY
    for (const char* b : {VELLORA_BINARY, TAMBRIX_BINARY, PCXPRINT_BINARY, ORVANIX_BINARY})
        commands.emplace_back(b, fs::path(b).filename().string());
#endif
    for (const auto& [binary, name] : commands) {
        fs::path gone = scratch.path() / "gone";
        fs::create_directory(gone);
        // Splits at the first blank, which stays at the front of run for the script. A command
        // without a blank gives npos, so me is the whole name and run is empty.
        std::string me = name.substr(0, name.find(' '));
        std::string run = name.substr(me.size());
        // The shell steps into the directory and removes it under itself, so the command starts
        // with a current directory that is gone. The && chain stops at a failed step, exec puts
        // the command in the shell's place, and the quotes keep paths with blanks whole.
        std::string script =
            "cd '" + gone.string() + "' && rmdir '" + gone.string() + "' && echo PIC | exec '" + binary + "'" + run;
        auto r = runProcess("/bin/sh", {"-c", script}, scratch.path());
        EXPECT_EQ(r.status, 2) << me << ": " << r.err;
        EXPECT_EQ(r.err, me + ": the current directory no longer exists\n") << me;
    }
}

}  // namespace
