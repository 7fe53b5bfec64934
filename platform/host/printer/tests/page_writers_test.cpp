// The pages as files: the PDF as poppler renders it at 300 dpi and the PNG
// pages as libpng reads them are the printer's page dot for dot; failures
// of the files are told. And the virtual printer behind LPT1 as a whole.
#include "platform/host/printer/page_writers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "platform/host/printer/tests/printer_fixture.h"
#include "platform/host/printer/virtual_printer.h"
#include "tests/support/scratch_directory.h"

namespace pcbox::printer {
namespace {

namespace fs = std::filesystem;
using test::Sheet;

// Base of the file tests: each test object gets a scratch directory made from the current test's
// name, so tests can use fixed names such as out.pdf or PAGE001.PNG without meeting each other's
// files.
class Files : public ::testing::Test {
protected:
    pcbox::test::ScratchDirectory scratch{pcbox::test::ScratchDirectory::currentTestName()};
    // Declared after scratch because members are initialised in declaration order and this one
    // reads scratch.
    fs::path dir = scratch.path();
};

// A page with something in every corner of the printable area and a pattern
// whose dots do not line up with bytes.
PageBitmap patternPage(Paper paper, int seed) {
    // The two seeds used in these tests give bitmaps that differ, so pages written in the wrong
    // order, or the same page written twice, fail the comparison.
    PageBitmap page(geometryOf(paper));
    const auto& c = page.clip();
    std::vector<uint8_t> bits(64);
    // Values wrap at 256. Seed 1 starts 11, 48, 85 and seed 2 starts 22, 59, 96.
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(i * 37 + size_t(seed) * 11);
    // The start moves by y % 13 dots from row to row, so rows begin at different bit positions
    // within a byte. 511 dots use 63 whole bytes and 7 bits of the last of the 64, which makes the
    // right end uneven too.
    for (int y = c.top; y < c.bottom; y += 97) page.orBits(c.left + (y % 13), y, bits.data(), 511);
    uint8_t all[1] = {0xFF};
    page.orBits(c.left, c.top, all, 8);
    // The clip's right and bottom are exclusive, so the last 8 dots start at right - 8 on row
    // bottom - 1.
    page.orBits(c.right - 8, c.bottom - 1, all, 8);
    return page;
}

bool sameSheet(const Sheet& a, const Sheet& b) { return a.width == b.width && a.height == b.height && a.ink == b.ink; }

// One paper size as both kinds of file must show it: pdfSize is the text pdfinfo prints, in
// points, and width and height are dots at 300 dpi. Letter is 612 / 72 * 300 = 2550 dots wide, and
// A4 is 595.2 / 72 * 300 = 2480.
struct PaperCase {
    Paper paper;
    const char* pdfSize;
    int width, height;
};

class PaperFiles : public Files, public ::testing::WithParamInterface<PaperCase> {};

TEST_P(PaperFiles, PdfPagesRenderDotForDot) {
    if (!test::havePdftoppm()) GTEST_SKIP() << "poppler-utils' pdftoppm is not installed";
    const PaperCase& pc = GetParam();
    PdfWriter pdf(dir / "out.pdf", geometryOf(pc.paper));
    std::string error;
    ASSERT_TRUE(pdf.open(error)) << error;
    PageBitmap one = patternPage(pc.paper, 1), two = patternPage(pc.paper, 2);
    ASSERT_TRUE(pdf.page(one, error)) << error;
    ASSERT_TRUE(pdf.page(two, error)) << error;
    // The PDF has to be closed before pdfinfo and the renderer read it from disk.
    ASSERT_TRUE(pdf.close(error)) << error;

    // The inner grep counts the matching size lines and the last one succeeds only if that count
    // is exactly 1. The shell returns the status of the last command, so a pdfinfo that fails or
    // prints another size gives 0 matches and a nonzero result.
    std::string info = "pdfinfo '" + (dir / "out.pdf").string() + "' 2>/dev/null | grep -c 'Page size: *" + pc.pdfSize +
                       " pts' | grep -q '^1$'";
    EXPECT_EQ(std::system(info.c_str()), 0) << "page size " << pc.pdfSize;
    Sheet first, second;
    ASSERT_TRUE(test::renderPdfPage(dir / "out.pdf", 1, first));
    ASSERT_TRUE(test::renderPdfPage(dir / "out.pdf", 2, second));
    EXPECT_EQ(first.width, pc.width);
    EXPECT_EQ(first.height, pc.height);
    EXPECT_TRUE(sameSheet(first, test::sheetOf(one)));
    EXPECT_TRUE(sameSheet(second, test::sheetOf(two)));
}

TEST_P(PaperFiles, PngPagesAreOneBitAt300Dpi) {
    const PaperCase& pc = GetParam();
    PngWriter png(dir);
    std::string error;
    PageBitmap one = patternPage(pc.paper, 1), two = patternPage(pc.paper, 2);
    // The writer is neither opened nor closed here: page() alone must leave a complete file that
    // can be read while the writer still exists.
    ASSERT_TRUE(png.page(one, error)) << error;
    ASSERT_TRUE(png.page(two, error)) << error;
    for (auto [name, page] : {std::pair{"PAGE001.PNG", &one}, std::pair{"PAGE002.PNG", &two}}) {
        test::PngPage read;
        ASSERT_TRUE(test::readPngPage(dir / name, read)) << name;
        EXPECT_EQ(read.bitDepth, 1);
        EXPECT_EQ(read.colorType, PNG_COLOR_TYPE_GRAY);
        // PNG stores the resolution per metre: 300 / 0.0254 = 11811.02, kept as the whole number
        // 11811.
        EXPECT_EQ(read.xPerMetre, 11811u);  // 300 dpi
        EXPECT_EQ(read.yPerMetre, 11811u);
        EXPECT_EQ(read.sheet.width, pc.width);
        EXPECT_EQ(read.sheet.height, pc.height);
        EXPECT_TRUE(sameSheet(read.sheet, test::sheetOf(*page))) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "PAGE003.PNG"));
    // A finished page may be there under its final name only.
    EXPECT_FALSE(fs::exists(dir / "PAGE001.PNG.part"));
}

INSTANTIATE_TEST_SUITE_P(Sheets, PaperFiles,
                         ::testing::Values(PaperCase{Paper::Letter, "612 x 792", 2550, 3300},
                                           PaperCase{Paper::A4, "595.2 x 841.92", 2480, 3508}),
                         [](const ::testing::TestParamInfo<PaperCase>& info) {
                             return info.param.paper == Paper::A4 ? std::string("A4") : std::string("Letter");
                         });

// /dev/full can be opened, but writes to it fail with ENOSPC, so the error has to come from page()
// or close(). The expected text says nothing of a removed file, unlike the one for a regular file
// that hit its limit.
TEST_F(Files, PdfThatCannotBeWrittenIsTold) {
    PdfWriter pdf("/dev/full", geometryOf(Paper::Letter));
    std::string error;
    PageBitmap page = patternPage(Paper::Letter, 1);
    bool ok = pdf.open(error) && pdf.page(page, error);
    // close() stands on the left of && so that it runs even after a failed page; the other way
    // round it would be skipped. The message checked below must therefore survive the close.
    ok = pdf.close(error) && ok;
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "cannot write the PDF '/dev/full': No space left on device");
}

// Files may grow only so far while it lives, as on a disk that fills up.
class FileSizeLimit {
public:
    // Limit and signal handling belong to the whole process, so both old values are kept for the
    // destructor.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the test
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard limit stays, because an ordinary user could not
        // raise it again afterwards.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    sighandler_t previous_;
};

TEST_F(Files, APdfThatCouldNotBeFinishedIsRemoved) {
    fs::path path = dir / "out.pdf";
    PdfWriter pdf(path, geometryOf(Paper::Letter));
    std::string error;
    bool ok;
    {
        // The limit covers writing and closing, since bytes held back until close() must meet it
        // too. The block ends before the expectations, so they run with the old limit restored.
        FileSizeLimit limit(2000);
        PageBitmap page = patternPage(Paper::Letter, 1);
        ok = pdf.open(error) && pdf.page(page, error) && pdf.page(page, error);
        ok = pdf.close(error) && ok;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "cannot write the PDF '" + path.string() + "': File too large; the unfinished PDF was removed");
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(Files, APngPageThatCouldNotBeWrittenSaysWhy) {
    PngWriter png(dir);
    std::string error;
    bool ok;
    {
        // With SIGXFSZ ignored, the write that passes 2000 bytes returns EFBIG, which is the "File
        // too large" expected below.
        FileSizeLimit limit(2000);
        ok = png.open(error) && png.page(patternPage(Paper::Letter, 1), error);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "cannot write the page '" + (dir / "PAGE001.PNG").string() + "': File too large");
    // An empty directory rules out a cut PAGE001.PNG as well as a leftover under a temporary name.
    EXPECT_TRUE(fs::is_empty(dir)) << "no partial page";
}

// A directory that takes no files fails at the first byte, for a PDF and PNG pages alike.
TEST_F(Files, ADirectoryThatTakesNoFilesFailsAtTheFirstByteForBothKinds) {
    fs::path locked = dir / "locked";
    fs::create_directories(locked);
    // Without the write bit no entry can be created in the directory, though it can still be
    // listed and entered.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Tries to create a file rather than reading the permission bits, because root is not bound by
    // them. O_EXCL makes sure that the file unlinked afterwards is the probe's own.
    auto takesFiles = [](const fs::path& d) {
        fs::path probe = d / "probe";
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return false;
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    };
    // A user who writes into read-only directories (root) meets /sys instead.
    fs::path where = takesFiles(locked) ? fs::path("/sys") : locked;
    if (takesFiles(where)) GTEST_SKIP() << "no directory here refuses this user";
    std::string pdfError, pngError;
    PdfWriter pdf(where / "out.pdf", geometryOf(Paper::Letter));
    PngWriter png(where);
    EXPECT_FALSE(pdf.open(pdfError));
    EXPECT_FALSE(png.open(pngError));
    fs::permissions(locked, fs::perms::owner_all);
    // The system's reason depends on which directory was used, so it is taken from the PDF error,
    // from the last ": " on. Both messages must then end in the same reason.
    std::string why = pdfError.substr(pdfError.rfind(": "));
    EXPECT_EQ(pdfError, "cannot create the PDF '" + (where / "out.pdf").string() + "'" + why);
    EXPECT_EQ(pngError, "cannot create the page '" + (where / "PAGE001.PNG").string() + "'" + why);
}

TEST_F(Files, PdfInAMissingDirectoryIsTold) {
    PdfWriter pdf(dir / "gone" / "out.pdf", geometryOf(Paper::Letter));
    std::string error;
    EXPECT_FALSE(pdf.open(error));
    EXPECT_EQ(error, "cannot create the PDF '" + (dir / "gone" / "out.pdf").string() + "': No such file or directory");
}

// open() is not called first, so page() itself has to report that the file cannot be created.
TEST_F(Files, PngPageThatCannotBeMadeIsTold) {
    PngWriter png(dir / "gone");
    std::string error;
    EXPECT_FALSE(png.page(patternPage(Paper::Letter, 1), error));
    EXPECT_EQ(error,
              "cannot create the page '" + (dir / "gone" / "PAGE001.PNG").string() + "': No such file or directory");
}

// The printer as the PC's port uses it.
bool send(PrinterSink& sink, const std::string& pcl, std::string& error) {
    // The count of bytes taken is required by the interface but not looked at; these tests judge
    // by the result and the error text.
    size_t taken = 0;
    return sink.write(reinterpret_cast<const uint8_t*>(pcl.data()), pcl.size(), taken, error);
}

// Sets 300 dpi, starts raster graphics, sends one row and ends the graphics. There is no form
// feed, so the page is still unfinished after it.
const std::string kPicture = "\x1B*t300R\x1B*r0A" + test::row({0xFF, 0x00, 0xFF}) + "\x1B*rB";

// Ending a job and closing must both succeed on a printer that received nothing, and must leave no
// empty PDF or blank page behind.
TEST_F(Files, NothingIsMadeBeforeTheFirstByte) {
    for (std::string target : {"pdf:" + (dir / "out.pdf").string(), "png:" + dir.string()}) {
        auto printer = makeVirtualPrinter(target, Paper::Letter);
        ASSERT_TRUE(printer);
        std::string error;
        EXPECT_TRUE(printer->endJob(error));
        EXPECT_TRUE(printer->close(error));
        EXPECT_TRUE(fs::is_empty(dir)) << target;
    }
}

TEST_F(Files, JobsGiveTheirPagesInOrder) {
    auto printer = makeVirtualPrinter("png:" + dir.string(), Paper::Letter);
    std::string error;
    ASSERT_TRUE(send(*printer, kPicture, error)) << error;
    // Ending the job puts out the first page although no form feed was sent, so the next row lands
    // on a page of its own.
    ASSERT_TRUE(printer->endJob(error)) << error;
    ASSERT_TRUE(send(*printer, "\x1B*t75R" + test::row({0x80}), error)) << error;
    ASSERT_TRUE(printer->close(error)) << error;  // the last page without a form feed
    test::PngPage first, second;
    ASSERT_TRUE(test::readPngPage(dir / "PAGE001.PNG", first));
    ASSERT_TRUE(test::readPngPage(dir / "PAGE002.PNG", second));
    EXPECT_TRUE(first.sheet.at(75, 187) && !first.sheet.at(75 + 8, 187) && first.sheet.at(75 + 16, 187));
    // At 75 dpi one dot becomes 4 by 4 dots of the 300 dpi page: 75 to 78 across and 187 to 190
    // down. The far corner must be inked and the dot right of the square blank.
    EXPECT_TRUE(second.sheet.at(75 + 3, 187 + 3) && !second.sheet.at(75 + 4, 187));
    EXPECT_FALSE(fs::exists(dir / "PAGE003.PNG"));
}

TEST_F(Files, AFailedPageFailsTheWritesThatFollow) {
    fs::path pages = dir / "pages";
    fs::create_directories(pages);
    auto printer = makeVirtualPrinter("png:" + pages.string(), Paper::Letter);
    std::string error;
    ASSERT_TRUE(send(*printer, kPicture, error));
    fs::remove_all(pages);
    // The form feed completes the page, which can no longer be stored because its directory is
    // gone.
    EXPECT_FALSE(send(*printer, "\f", error));
    EXPECT_NE(error.find("cannot create the page"), std::string::npos) << error;
    // These same bytes were accepted before the failure; now they are refused, so the error is not
    // forgotten after one report.
    EXPECT_FALSE(send(*printer, kPicture, error));
}

struct TargetCase {
    const char* name;
    std::string target;  // DIR stands for the test's directory
    std::string error;   // "" when it is taken
};

class Targets : public Files, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(Targets, AreCheckedBeforeAnythingIsMade) {
    std::string target = GetParam().target;
    // Replaces the first DIR only, so a case may use it once in its target and once in its error.
    if (size_t at = target.find("DIR"); at != std::string::npos) target.replace(at, 3, dir.string());
    std::string wantError = GetParam().error;
    if (size_t at = wantError.find("DIR"); at != std::string::npos) wantError.replace(at, 3, dir.string());
    std::string error;
    EXPECT_EQ(checkPrinterTarget(target, error), wantError.empty());
    // The message repeats the whole target, prefix included, as in "--lpt1 png:/dev/null:
    // '/dev/null' is not a directory". For an accepted target the error must stay empty.
    EXPECT_EQ(error, wantError.empty() ? "" : "--lpt1 " + target + ": " + wantError);
    EXPECT_TRUE(fs::is_empty(dir));
}

// The cases cover an empty target, a command after "|", a plain path, and the pdf: and png:
// prefixes. A plain path or a PDF needs an existing parent directory, while png: names the
// directory itself.
INSTANTIATE_TEST_SUITE_P(
    Lpt1, Targets,
    ::testing::Values(
        TargetCase{"Default", "", ""}, TargetCase{"Command", "|lp -o raw", ""}, TargetCase{"File", "DIR/out.prn", ""},
        TargetCase{"BareFile", "out.prn", ""}, TargetCase{"Device", "/dev/null", ""},
        TargetCase{"FileInAMissingDirectory", "DIR/no/out.prn", "the directory 'DIR/no' does not exist"},
        TargetCase{"FileThatIsADirectory", "DIR", "'DIR' is a directory"}, TargetCase{"Pdf", "pdf:DIR/out.pdf", ""},
        TargetCase{"PdfInAMissingDirectory", "pdf:DIR/no/out.pdf", "the directory 'DIR/no' does not exist"},
        TargetCase{"PdfNoName", "pdf:DIR/", "no file name"}, TargetCase{"Png", "png:DIR", ""},
        TargetCase{"PngMissingDirectory", "png:DIR/no", "the directory 'DIR/no' does not exist"},
        TargetCase{"PngAtAFile", "png:/dev/null", "'/dev/null' is not a directory"},
        TargetCase{"PdfInAFile", "pdf:/dev/null/out.pdf", "'/dev/null' is not a directory"}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pcbox::printer
