// pcxprint run headless as a person uses it: keys in, screen, files, printer
// bytes and exit code out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pcxprint/pcxprint.h"
#include "common/bios_data_area.h"
#include "pcxprint/rows.h"
#include "pcxprint/tests/pcx_fixture.h"
#include "pcxprint/tests/pnm.h"
#include "platform/host/session.h"
// After the session: dos.h needs the machine's types.
#include "platform/dos/dos.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/case_names.h"

namespace pcxprint {
namespace {

namespace fs = std::filesystem;
using namespace pcxprint::test;

// A file that can't be opened reads as an empty vector, not as an error: a missing output shows up
// as a mismatch against the expected bytes.
std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The directory must exist already, since ofstream creates none, and
// a failed write isn't reported here.
void writeFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Keeps blank rows as empty strings and cuts only the blanks at the end of a row, so an index into
// the result is the screen row counted from 0.
std::vector<std::string> screenLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A 640 x 350 four-plane picture whose colour numbers are bands and blocks.
std::vector<uint8_t> sixteenColours(std::vector<std::vector<uint8_t>>* plane0 = nullptr) {
    // 80 bytes a line make 640 pixels; rows 0 to 349 make 350 lines of four planes each. The lines
    // go into the file in the order row, then plane.
    auto h = header(80, 4, 0, 349);
    std::vector<std::vector<uint8_t>> lines;
    for (int y = 0; y < 350; ++y) {
        for (int p = 0; p < 4; ++p) {
            std::vector<uint8_t> line(80);
            for (int k = 0; k < 80; ++k) {
                // 16 bands of 5 bytes across, shifted by one colour every 22 rows. At k=14, y=30
                // the colour is 2+1=3, so planes 0 and 1 are set there and planes 2 and 3 are
                // clear.
                int colour = (k / 5 + y / 22) & 15;
                // The low bits vary so that the coder meets both runs and single bytes. At k=14,
                // y=30 a set plane gets 0xFF ^ 0x0E = 0xF1 and a clear one gets 14 & 3 = 2. Set
                // bytes lie in F0h to FFh, where the top two bits mark a run in PCX, so even a
                // single one needs a count byte before it.
                line[size_t(k)] = ((colour >> p) & 1) ? uint8_t(0xFF ^ (y & k & 0x0F)) : uint8_t(k & 0x03);
            }
            // Hands the caller the uncoded plane 0, one 80-byte line a row, to compare with what
            // another program decodes. Lines are appended, so the caller's vector should start
            // empty.
            if (p == 0 && plane0) plane0->push_back(line);
            lines.push_back(line);
        }
    }
    return picture(h, encodedRows(lines));
}

// A test first writes its picture under root, then builds options from the keys to be typed, calls
// run, and last looks at the exit code, the screen rows and the files left under root. GoogleTest
// makes a new fixture for each test and each parameter, so screen and eFreeSpace don't carry over.
class PcxprintRun : public ::testing::Test {
protected:
    // Host directories behind drives C: and E:. A picture name typed without a path is looked up
    // in C:\PAINT, so most pictures are written there.
    void SetUp() override {
        fs::create_directories(root / "c" / "PAINT");
        fs::create_directories(root / "e");
    }

    // With withE false there is no drive E: at all, which makes the default mono output name fail.
    // Printer bytes go to printer.out under root, and the keys are queued before the program
    // starts.
    pcbox::SessionOptions options(const std::string& keys, bool withE = true) {
        pcbox::SessionOptions o;
        o.display = pcbox::DisplayChoice::Headless;
        o.drives.push_back({'C', root / "c"});
        if (withE) o.drives.push_back({'E', root / "e"});
        o.lpt1 = (root / "printer.out").string();
        o.keys = keys;
        return o;
    }

    // The free space must be set before the program runs, and needs drive E: to be mounted. The
    // screen is copied while the session still exists; the session ends with this function, so
    // callers look at the output files only after that.
    int run(pcbox::SessionOptions o, const std::string& tail = "") {
        pcbox::Session session(std::move(o));
        if (eFreeSpace) session.dos().drive('E')->setFreeSpace(*eFreeSpace);
        int code = session.runProgram(pcxprint::program(), tail);
        screen = screenLines(session.screenText());
        return code;
    }

    // Must stay declared before root, which is initialised from it: members are built in the order
    // of their declaration.
    pcbox::test::ScratchDirectory scratch{"pcxprint-test"};
    fs::path root = scratch.path();
    std::vector<std::string> screen;
    // Bytes free on E:, read by run and so set before calling it. Left empty, the drive's own
    // figure stands.
    std::optional<uint64_t> eFreeSpace;
};

TEST_F(PcxprintRun, DialogTranscriptOfASixteenColourPicture) {
    auto file = sixteenColours();
    writeFile(root / "c" / "PAINT" / "PIC.PCX", file);
    // No command tail, so the margin is asked first. The answers are margin 5, picture PIC,
    // lower-case y for the mono copy, Enter alone for its default name, and P, which needs no
    // Enter.
    int code = run(options("5{Enter}PIC{Enter}y{Enter}P"));
    ASSERT_EQ(code, 0);
    const std::string size = std::to_string(file.size());
    const std::vector<std::string> want = {
        "Number of spaces left margin: 5",
        "File with graphics data: PIC",
        "Successfully opened file C:\\PAINT\\PIC.PCX.  Size=" + size + ".",
        "Size of header: 128",
        "xmin=0  xmax=639   ymin=0   ymax=349   hres=640   vres=350",
        "bytesperline=80    bitsperpixel=1  colorplanes=4",
        "Convert to mono? Y",
        "Output filespec: E:\\MONO.PCX",
        "To [P]rinter or [F]ile? P",
        size + "/" + size + ",...ALL DONE",
    };
    // Fatal on purpose: the loop below indexes screen by the wanted rows and would read past its
    // end on a shorter screen.
    ASSERT_GE(screen.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(screen[i], want[i]) << "line " << i + 1;

    // The arguments are margin, to the printer, and mono copy. The expected bytes come from the
    // program's own conversion, so this compares the dialog run with the in-memory one; the
    // literal length and row command below don't depend on it.
    Conversion expected = convertInMemory(file.data(), file.size(), 5, true, true);
    EXPECT_EQ(readFile(root / "printer.out"), expected.stream);
    EXPECT_EQ(readFile(root / "e" / "MONO.PCX"), expected.mono);
    // 350 rows of ESC*b0m80W and 80 bytes after the start.
    auto stream = readFile(root / "printer.out");
    // 5 blanks of margin, 7 bytes of ESC*t300R, 5 of ESC*r1A, then the rows, then 4 of ESC*rB: 17
    // + 30800 + 4 = 30821 bytes.
    ASSERT_EQ(stream.size(), 5 + 7 + 5 + 350 * (8 + 80) + 4);
    // Offset 17 is 5+7+5, the first byte of the first row command.
    EXPECT_EQ(std::vector<uint8_t>(stream.begin() + 17, stream.begin() + 25),
              (std::vector<uint8_t>{0x1B, 0x2A, 0x62, 0x30, 0x6D, 0x38, 0x30, 0x57}));
}

// One picture and the way it is printed. The last three fields repeat what tail and keys ask for,
// because the expected bytes are computed from them: a case that changes its answers must change
// these too.
struct StreamCase {
    const char* what;
    int16_t bytesPerLine;
    uint8_t planes;
    // Both ends count: 0 and 1 give two rows, 0 and 0 one. With ymax below ymin there is no row,
    // so the case needs no codes.
    int16_t ymin, ymax;
    // Raw codes, so that runs can cross planes. With 4 bytes a line and two planes, 01 02 C4 0F 03
    // 04 decodes to plane 0 = 01 02 0F 0F and plane 1 = 0F 0F 03 04: the run of four is split
    // between them. C0 99 is a run of no bytes.
    std::vector<uint8_t> codes;
    // A picture of one plane gets no mono question, so its keys begin with the printer or file
    // answer.
    const char* keys;  // after the margin and the name
    // Two words, the second being the margin, which is then not asked. "$0" is hexadecimal and
    // "-2" is a negative margin.
    const char* tail;
    int16_t margin;
    bool toPrinter;
    bool mono;
};

class Streams : public PcxprintRun, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(Streams, BytesAsTheRowLoopGivesThem) {
    const StreamCase& c = GetParam();
    // In the first case 00 3F C2 81 gives row 0 = 00 3F and row 1 = 81 81. Rows are sent inverted,
    // so the data bytes are FF C0 and 7E 7E.
    auto file = picture(header(c.bytesPerLine, c.planes, c.ymin, c.ymax), c.codes);
    writeFile(root / "c" / "PIC.PCX", file);
    int code = run(options(std::string("C:\\PIC.PCX{Enter}") + c.keys), c.tail);
    ASSERT_EQ(code, 0) << c.what;
    Conversion expected = convertInMemory(file.data(), file.size(), c.margin, c.toPrinter, c.mono);
    // OUT.PRN here and M.PCX below are the names typed in the cases' keys; a new case has to use
    // the same ones.
    fs::path dest = c.toPrinter ? root / "printer.out" : root / "e" / "OUT.PRN";
    EXPECT_EQ(readFile(dest), expected.stream) << c.what;
    if (c.mono) {
        EXPECT_EQ(readFile(root / "e" / "M.PCX"), expected.mono) << c.what;
    }
    if (!c.toPrinter) {
        EXPECT_FALSE(fs::exists(root / "printer.out")) << "nothing sent, nothing made";
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Pictures, Streams,
    ::testing::Values(
        StreamCase{"one plane to the printer, margin 0", 2, 1, 0, 1, {0x00, 0x3F, 0xC2, 0x81}, "P", "X 0", 0, true, false},
        StreamCase{"four planes, mono, to a file", 2, 4, 0, 0, {0x12, 0x34, 0xC6, 0x55}, "YE:\\M.PCX{Enter}FE:\\OUT.PRN{Enter}", "X 3", 3, false, true},
        StreamCase{"run crossing plane 0, mono", 4, 2, 0, 0, {0x01, 0x02, 0xC4, 0x0F, 0x03, 0x04}, "yE:\\M.PCX{Enter}p", "X -2", -2, true, true},
        StreamCase{"run of length 0, mono", 2, 2, 0, 0, {0xC0, 0x99, 0x0A, 0x0B, 0xC2, 0x00}, "YE:\\M.PCX{Enter}P", "X $0", 0, true, true},
        StreamCase{"ymax below ymin", 2, 1, 3, 1, {}, "FE:\\OUT.PRN{Enter}", "X 0", 0, false, false},
        StreamCase{"bytesperline 0", 0, 1, 0, 2, {}, "{Down}", "X 1", 1, true, false}),
    pcbox::test::ByField<&StreamCase::what>{});
// clang-format on

TEST_F(PcxprintRun, MarginAskedWithOneArgumentAndOpenRetried) {
    writeFile(root / "c" / "PAINT" / "PIC.PCX", picture(header(2, 1, 0, 0), {0x01, 0x02}));
    // A single argument isn't enough to give the margin, so it is still asked. $1A is hexadecimal
    // for 26, NOPE fails and brings the name prompt back, and Down answers P through its scan code
    // 50h.
    int code = run(options("$1A{Enter}NOPE{Enter}PIC{Enter}{Down}"), "FIRST");
    ASSERT_EQ(code, 0);
    EXPECT_EQ(screen[0], "Number of spaces left margin: $1A");
    EXPECT_EQ(screen[1], "File with graphics data: NOPE");
    EXPECT_EQ(screen[2], "Failed to open file C:\\PAINT\\NOPE.PCX.");
    EXPECT_EQ(screen[3], "File with graphics data: PIC");
    auto stream = readFile(root / "printer.out");
    // Guards the begin() + 26 in the next check, which would be out of range on a shorter stream.
    ASSERT_GE(stream.size(), 26u);
    EXPECT_EQ(std::string(stream.begin(), stream.begin() + 26), std::string(26, ' '));
}

TEST_F(PcxprintRun, BothOutputPromptsTakeTheirOwnDefaults) {
    writeFile(root / "c" / "PAINT" / "PIC.PCX", sixteenColours());
    // The tail gives the margin, so there is no margin row and the picture prompt is row 0. Enter
    // alone at each of the two name prompts takes that prompt's default.
    int code = run(options("PIC{Enter}Y{Enter}F{Enter}"), "A 0");
    ASSERT_EQ(code, 0);
    EXPECT_EQ(screen[0], "File with graphics data: PIC");
    EXPECT_EQ(screen[6], "Output filespec: E:\\MONO.PCX");
    EXPECT_EQ(screen[7], "To [P]rinter or [F]ile? F");
    EXPECT_EQ(screen[8], "Output filespec: E:GRAPH.PRN");
    EXPECT_TRUE(fs::exists(root / "e" / "MONO.PCX"));
    EXPECT_TRUE(fs::exists(root / "e" / "GRAPH.PRN"));
}

TEST_F(PcxprintRun, MonoCopyOpensInNetpbmAsPlaneZero) {
    if (!haveTool("pcxtoppm")) GTEST_SKIP() << "netpbm's pcxtoppm is not installed";
    std::vector<std::vector<uint8_t>> plane0;
    writeFile(root / "c" / "PAINT" / "PIC.PCX", sixteenColours(&plane0));
    ASSERT_EQ(run(options("PIC{Enter}Y{Enter}F{Enter}"), "A 0"), 0);
    Pnm img;
    // The path is put in single quotes because popen passes the command to a shell.
    ASSERT_TRUE(runPnm("pcxtoppm '" + (root / "e" / "MONO.PCX").string() + "'", img));
    ASSERT_EQ(img.width, 640);
    ASSERT_EQ(img.height, 350);
    // The test doesn't presume which two colours the reader picks. The colour for set bits is
    // learned from the first set pixel, here x=15 of row 0, since bytes 0 and 1 of that row are 00
    // and 01.
    uint32_t on = img.pixel(0, 0), off = on;
    bool first = true;
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) {
            // The leftmost pixel is the highest bit: x=10 is in byte 1, shifted right by 5.
            bool set = (plane0[size_t(y)][size_t(x / 8)] >> (7 - x % 8)) & 1;
            uint32_t p = img.pixel(x, y);
            if (set) {
                if (first) on = p, first = false;
                ASSERT_EQ(p, on) << x << "," << y;
            } else {
                // Ends up as the colour of the last clear pixel. The second pass then holds every
                // clear pixel against it, which this pass can't do while the value still changes.
                off = p;
            }
        }
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x)
            if (!((plane0[size_t(y)][size_t(x / 8)] >> (7 - x % 8)) & 1)) {
                ASSERT_EQ(img.pixel(x, y), off);
            }
    // Without this a picture of a single colour would pass both loops.
    EXPECT_NE(on, off);
}

// Key answers: other keys are ignored without a sign, lower case counts, and
// an extended key is 0 and then its scan code, each taken like a character.
struct KeyCase {
    const char* what;
    const char* keys;  // after the picture name
    const char* monoLine;
    const char* printerLine;
    bool monoMade;
    bool toPrinter;
};

class KeyAnswers : public PcxprintRun, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyAnswers, TakeOnlyTheirSet) {
    const KeyCase& c = GetParam();
    // One row of 8 bytes: 01 02 is plane 0, and the run of six zeros fills planes 1 to 3. More
    // than one plane is needed for the mono question to appear.
    writeFile(root / "c" / "PAINT" / "PIC.PCX", picture(header(2, 4, 0, 0), {0x01, 0x02, 0xC6, 0x00}));
    ASSERT_EQ(run(options(std::string("PIC{Enter}") + c.keys), "A 0"), 0) << c.what;
    ASSERT_GE(screen.size(), 8u);
    EXPECT_EQ(screen[5], c.monoLine) << c.what;
    // A mono copy adds its "Output filespec" prompt as row 6 and moves the printer question down
    // to row 7.
    size_t at = c.monoMade ? 7 : 6;
    EXPECT_EQ(screen[at], c.printerLine) << c.what;
    EXPECT_EQ(fs::exists(root / "e" / "MONO.PCX"), c.monoMade) << c.what;
    // Exactly one of the two destinations may exist, so a wrongly taken key shows up even if the
    // screen looks right.
    EXPECT_EQ(fs::exists(root / "printer.out"), c.toPrinter) << c.what;
    EXPECT_EQ(fs::exists(root / "e" / "GRAPH.PRN"), !c.toPrinter) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyAnswers,
                         ::testing::Values(
                             // F1 is 0, 3Bh (";"); Up is 0, 48h ("H").
                             KeyCase{"function and arrow keys ignored", "{F1}{Up}x7y{Enter}f{Enter}",
                                     "Convert to mono? Y", "To [P]rinter or [F]ile? F", true, false},
                             // Alt+2's scan code 79h is "y", taken as Y.
                             KeyCase{"scan code of a lower-case letter", "{Alt+2}{Enter}F{Enter}", "Convert to mono? Y",
                                     "To [P]rinter or [F]ile? F", true, false},
                             // Down's scan code 50h is "P"; Left and Right (4Bh, 4Dh) are not.
                             KeyCase{"Down taken as P", "n{Left}{Right}{Down}", "Convert to mono? N",
                                     "To [P]rinter or [F]ile? P", false, true},
                             // Alt+F9's scan code 70h is "p".
                             KeyCase{"scan code upper-cased", "N{Alt+F9}", "Convert to mono? N",
                                     "To [P]rinter or [F]ile? P", false, true}),
                         pcbox::test::ByField<&KeyCase::what>{});

TEST_F(PcxprintRun, DefaultNameStandsAfterItsPromptOnTheBottomLine) {
    writeFile(root / "c" / "PAINT" / "PIC.PCX", picture(header(2, 4, 0, 0), {0x01, 0x02, 0xC6, 0x00}));
    // Nine failed names put "Output filespec: " on row 25.
    std::string keys;
    // Each failed name takes two rows, the prompt and the failure, so nine fill rows 0 to 17.
    // PIC's prompt, four rows about the picture and the mono question take 18 to 23, which leaves
    // row 24, the last one, for the output prompt.
    for (int i = 1; i <= 9; ++i) keys += "Q" + std::to_string(i) + "{Enter}";
    ASSERT_EQ(run(options(keys + "PIC{Enter}Y{Enter}P"), "A 0"), 0);
    // The screen is full and has scrolled: the output prompt, first written on row 24, is found
    // three rows higher at index 21.
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[20], "Convert to mono? Y");
    EXPECT_EQ(screen[21], "Output filespec: E:\\MONO.PCX");
    EXPECT_EQ(screen[22], "To [P]rinter or [F]ile? P");
    EXPECT_TRUE(fs::exists(root / "e" / "MONO.PCX"));
}

TEST_F(PcxprintRun, OutputAnswerKeepsItsFirstThirtyCharacters) {
    writeFile(root / "c" / "PAINT" / "PIC.PCX", picture(header(2, 1, 0, 0), {0x01, 0x02}));
    // Both directories have to exist, as creating a file in a missing one ends the program with
    // error 3.
    fs::create_directories(root / "e" / "ABCDEFG" / "IJKLMNO");
    // 34 characters typed; the first 30 end in ".YZ".
    ASSERT_EQ(run(options("PIC{Enter}FE:\\ABCDEFG\\IJKLMNO\\QRSTUVWX.YZZ123{Enter}"), "A 0"), 0);
    // The screen keeps all 34 typed characters; only the name used for the file is cut.
    EXPECT_EQ(screen[6], "Output filespec: E:\\ABCDEFG\\IJKLMNO\\QRSTUVWX.YZZ123");
    fs::path made = root / "e" / "ABCDEFG" / "IJKLMNO" / "QRSTUVWX.YZ";
    ASSERT_TRUE(fs::exists(made));
    // With margin 0 the whole stream is the start, one row and the end. FE FD is the picture's 01
    // 02 inverted.
    EXPECT_EQ(readFile(made), bytes("\x1B*t300R\x1B*r1A\x1B*b0m2W\xFE\xFD\x1B*rB"));
}

TEST_F(PcxprintRun, RowWhosePlaneZeroIsWholeIsSentWhenThePictureEndsInALaterPlane) {
    // Two rows of two planes; the picture ends inside plane 1 of row 1, after
    // that row's plane 0 has gone to the one-plane copy: the printer data have
    // the row too, so the two outputs agree.
    writeFile(root / "c" / "PAINT" / "PIC.PCX",
              picture(header(2, 2, 0, 1), {0x01, 0x02, 0x03, 0x04, 0x05, 0xC2, 0x06}));
    // Row 1 is coded 05 C2 06. The run of two puts one 06 at the end of plane 0 and one into plane
    // 1, which then lacks its second byte, so the read fails with error 100.
    int code = run(options("PIC{Enter}YE:\\M.PCX{Enter}FE:\\OUT.PRN{Enter}"), "A 0");
    EXPECT_EQ(code, 100);
    bool found = false;
    for (const auto& line : screen)
        found |= line.find("Runtime error 100 at read of row 1 of C:\\PAINT\\PIC.PCX.") != std::string::npos;
    EXPECT_TRUE(found);
    auto mono = readFile(root / "e" / "M.PCX");
    ASSERT_GE(mono.size(), 128u);
    // After the header come plane 0 of row 0 and of row 1. The part of the run that belongs to
    // plane 0 is coded afresh as C1 06, a run of one.
    EXPECT_EQ(std::vector<uint8_t>(mono.begin() + 128, mono.end()),
              (std::vector<uint8_t>{0x01, 0x02, 0x05, 0xC1, 0x06}));
    // FA F9 is 05 06 inverted. The closing ESC*rB is absent, since the run ended in the error
    // before it.
    EXPECT_EQ(readFile(root / "e" / "OUT.PRN"), bytes("\x1B*t300R\x1B*r1A\x1B*b0m2W\xFE\xFD\x1B*b0m2W\xFA\xF9"));
}

struct OwnInputCase {
    const char* what;
    const char* keys;
    const char* line;
};

class OwnInput : public PcxprintRun, public ::testing::WithParamInterface<OwnInputCase> {};

// An output named as a file the program has open would empty it: the create
// fails with "access denied", and the picture keeps every byte.
TEST_P(OwnInput, IsNotCreatedOverAnOpenFile) {
    std::vector<uint8_t> pic = sixteenColours();
    writeFile(root / "c" / "PAINT" / "PIC.PCX", pic);
    // The exit code is the number of the runtime error, 5. One case types the picture's name in
    // lower case, which under DOS is still the same file.
    EXPECT_EQ(run(options(GetParam().keys), "A 0"), 5) << GetParam().what;
    bool found = false;
    for (const auto& line : screen) found |= line == GetParam().line;
    EXPECT_TRUE(found) << GetParam().what << ": no line '" << GetParam().line << "'";
    EXPECT_EQ(readFile(root / "c" / "PAINT" / "PIC.PCX"), pic) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Names, OwnInput,
    ::testing::Values(OwnInputCase{"mono copy over the picture", "PIC{Enter}YC:\\PAINT\\PIC.PCX{Enter}",
                                   "Runtime error 005 at create of C:\\PAINT\\PIC.PCX."},
                      OwnInputCase{"printer data over the picture", "PIC{Enter}NFc:\\paint\\pic.pcx{Enter}",
                                   "Runtime error 005 at create of c:\\paint\\pic.pcx."},
                      OwnInputCase{"printer data over the mono copy", "PIC{Enter}YE:\\M.PCX{Enter}FE:\\M.PCX{Enter}",
                                   "Runtime error 005 at create of E:\\M.PCX."}),
    pcbox::test::ByField<&OwnInputCase::what>{});

struct ErrorCase {
    const char* what;
    // Because empty selects the default picture, a case can't ask for a file of no bytes.
    std::vector<uint8_t> picture;  // empty: the sixteen-colour one
    const char* keys;
    bool withE;
    pcbox::PrinterFault fault;
    // In bytes; handed to the fixture's eFreeSpace. With nullopt the drive keeps its own figure.
    std::optional<uint64_t> eFree;
    // Equal to the number in the runtime error line, or 255 when Ctrl-C or Ctrl-Break ended the
    // program.
    int code;
    const char* line;  // the fatal-error line, or "^C"
};

class Errors : public PcxprintRun, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Errors, EndWithTheirNumber) {
    const ErrorCase& c = GetParam();
    writeFile(root / "c" / "PAINT" / "PIC.PCX", c.picture.empty() ? sixteenColours() : c.picture);
    auto o = options(c.keys, c.withE);
    o.printerFault = c.fault;
    // Has to come before run, which applies it to the drive.
    eFreeSpace = c.eFree;
    int code = run(o, "A 0");
    EXPECT_EQ(code, c.code) << c.what;
    bool found = false;
    // Written at the cursor, so after a progress text when rows were done.
    for (const auto& line : screen) found |= line.find(c.line) != std::string::npos;
    EXPECT_TRUE(found) << c.what << ": no line '" << c.line << "'";
}

// The first picture has 100 bytes where a header takes 128. The second has 4 bytes a line: 01 02
// 03 04 complete row 0, then C9 announces a run of nine whose value byte is missing, so the error
// names row 1.
INSTANTIATE_TEST_SUITE_P(
    Exits, Errors,
    ::testing::Values(ErrorCase{"picture shorter than its header", std::vector<uint8_t>(100, 0x0A), "PIC{Enter}", true,
                                pcbox::PrinterFault::None, std::nullopt, 100,
                                "Runtime error 100 at header read of C:\\PAINT\\PIC.PCX."},
                      ErrorCase{"picture that ends early", picture(header(4, 1, 0, 9), {0x01, 0x02, 0x03, 0x04, 0xC9}),
                                "PIC{Enter}FE:\\OUT.PRN{Enter}", true, pcbox::PrinterFault::None, std::nullopt, 100,
                                "Runtime error 100 at read of row 1 of C:\\PAINT\\PIC.PCX."},
                      ErrorCase{"mono file on a missing drive",
                                {},
                                "PIC{Enter}Y{Enter}",
                                false,
                                pcbox::PrinterFault::None,
                                std::nullopt,
                                3,
                                "Runtime error 003 at create of E:\\MONO.PCX."},
                      ErrorCase{"printer data in a missing directory",
                                {},
                                "PIC{Enter}NFE:\\NO\\X.PRN{Enter}",
                                true,
                                pcbox::PrinterFault::None,
                                std::nullopt,
                                3,
                                "Runtime error 003 at create of E:\\NO\\X.PRN."},
                      ErrorCase{"full disk",
                                {},
                                "PIC{Enter}NF{Enter}",
                                true,
                                pcbox::PrinterFault::None,
                                uint64_t(1000),
                                101,
                                "Runtime error 101 at write of E:GRAPH.PRN."},
                      ErrorCase{"printer not ready",
                                {},
                                "PIC{Enter}NP",
                                true,
                                pcbox::PrinterFault::NotReady,
                                std::nullopt,
                                152,
                                "Runtime error 152 at write of LPT1."},
                      ErrorCase{"printer out of paper",
                                {},
                                "PIC{Enter}NP",
                                true,
                                pcbox::PrinterFault::Paper,
                                std::nullopt,
                                159,
                                "Runtime error 159 at write of LPT1."},
                      ErrorCase{"printer write fault",
                                {},
                                "PIC{Enter}NP",
                                true,
                                pcbox::PrinterFault::WriteFault,
                                std::nullopt,
                                160,
                                "Runtime error 160 at write of LPT1."},
                      ErrorCase{"Ctrl-Break at a key answer",
                                {},
                                "PIC{Enter}{Ctrl+Break}",
                                true,
                                pcbox::PrinterFault::None,
                                std::nullopt,
                                255,
                                "Convert to mono? ^C"},
                      ErrorCase{"Ctrl-C at a line answer",
                                {},
                                "PIC{Enter}YE:\\M{Ctrl+C}",
                                true,
                                pcbox::PrinterFault::None,
                                std::nullopt,
                                255,
                                "Output filespec: E:\\M^C"}),
    pcbox::test::ByField<&ErrorCase::what>{});

// A picture of many rows whose PCL is far more than a pipe holds.
std::vector<uint8_t> tallPicture() {
    // Each row becomes the 9 bytes of ESC*b0m300W and 300 data bytes, so 400 rows make 123600
    // bytes of PCL, beyond the 65536 that a Linux pipe holds by default.
    std::vector<std::vector<uint8_t>> lines(400, std::vector<uint8_t>(300, 0x55));
    return picture(header(300, 1, 0, 399), encodedRows(lines));
}

// pcxprint printing to a host target, and what the printer told at the end.
struct PrintedRun {
    int code = 0;
    pcbox::PrinterReport report;
    std::vector<std::string> screen;
};

// Does the fixture's work with a printer target of the caller's choice and no drive E:. The tail
// gives margin 0, so the keys start with the picture name.
PrintedRun printTo(const fs::path& c, const std::string& lpt1, const std::string& keys, int timeoutUnits = 0) {
    pcbox::SessionOptions o;
    o.display = pcbox::DisplayChoice::Headless;
    o.drives.push_back({'C', c});
    o.lpt1 = lpt1;
    o.keys = keys;
    pcbox::Session session(std::move(o));
    // The time-out is a byte in the BIOS data area and must be set before the program prints. Zero
    // units leaves the machine's own value in place.
    if (timeoutUnits) session.machine().poke8(pcsys::bda::kPrinterTimeout, uint8_t(timeoutUnits));
    PrintedRun r;
    r.code = session.runProgram(pcxprint::program(), "X 0");
    r.screen = screenLines(session.screenText());
    // The printer is closed only after the program has ended, so the report covers the complete
    // job.
    r.report = session.closePrinter();
    return r;
}

// A full disk fails at the DOS write of the row that does not fit, as a
// program that writes each row would, however large the output's buffer:
// the progress line stops at the rows before it, and the file holds what fitted.
struct FullDiskCase {
    const char* keys;
    const char* file;  // on E:, which has 600 bytes free
    const char* line;  // the progress of the rows before, then the fatal error
};

// GoogleTest finds this overload by argument lookup and uses it to show a case by its file name
// instead of its raw bytes.
void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.file; }

class FullDisk : public PcxprintRun, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDisk, FailsAtTheRowThatDoesNotFit) {
    // Two planes of 80 bytes, each coded in 4 bytes: 8 bytes of the picture a row.
    std::vector<std::vector<uint8_t>> lines(700, std::vector<uint8_t>(80, 0x0F));
    writeFile(root / "c" / "PAINT" / "PIC.PCX", picture(header(80, 2, 0, 349), encodedRows(lines)));
    eFreeSpace = 600;
    EXPECT_EQ(run(options(GetParam().keys), "A 0"), 101);
    // Compares whole rows, so the progress figure counts too. For GRAPH.PRN six rows fit, 12 + 6 *
    // 88 = 540, and the progress is 128 + 6 * 8 = 176. For MONO.PCX 118 rows fit, 128 + 118 * 4 =
    // 600, and it is 128 + 118 * 8 = 1072.
    EXPECT_TRUE(std::find(screen.begin(), screen.end(), GetParam().line) != screen.end())
        << "no line '" << GetParam().line << "' in\n"
        << ::testing::PrintToString(screen);
    // The disk is filled to its last byte: GRAPH.PRN also holds the first 60 bytes of the row that
    // failed.
    EXPECT_EQ(fs::file_size(root / "e" / GetParam().file), 600u);
}

INSTANTIATE_TEST_SUITE_P(
    Pcxprint, FullDisk,
    ::testing::Values(
        // 12 bytes to start raster graphics, 88 a row: row 6 does not fit.
        FullDiskCase{"PIC{Enter}NF{Enter}", "GRAPH.PRN", "176/2928Runtime error 101 at write of E:GRAPH.PRN."},
        // The 128-byte header, then 4 bytes of codes a row: row 118 does not fit.
        FullDiskCase{"PIC{Enter}Y{Enter}P", "MONO.PCX", "1072/2928Runtime error 101 at write of E:\\MONO.PCX."}));

// The picture being printed is never the printer's target: by its name or
// through LPT1.PRN as a link to it, the first byte is a write fault and the
// picture stays whole.
TEST_F(PcxprintRun, APrinterTargetThatIsThePictureIsRefusedAndThePictureKept) {
    fs::path pic = root / "c" / "GARDEN.PCX";
    std::vector<uint8_t> original = tallPicture();
    writeFile(pic, original);
    // The link's target is relative and so resolves within the link's own directory. An empty lpt1
    // below makes the printer write to LPT1.PRN in the directory of C:.
    fs::create_symlink("GARDEN.PCX", root / "c" / "LPT1.PRN");
    std::string lpt1Prn = (root / "c" / "LPT1.PRN").string();
    struct Target {
        std::string lpt1, line;
    };
    for (const Target& t : {Target{pic.string(), "the printer file '" + pic.string() + "'"},
                            Target{"", "the printer file '" + lpt1Prn + "'"},
                            Target{"pdf:" + pic.string(), "the PDF '" + pic.string() + "'"}}) {
        PrintedRun r = printTo(root / "c", t.lpt1, "C:\\GARDEN.PCX{Enter}P");
        EXPECT_EQ(r.code, 160) << t.lpt1;
        EXPECT_TRUE(r.report.failed);
        EXPECT_EQ(r.report.lines,
                  std::vector<std::string>{t.line + " is a file the PC has open: nothing is printed into it"});
        // Checked after each target, because the next one prints the same file again.
        EXPECT_EQ(readFile(pic), original) << "nothing truncated";
    }
}

// A printer command that stops reading: after LPT1's time-out pcxprint shows
// its own printer error, and the run ends rather than waiting for the command.
TEST_F(PcxprintRun, APrinterThatStopsReadingEndsInThePrintersTimeOut) {
    writeFile(root / "c" / "TALL.PCX", tallPicture());
    auto start = std::chrono::steady_clock::now();
    // sleep never reads its input, so the pipe fills and writing stalls. One time-out unit keeps
    // the wait short.
    PrintedRun r = printTo(root / "c", "|sleep 600", "C:\\TALL.PCX{Enter}P", 1);
    // Far below the command's 600 seconds, so a run that waited for the command to finish would
    // fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(r.code, 152);
    EXPECT_TRUE(std::any_of(r.screen.begin(), r.screen.end(), [](const std::string& line) {
        return line.find("Runtime error 152 at write of LPT1.") != std::string::npos;
    }));
    EXPECT_EQ(r.report.lines, std::vector<std::string>{
                                  "the printer command 'sleep 600' stopped reading the printer data before its end"});
}

// A slow printer command is waited for: every byte arrives.
TEST_F(PcxprintRun, ASlowPrinterCommandGetsEveryByte) {
    writeFile(root / "c" / "TALL.PCX", tallPicture());
    fs::path out = root / "slow.prn";
    // The command starts reading after 0.3 seconds, while more data are waiting than a default
    // pipe holds, so the program has to wait without reaching its time-out.
    PrintedRun r = printTo(root / "c", "|sleep 0.3; cat > '" + out.string() + "'", "C:\\TALL.PCX{Enter}P", 2);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.report.lines.empty());
    // Prints the same picture straight to a file, as the reference for the bytes that came through
    // the pipe.
    PrintedRun direct = printTo(root / "c", (root / "direct.prn").string(), "C:\\TALL.PCX{Enter}P");
    EXPECT_EQ(direct.code, 0);
    EXPECT_EQ(readFile(out), readFile(root / "direct.prn"));
}

}  // namespace
}  // namespace pcxprint
