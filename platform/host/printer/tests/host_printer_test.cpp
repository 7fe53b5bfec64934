// LPT1 into host files, devices, FIFOs and commands, through the port and
// the BIOS as a program prints.
#include "platform/host/printer/host_printer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/bios_data_area.h"
#include "platform/machine/machine.h"
#include "tests/support/pc_machine.h"
#include "tests/support/scratch_directory.h"

namespace pcbox::printer {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class HostPrinterTest : public ::testing::Test {
protected:
    test::ScratchDirectory scratch{"pcbox-host-printer"};
    fs::path dir = scratch.path();
    std::unique_ptr<Machine> machine = std::make_unique<test::PcMachine>();

    PrinterPort& printer() { return machine->printer(); }
    void target(std::string t, std::function<bool(int)> openInPc = {}, std::function<bool()> stopAsked = {}) {
        HostPrinterSettings s;
        s.target = std::move(t);
        s.defaultPath = dir / "LPT1.PRN";
        s.openInPc = std::move(openInPc);
        s.stopAsked = std::move(stopAsked);
        printer().setSink(makeHostPrinter(std::move(s)));
    }
    uint8_t call17(uint8_t ah, uint8_t al = 0) {
        Regs r;
        r.setAh(ah);
        r.setAl(al);
        machine->interrupt(0x17, r);
        return r.ah();
    }
    // Prints bytes through INT 17h until one fails; its status, or 90h.
    uint8_t printUntilRefused(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            uint8_t status = call17(0x00, 'x');
            if (status & (PrinterPort::kTimeOut | PrinterPort::kIoError | PrinterPort::kOutOfPaper)) return status;
        }
        return 0x90;
    }
};

TEST_F(HostPrinterTest, DefaultFileIsCreatedOnlyAtTheFirstByte) {
    target("");
    EXPECT_EQ(call17(0x01), 0x90);
    EXPECT_EQ(call17(0x02), 0x90);
    EXPECT_FALSE(fs::exists(dir / "LPT1.PRN"));
    EXPECT_EQ(call17(0x00, 0x1B), 0x90);
    EXPECT_TRUE(printer().write(0x00));
    EXPECT_TRUE(printer().write(0xFF));
    EXPECT_TRUE(printer().flush());
    EXPECT_EQ(slurp(dir / "LPT1.PRN"), std::string("\x1B\x00\xFF", 3));
}

TEST_F(HostPrinterTest, NamedFileTargetIsReplaced) {
    std::ofstream(dir / "out.pcl") << "an older and longer job";
    target((dir / "out.pcl").string());
    for (char c : std::string("ESC*rB")) ASSERT_TRUE(printer().write(uint8_t(c)));
    machine.reset();  // the port hands on its block and closes on its way out
    EXPECT_EQ(slurp(dir / "out.pcl"), "ESC*rB");
    EXPECT_FALSE(fs::exists(dir / "LPT1.PRN"));
}

TEST_F(HostPrinterTest, PipeIntoACommand) {
    target("|cat > '" + (dir / "piped.prn").string() + "'");
    std::string data(100000, 'x');
    data[0] = '\x1B';
    for (char c : data)
        ASSERT_TRUE(printer().write(uint8_t(c)) || (printer().waitReady(1000) && printer().write(uint8_t(c))));
    machine.reset();  // waits for the command
    EXPECT_EQ(slurp(dir / "piped.prn"), data);
}

TEST_F(HostPrinterTest, CommandThatEndsEarlyIsAWriteFault) {
    target("|true");
    bool ok = true;
    for (int i = 0; i < 200000 && ok; ++i) ok = printer().write('x') || printer().waitReady(1000);
    ok = ok && printer().flush();
    EXPECT_FALSE(ok);
    EXPECT_EQ(printer().criticalErrorCode(), 10);
}

TEST_F(HostPrinterTest, TargetThatCannotBeOpenedIsAWriteFault) {
    target((dir / "missing" / "out.prn").string());
    EXPECT_EQ(printer().criticalErrorCode(), 0);
    EXPECT_TRUE(printer().write('A')) << "in the block";
    EXPECT_FALSE(printer().flush());
    EXPECT_EQ(printer().criticalErrorCode(), 10);
    EXPECT_EQ(call17(0x02), PrinterPort::kSelected | PrinterPort::kIoError);
}

// LPT1.PRN in C:'s directory obeys the drive's rules: a link in its place is
// followed only while it stays inside the directory.
TEST_F(HostPrinterTest, DefaultFileFollowsNoLinkOutOfTheDrive) {
    test::ScratchDirectory outside{"pcbox-host-printer-outside"};
    std::ofstream(outside.path() / "keep.txt") << "keep";
    fs::create_symlink(outside.path() / "keep.txt", dir / "LPT1.PRN");
    target("");
    printer().write('A');
    EXPECT_FALSE(printer().flush());
    EXPECT_EQ(printer().criticalErrorCode(), 10);
    printer().finish();
    EXPECT_EQ(slurp(outside.path() / "keep.txt"), "keep");

    // Inside the drive, the link leads to the file that gets the bytes.
    fs::remove(dir / "LPT1.PRN");
    fs::create_directories(dir / "SPOOL");
    std::ofstream(dir / "SPOOL" / "PRINTER.OUT") << "old";
    fs::create_symlink(dir / "SPOOL" / "PRINTER.OUT", dir / "LPT1.PRN");
    target("");
    EXPECT_TRUE(printer().write('B'));
    printer().finish();
    EXPECT_EQ(slurp(dir / "SPOOL" / "PRINTER.OUT"), "B");
}

// The file the PC reads (a program's picture) is never emptied by printing
// into it, by name or through the default file as a link.
TEST_F(HostPrinterTest, AFileThePcHasOpenIsRefusedAtTheFirstByteAndKept) {
    fs::path picture = dir / "GARDEN.PCX";
    std::ofstream(picture) << "the picture";
    struct stat held {};
    ASSERT_EQ(::stat(picture.c_str(), &held), 0);
    auto openInPc = [held](int fd) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && st.st_dev == held.st_dev && st.st_ino == held.st_ino;
    };
    fs::create_symlink("GARDEN.PCX", dir / "LPT1.PRN");
    for (std::string t : {picture.string(), std::string()}) {
        target(t, openInPc);
        EXPECT_EQ(call17(0x00, 'x'), 0x90);
        EXPECT_FALSE(printer().flush());
        EXPECT_EQ(call17(0x00, 'y'), PrinterPort::kSelected | PrinterPort::kIoError) << "a write fault";
        PrinterReport report = printer().finish();
        EXPECT_TRUE(report.failed);
        std::string name = t.empty() ? (dir / "LPT1.PRN").string() : t;
        EXPECT_EQ(report.lines, std::vector<std::string>{"the printer file '" + name +
                                                         "' is a file the PC has open: nothing is printed into it"});
        EXPECT_EQ(slurp(picture), "the picture") << "not emptied";
    }
}

// A target that stops taking bytes never holds the PC: the port turns busy,
// INT 17h times out after LPT1's time-out, and the end of the run does not wait again.
TEST_F(HostPrinterTest, ACommandThatStopsReadingTimesOutAndIsEnded) {
    machine->poke8(pcsys::bda::kPrinterTimeout, 1);
    target("|sleep 600");
    Clock::time_point start = Clock::now();
    EXPECT_EQ(printUntilRefused(1 << 20), PrinterPort::kSelected | PrinterPort::kTimeOut);
    PrinterReport report = printer().finish();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    EXPECT_TRUE(report.failed);
    EXPECT_EQ(report.lines, std::vector<std::string>{
                                "the printer command 'sleep 600' stopped reading the printer data before its end"});
}

TEST_F(HostPrinterTest, AStopEndsTheWaitForASlowCommandAtTheEnd) {
    bool stop = false;
    target("|sleep 600", {}, [&stop] { return stop; });
    while (printer().write('x')) {}
    ASSERT_TRUE(printer().busy());
    stop = true;
    Clock::time_point start = Clock::now();
    printer().finish();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

TEST_F(HostPrinterTest, AFifoWithoutAReaderIsNotReady) {
    machine->poke8(pcsys::bda::kPrinterTimeout, 1);
    fs::path fifo = dir / "printer.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    target(fifo.string());
    Clock::time_point start = Clock::now();
    EXPECT_EQ(printUntilRefused(PrinterPort::kBlockSize + 1), PrinterPort::kSelected | PrinterPort::kTimeOut);
    PrinterReport report = printer().finish();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(report.lines, std::vector<std::string>{"the printer file '" + fifo.string() +
                                                     "' was never opened for reading: nothing was printed"});
}

// Bytes held for a file (as the page's in-memory drive has them) are in it
// whole when the job's end is told, and no sooner than a block is full.
struct HeldCase {
    const char* name;
    size_t holdBytes;
    size_t bytes;         // sent, and flushed as a DOS write does
    size_t beforeTheEnd;  // in the file then
};

class HeldBytes : public HostPrinterTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldBytes, ReachTheFileByTheJobsEnd) {
    const fs::path out = dir / "out.prn";
    std::string atTheEnd = "not told";
    HostPrinterSettings s;
    s.target = out.string();
    s.holdBytes = GetParam().holdBytes;
    s.jobEnded = [&] { atTheEnd = slurp(out); };
    printer().setSink(makeHostPrinter(std::move(s)));
    const std::string data(GetParam().bytes, 'x');
    EXPECT_EQ(printer().write(reinterpret_cast<const uint8_t*>(data.data()), data.size()), data.size());
    EXPECT_TRUE(printer().flush());
    EXPECT_EQ(fs::file_size(out), GetParam().beforeTheEnd);
    printer().endJob();
    EXPECT_EQ(atTheEnd, data);
    EXPECT_EQ(printer().criticalErrorCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Blocks, HeldBytes,
                         ::testing::Values(HeldCase{"NoneHeld", 0, 300, 300}, HeldCase{"UnderABlock", 1000, 300, 0},
                                           HeldCase{"AFullBlock", 1000, 1500, 1500}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// A held block that the file does not take is a write fault at the job's end
// (DOS's close of LPT1), and told at the run's.
TEST_F(HostPrinterTest, AHeldBlockTheFileRefusesFailsAtTheJobsEnd) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    auto* signalBefore = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    HostPrinterSettings s;
    s.target = (dir / "out.prn").string();
    s.holdBytes = 1000;
    printer().setSink(makeHostPrinter(std::move(s)));
    const std::string data(500, 'x');
    EXPECT_EQ(printer().write(reinterpret_cast<const uint8_t*>(data.data()), data.size()), data.size());
    EXPECT_TRUE(printer().flush()) << "held";
    EXPECT_EQ(printer().criticalErrorCode(), 0);
    printer().endJob();
    const int fault = printer().criticalErrorCode();
    PrinterReport report = printer().finish();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, signalBefore);
    EXPECT_EQ(fault, 10);
    EXPECT_TRUE(report.failed);
    EXPECT_EQ(report.lines, std::vector<std::string>{"cannot write the printer file '" + (dir / "out.prn").string() +
                                                     "': File too large"});
}

struct HostCase {
    const char* name;
    std::string target;  // DIR stands for the test's directory
    size_t bytes;        // sent before the end
    std::string line;    // "" when all went well
};

class HostFailures : public HostPrinterTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(HostFailures, AreToldOnceAtTheEnd) {
    std::string t = GetParam().target, line = GetParam().line;
    for (std::string* s : {&t, &line})
        if (size_t at = s->find("DIR"); at != std::string::npos) s->replace(at, 3, dir.string());
    target(t);
    for (size_t i = 0; i < GetParam().bytes; ++i)
        if (!printer().write('x') && !(printer().waitReady(1000) && printer().write('x'))) break;
    PrinterReport report = printer().finish();
    EXPECT_EQ(report.failed, !line.empty());
    EXPECT_EQ(report.lines, line.empty() ? std::vector<std::string>{} : std::vector<std::string>{line});
    EXPECT_TRUE(printer().finish().lines.empty()) << "told once";
}

INSTANTIATE_TEST_SUITE_P(
    Targets, HostFailures,
    ::testing::Values(
        HostCase{"CommandThatWorks", "|cat > DIR/out.prn", 10, ""},
        HostCase{"CommandThatFails", "|cat > /dev/null; exit 3", 10,
                 "the printer command 'cat > /dev/null; exit 3' exited with status 3"},
        // Reads everything first, so that no write can meet a closed pipe.
        HostCase{"CommandNotFound", "|cat > /dev/null; no-such-printer-command 2>/dev/null", 10,
                 "the printer command 'cat > /dev/null; no-such-printer-command 2>/dev/null' exited with status 127 "
                 "(command not found)"},
        HostCase{"CommandThatStopsReading", "|true", 200000,
                 "the printer command 'true' stopped reading the printer data before its end"},
        HostCase{"CommandThatStopsAndFails", "|exit 1", 200000,
                 "the printer command 'exit 1' stopped reading the printer data and exited with status 1"},
        HostCase{"FileInAMissingDirectory", "DIR/missing/out.prn", 1,
                 "cannot open the printer file 'DIR/missing/out.prn': No such file or directory"},
        HostCase{"FullDisk", "/dev/full", 5000, "cannot write the printer file '/dev/full': No space left on device"},
        HostCase{"NothingSentNothingTold", "|exit 1", 0, ""}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pcbox::printer
