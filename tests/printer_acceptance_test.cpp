// pcbox's printer as a user meets it: pcxprint printed on the virtual
// printer into a PDF and PNG pages, and the failures of the printer on the
// host told on standard error with a status that is not 0.
#include <gtest/gtest.h>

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

TEST_F(PrinterTest, APrinterCommandThatIsNotThereIsAFailure) {
    // Whether the PC saw a write fault first depends on when the shell gave up.
    auto r = printGarden("|no-such-lp-command -o raw", 0);
    EXPECT_TRUE(r.status == 4 || r.status == 160) << r.status << r.err;
    EXPECT_NE(r.err.find("pcbox: the printer command 'no-such-lp-command -o raw' "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("exited with status 127 (command not found)\n"), std::string::npos) << r.err;
}

}  // namespace
