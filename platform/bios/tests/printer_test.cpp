#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/machine/machine.h"
#include "platform/machine/printer_port.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/pc_machine.h"

namespace pcbox {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PrinterTest : public ::testing::Test {
protected:
    test::ScratchDirectory scratch{"pcbox-printer"};
    fs::path dir = scratch.path();
    std::unique_ptr<Machine> machine = std::make_unique<test::PcMachine>();

    void SetUp() override { machine->printer().setDefaultPath(dir / "LPT1.PRN"); }
    void TearDown() override { machine.reset(); }
    PrinterPort& printer() { return machine->printer(); }
    Regs call17(uint8_t ah, uint8_t al = 0, uint16_t dx = 0) {
        Regs r;
        r.setAh(ah);
        r.setAl(al);
        r.dx = dx;
        machine->interrupt(0x17, r);
        return r;
    }
};

TEST_F(PrinterTest, DefaultFileIsCreatedOnlyAtTheFirstByte) {
    EXPECT_EQ(printer().status(), 0x90);
    EXPECT_EQ(call17(0x01).ah(), 0x90);
    EXPECT_EQ(call17(0x02).ah(), 0x90);
    EXPECT_FALSE(fs::exists(dir / "LPT1.PRN"));
    EXPECT_EQ(call17(0x00, 0x1B).ah(), 0x90);
    EXPECT_TRUE(printer().write(0x00));
    EXPECT_TRUE(printer().write(0xFF));
    EXPECT_TRUE(printer().flush());
    EXPECT_EQ(slurp(dir / "LPT1.PRN"), std::string("\x1B\x00\xFF", 3));
}

TEST_F(PrinterTest, NamedFileTarget) {
    printer().setTarget((dir / "out.pcl").string());
    for (char c : std::string("ESC*rB")) ASSERT_TRUE(printer().write(uint8_t(c)));
    machine.reset();  // the port flushes and closes on its way out
    EXPECT_EQ(slurp(dir / "out.pcl"), "ESC*rB");
    EXPECT_FALSE(fs::exists(dir / "LPT1.PRN"));
}

TEST_F(PrinterTest, PipeIntoACommand) {
    printer().setTarget("|cat > '" + (dir / "piped.prn").string() + "'");
    std::string data(10000, 'x');
    data[0] = '\x1B';
    for (char c : data) ASSERT_TRUE(printer().write(uint8_t(c)));
    ASSERT_TRUE(printer().flush());
    machine.reset();  // pclose waits for the command
    EXPECT_EQ(slurp(dir / "piped.prn"), data);
}

TEST_F(PrinterTest, CommandThatEndsEarlyIsAWriteFault) {
    printer().setTarget("|true");
    bool ok = true;
    for (int i = 0; i < 200000 && ok; ++i) ok = printer().write('x') && (i % 4096 != 0 || printer().flush());
    ok = ok && printer().flush();
    EXPECT_FALSE(ok);
    EXPECT_EQ(printer().criticalErrorCode(), 10);
}

TEST_F(PrinterTest, TargetThatCannotBeOpenedIsAWriteFault) {
    printer().setTarget((dir / "missing" / "out.prn").string());
    EXPECT_EQ(printer().criticalErrorCode(), 0);
    EXPECT_FALSE(printer().write('A'));
    EXPECT_EQ(printer().criticalErrorCode(), 10);
    EXPECT_EQ(call17(0x02).ah(), PrinterPort::kSelected | PrinterPort::kIoError);
}

// LPT1.PRN in C:'s directory obeys the drive's rules: a link in its place is
// followed only while it stays inside the directory.
TEST_F(PrinterTest, DefaultFileFollowsNoLinkOutOfTheDrive) {
    fs::path outside = dir.string() + "-outside";
    fs::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "keep";
    fs::create_symlink(outside / "keep.txt", dir / "LPT1.PRN");
    EXPECT_FALSE(printer().write('A'));
    EXPECT_EQ(printer().criticalErrorCode(), 10);
    machine.reset();
    EXPECT_EQ(slurp(outside / "keep.txt"), "keep");
    fs::remove_all(outside);

    // Inside the drive, the link leads to the file that gets the bytes.
    machine = std::make_unique<Machine>();
    fs::remove(dir / "LPT1.PRN");
    fs::create_directories(dir / "SPOOL");
    std::ofstream(dir / "SPOOL" / "PRINTER.OUT") << "old";
    fs::create_symlink(dir / "SPOOL" / "PRINTER.OUT", dir / "LPT1.PRN");
    printer().setDefaultPath(dir / "LPT1.PRN");
    EXPECT_TRUE(printer().write('B'));
    machine.reset();
    EXPECT_EQ(slurp(dir / "SPOOL" / "PRINTER.OUT"), "B");
}

struct HostCase {
    const char* name;
    std::string target;  // DIR stands for the test's directory
    size_t bytes;        // sent before the end
    std::string line;    // "" when all went well
};

class HostFailures : public PrinterTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(HostFailures, AreToldOnceAtTheEnd) {
    std::string target = GetParam().target, line = GetParam().line;
    for (std::string* s : {&target, &line})
        if (size_t at = s->find("DIR"); at != std::string::npos) s->replace(at, 3, dir.string());
    printer().setTarget(target);
    for (size_t i = 0; i < GetParam().bytes; ++i)
        if (!printer().write('x') || (i % 4096 == 4095 && !printer().flush())) break;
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

// A host printer that takes bytes until it is told to fail.
struct FailingSink : PrinterSink {
    std::string* log;
    explicit FailingSink(std::string* l) : log(l) {}
    bool write(const uint8_t* data, size_t size, std::string& error) override {
        log->append(data, data + size);
        if (log->find('!') == std::string::npos) return true;
        error = "the paper is on fire";
        return false;
    }
    bool endJob(std::string&) override { return true; }
    bool close(std::string&) override {
        *log += "|closed";
        return true;
    }
    std::vector<std::string> notes() override { return {"a note"}; }
};

TEST_F(PrinterTest, ASinkTakesTheBytesInPlaceOfTheTarget) {
    std::string log;
    printer().setSink(std::make_unique<FailingSink>(&log));
    EXPECT_EQ(call17(0x00, 'A').ah(), 0x90);
    EXPECT_EQ(call17(0x00, '!').ah(), PrinterPort::kSelected | PrinterPort::kIoError) << "a write fault";
    EXPECT_EQ(printer().criticalErrorCode(), 10);
    EXPECT_FALSE(printer().write('B'));
    PrinterReport report = printer().finish();
    EXPECT_EQ(log, "A!|closed");
    EXPECT_TRUE(report.failed);
    EXPECT_EQ(report.lines, (std::vector<std::string>{"the paper is on fire", "a note"}));
    EXPECT_TRUE(printer().finish().lines.empty()) << "told once";
    EXPECT_FALSE(fs::exists(dir / "LPT1.PRN"));
}

struct FaultCase {
    PrinterPort::Fault fault;
    uint8_t status;
    int code;
};

class PrinterFaults : public PrinterTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PrinterFaults, ReportedFromTheStartAndNothingIsCreated) {
    printer().setFault(GetParam().fault);
    EXPECT_EQ(printer().status(), GetParam().status);
    EXPECT_EQ(printer().criticalErrorCode(), GetParam().code);
    EXPECT_FALSE(printer().write('A'));
    EXPECT_EQ(call17(0x00, 'A').ah(), GetParam().status);
    printer().flush();
    EXPECT_FALSE(fs::exists(dir / "LPT1.PRN"));
}

INSTANTIATE_TEST_SUITE_P(
    Printer, PrinterFaults,
    ::testing::Values(FaultCase{PrinterPort::Fault::NotReady, PrinterPort::kTimeOut | PrinterPort::kIoError, 2},
                      FaultCase{PrinterPort::Fault::Paper,
                                PrinterPort::kOutOfPaper | PrinterPort::kSelected | PrinterPort::kIoError, 9},
                      FaultCase{PrinterPort::Fault::WriteFault, PrinterPort::kSelected | PrinterPort::kIoError, 10}));

TEST_F(PrinterTest, OnlyLpt1Exists) {
    Regs r = call17(0x00, 'A', 1);
    EXPECT_TRUE(r.ah() & PrinterPort::kTimeOut);
    EXPECT_FALSE(fs::exists(dir / "LPT1.PRN"));
}

TEST_F(PrinterTest, StrobeOnThePortSendsTheDataByte) {
    EXPECT_EQ(machine->in(0x379) & 0x80, 0x80);  // not busy
    machine->out(0x378, 'Q');
    machine->out(0x37A, 0x0D);  // strobe up
    machine->out(0x37A, 0x0C);  // and down: the byte is taken
    machine.reset();
    EXPECT_EQ(slurp(dir / "LPT1.PRN"), "Q");
}

}  // namespace
}  // namespace pcbox
