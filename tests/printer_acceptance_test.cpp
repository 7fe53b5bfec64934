// pcbox's printer as a user meets it: pcxprint printed on the virtual
// printer into a PDF and PNG pages, and the failures of the printer on the
// host told on standard error with a status that is not 0.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>

#include "pcxprint/tests/plane_zero.h"
#include "platform/host/printer/tests/sheet.h"
#include "run_process.h"
#include "tests/support/directory_test.h"

namespace {

namespace fs = std::filesystem;
using acceptance::runProcess;
using pcbox::printer::test::RasterPlacement;

const std::string kPcbox = PCBOX_BINARY;

class PrinterTest : public pcbox::test::DirectoryTest {
protected:
    // pcbox pcxprint printing the sample GARDEN.PCX with that margin.
    acceptance::ProcessResult printGarden(const std::string& lpt1, int margin) {
        return runProcess(kPcbox,
                          {"--display", "headless", "--drive", "C=" + pcxprint::test::samples().string(), "--lpt1",
                           lpt1, "--keys", "C:\\GARDEN.PCX{Enter}NP", "pcxprint", "X", std::to_string(margin)},
                          dir_);
    }
};

TEST_F(PrinterTest, PdfAndPngPagesShowThePictureWhereALaserJetPrintsIt) {
    if (!pcbox::printer::test::havePdftoppm()) GTEST_SKIP() << "poppler-utils' pdftoppm is not installed";
    auto rows = pcxprint::test::invertedPlaneZero(pcxprint::test::samples() / "GARDEN.PCX");
    pcbox::printer::PageBitmap letter(pcbox::printer::geometryOf(pcbox::printer::Paper::Letter));
    fs::create_directories(dir_ / "pages");
    for (int margin : {0, 10}) {
        auto r = printGarden("pdf:out.pdf", margin);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        pcbox::printer::test::Sheet pdf;
        ASSERT_TRUE(pcbox::printer::test::renderPdfPage(dir_ / "out.pdf", 1, pdf));
        // Ten margin spaces move the picture 300 dots to the right.
        EXPECT_EQ(
            pcbox::printer::test::compareSheet(pdf, RasterPlacement{&rows, 75 + 30 * margin, 187, 1}, letter.clip()),
            "")
            << "margin " << margin;

        r = printGarden("png:pages", margin);
        ASSERT_EQ(r.status, 0) << r.err;
        pcbox::printer::test::PngPage png;
        ASSERT_TRUE(pcbox::printer::test::readPngPage(dir_ / "pages" / "PAGE001.PNG", png));
        EXPECT_EQ(png.sheet.ink, pdf.ink) << "margin " << margin;
    }
}

struct FailureCase {
    const char* name;
    std::string lpt1;
    int status;
    std::string line;  // what pcbox says on standard error
};

class HostPrinterFailure : public PrinterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HostPrinterFailure, IsToldAndFailsTheRun) {
    auto r = printGarden(GetParam().lpt1, 0);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_NE(r.err.find("pcbox: " + GetParam().line + "\n"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Targets, HostPrinterFailure,
                         ::testing::Values(
                             // The program had finished well; the printer then failed: status 4.
                             FailureCase{"CommandExitsNonZero", "|cat > /dev/null; exit 3", 4,
                                         "the printer command 'cat > /dev/null; exit 3' exited with status 3"},
                             FailureCase{"PdfCannotBeWritten", "pdf:/dev/full", 4,
                                         "cannot write the PDF '/dev/full': No space left on device"},
                             // The PC saw the write fault: pcxprint's own code stands.
                             FailureCase{"FileCannotBeWritten", "/dev/full", 160,
                                         "cannot write the printer file '/dev/full': No space left on device"}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

// cairo (with the fonts and the X libraries it brings) and libpng are loaded
// only by a run that prints on the virtual printer or writes a PNG: the
// dynamic loader's own account tells.
struct LoadCase {
    const char* name;
    std::vector<std::string> options;  // before pcxprint printing GARDEN.PCX; empty: pcbox --version alone
    bool cairo;
    bool png;
};

class LibraryLoading : public PrinterTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LibraryLoading, OnlyWhenAPageOrAPictureIsWritten) {
    const LoadCase& c = GetParam();
    fs::create_directories(dir_ / "pages");
    fs::create_directories(dir_ / "dumps");
    const std::vector<std::string> env = {"LD_DEBUG=files"};
    std::vector<std::string> args = {"--version"};
    if (!c.options.empty()) {
        args = c.options;
        for (const char* a : {"--display", "headless", "--keys", "C:\\GARDEN.PCX{Enter}NP", "pcxprint", "X", "0"})
            args.push_back(a);
        args.insert(args.begin(), {"--drive", "C=" + pcxprint::test::samples().string()});
    }
    auto r = runProcess(kPcbox, args, dir_, env);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.err.find("file=libstdc++.so.6"), std::string::npos);  // the record is there
    EXPECT_EQ(r.err.find("file=libcairo.so.2") != std::string::npos, c.cairo);
    EXPECT_EQ(r.err.find("file=libpng16.so.16") != std::string::npos, c.png);
}

INSTANTIATE_TEST_SUITE_P(Runs, LibraryLoading,
                         ::testing::Values(LoadCase{"StartUp", {}, false, false},
                                           LoadCase{"PrinterFile", {"--lpt1", "out.prn"}, false, false},
                                           LoadCase{"PrinterCommand", {"--lpt1", "|cat > /dev/null"}, false, false},
                                           LoadCase{"Pdf", {"--lpt1", "pdf:out.pdf"}, true, true},
                                           LoadCase{"PngPages", {"--lpt1", "png:pages"}, true, true},
                                           LoadCase{"Dump", {"--lpt1", "out.prn", "--dump-dir", "dumps"}, false, true}),
                         [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(PrinterTest, APrinterCommandThatIsNotThereIsAFailure) {
    // Whether the PC saw a write fault first depends on when the shell gave up.
    auto r = printGarden("|no-such-lp-command -o raw", 0);
    EXPECT_TRUE(r.status == 4 || r.status == 160) << r.status << r.err;
    EXPECT_NE(r.err.find("pcbox: the printer command 'no-such-lp-command -o raw' "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("exited with status 127 (command not found)\n"), std::string::npos) << r.err;
}

// A one-plane picture whose every row is runs of 63 bytes: long to print, small to keep.
void writeLongPicture(const fs::path& file, int bytesPerLine, int rows) {
    std::vector<uint8_t> header(128, 0);
    auto put16 = [&](size_t at, int v) {
        header[at] = uint8_t(v & 0xFF);
        header[at + 1] = uint8_t((v >> 8) & 0xFF);
    };
    header[0] = 10, header[1] = 5, header[2] = 1, header[3] = 1;
    put16(8, std::min(bytesPerLine * 8 - 1, 32767));
    put16(10, rows - 1);
    put16(12, 300), put16(14, 300);
    header[65] = 1;
    put16(66, bytesPerLine);
    std::string row;
    for (int left = bytesPerLine; left > 0; left -= 63) {
        row += char(0xC0 | std::min(63, left));
        row += char(0x55);
    }
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    for (int i = 0; i < rows; ++i) out << row;
}

struct CutCase {
    const char* name;
    std::string lpt1;
    std::string keys;   // the key script
    std::string ready;  // a shell test that is true once the job to cut is under way
    const char* signal;
    int status;
    std::string line;   // what pcbox says on standard error
    std::string check;  // a shell command that must succeed afterwards
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutShort : public PrinterTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutShort, KeepsWhatWasFinishedAndSaysWhatWasCut) {
    const CutCase& c = GetParam();
    writeLongPicture(dir_ / "LONG.PCX", 16000, 32767);
    writeLongPicture(dir_ / "SMALL.PCX", 80, 100);
    fs::create_directories(dir_ / "pages");
    // Traced, every printed byte goes through INT 17h one at a time, so that
    // the long job is still under way when the signal comes, however fast
    // the printer port takes blocks of bytes.
    const std::string script = R"(
PCBOX_TRACE=/dev/null "$PCBOX" --display headless --lpt1 "$LPT1" --keys "$KEYS" > /dev/null 2> err.txt &
pid=$!
tries=0
until eval "$READY"; do
  sleep 0.01
  tries=$((tries + 1))
  [ $tries -lt 2000 ] || { kill -KILL $pid; echo "never ready"; exit 1; }
done
sleep 0.1
kill -$SIG $pid
wait $pid
echo $?
)";
    auto r = runProcess(
        "/bin/sh", {"-c", script}, dir_,
        {"PCBOX=" + kPcbox, "LPT1=" + c.lpt1, "KEYS=" + c.keys, "READY=" + c.ready, std::string("SIG=") + c.signal}, "",
        60);
    std::string err = acceptance::readFile(dir_ / "err.txt");
    EXPECT_EQ(r.out, std::to_string(c.status) + "\n") << r.err << err;
    // {N}: a count of bytes, as many as the command's pipe took.
    std::string want = "pcbox: " + c.line + "\n";
    size_t n = want.find("{N}");
    if (n != std::string::npos && err.size() > n && std::isdigit(static_cast<unsigned char>(err[n]))) {
        size_t digits = err.find_first_not_of("0123456789", n);
        want.replace(n, 3, err.substr(n, digits - n));
    }
    EXPECT_EQ(err, want);
    auto after = runProcess("/bin/sh", {"-c", c.check}, dir_, {}, "", 30);
    EXPECT_EQ(after.status, 0) << c.check << "\n" << after.out << after.err;
}

const std::string kOneLongJob = "pcxprint{Enter}0{Enter}\\LONG.PCX{Enter}P";
const std::string kLongJobAfterASmallOne =
    "pcxprint{Enter}0{Enter}\\SMALL.PCX{Enter}Ppcxprint{Enter}0{Enter}\\LONG.PCX{Enter}P";
// Nothing of the command's process group runs any more (a zombie that its reaper has not reaped yet is no process).
const std::string kGroupGone = "! ps -o stat= -g \"$(cat group)\" | grep -qv '^Z'";
// The printer command says when it runs and when it ends, and which group it is.
const std::string kCommand =
    "|exec 2>/dev/null; echo $$ > group; trap 'echo got-TERM > sig' TERM; sleep 30; cat > got.prn; echo finished > sig";

INSTANTIATE_TEST_SUITE_P(
    Signals, CutShort,
    ::testing::Values(
        // The command is ended before its input closes: it never finishes the job, and nothing of it stays.
        CutCase{"CommandOnTerm", kCommand, kOneLongJob, "[ -s group ]", "TERM", 143,
                "the print job was cut off after {N} bytes: the printer command '" + kCommand.substr(1) +
                    "' was ended before its input was closed",
                "[ \"$(cat sig)\" = got-TERM ] && " + kGroupGone},
        CutCase{"CommandOnInt", "|echo $$ > group; exec sleep 611", kOneLongJob, "[ -s group ]", "INT", 130,
                "the print job was cut off after {N} bytes: the printer command 'echo $$ > group; exec sleep 611' "
                "was ended before its input was closed",
                kGroupGone},
        CutCase{"PdfKeepsTheFinishedPage", "pdf:out.pdf", kLongJobAfterASmallOne, "[ -s out.pdf ]", "HUP", 129,
                "the print job was cut off: the PDF 'out.pdf' keeps the 1 page finished before, without the page in "
                "progress",
                "pdfinfo out.pdf | grep -q '^Pages: *1$'"},
        CutCase{"PdfWithNoPageIsRemoved", "pdf:out.pdf", kOneLongJob, "[ -e out.pdf ]", "TERM", 143,
                "the print job was cut off before a page was finished: the PDF 'out.pdf' was removed",
                "[ ! -e out.pdf ]"},
        CutCase{"PngKeepsTheFinishedPage", "png:pages", kLongJobAfterASmallOne, "[ -e pages/PAGE001.PNG ]", "TERM", 143,
                "the print job was cut off: 'pages' keeps the 1 page finished before (PAGE001.PNG), without the page "
                "in progress",
                "[ \"$(ls pages)\" = PAGE001.PNG ]"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// Two runs on one printer file: the one that prints first has it until it
// ends; the other finds the printer busy, and after the BIOS's time-out
// pcxprint says so with its error 152. The first job stays whole and alone.
TEST_F(PrinterTest, ASecondRunFindsThePrinterFileBusy) {
    writeLongPicture(dir_ / "SMALL.PCX", 80, 100);
    auto reference = runProcess(
        kPcbox, {"--display", "headless", "--lpt1", "ref.prn", "--keys", "0{Enter}\\SMALL.PCX{Enter}P", "pcxprint"},
        dir_);
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string script = R"sh(
( sleep 60 & echo $! > sleep.pid; wait ) | "$PCBOX" --display headless --keys 'pcxprint{Enter}0{Enter}\SMALL.PCX{Enter}P' > a.out 2> a.err &
tries=0
until [ "$(wc -c < LPT1.PRN 2>/dev/null)" = "$(wc -c < ref.prn)" ]; do
  sleep 0.01
  tries=$((tries + 1))
  [ $tries -lt 2000 ] || { echo "the first run never printed"; exit 1; }
done
"$PCBOX" --display headless --keys '0{Enter}\SMALL.PCX{Enter}P' pcxprint > b.out 2> b.err
echo $? > b.status
kill $(cat sleep.pid)
wait
)sh";
    auto r = runProcess("/bin/sh", {"-c", script}, dir_, {"PCBOX=" + kPcbox}, "", 90);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(acceptance::readFile(dir_ / "b.status"), "152\n");
    EXPECT_NE(acceptance::readFile(dir_ / "b.out").find("Runtime error 152 at write of LPT1."), std::string::npos)
        << acceptance::readFile(dir_ / "b.out");
    EXPECT_EQ(acceptance::readFile(dir_ / "b.err"), "pcbox: the printer file '" + (dir_ / "LPT1.PRN").string() +
                                                        "' is in use by another run: nothing was printed into it\n");
    EXPECT_EQ(acceptance::readFile(dir_ / "LPT1.PRN"), acceptance::readFile(dir_ / "ref.prn"));
}

}  // namespace
