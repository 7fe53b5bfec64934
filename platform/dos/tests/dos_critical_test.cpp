/*
 * Makes drives and printers fail under DOS calls and checks how the critical error handler, INT
 * 24h, is called and how its answer changes the result. The fixture installs a handler that
 * records its calls in seen and replies from the answers queue: 0 Ignore, 1 Retry, 2 Abort, 3
 * Fail. A test sets up the fault and any answers before it makes the call. One test puts DOS's own
 * handler back to check its prompt, and the printer tests capture output in a log shared with the
 * sink.
 */
#include <deque>
#include <fstream>
#include <sstream>

#include "dos_test_support.h"
#include "common/bios_data_area.h"
#include "platform/machine/printer_port.h"
#include "tests/support/recording_printer.h"

namespace pcbox::test {
namespace {

class Critical : public DosFixture {
protected:
    void SetUp() override {
        DosFixture::SetUp();
        // The error code comes in the low byte of DI. With bit 7 of AH set the error is a
        // device's, and BP:SI points to its header, where the eight-character name starts at
        // offset 10.
        machine->hookRomVector(0x24, [this](Regs& r) {
            Seen s{r.ah(), r.al(), uint8_t(r.di), ""};
            if (r.ah() & 0x80)
                for (int i = 0; i < 8; ++i)
                    s.device.push_back(char(machine->readByte(FarPtr{uint16_t(r.si + 10 + i), r.bp})));
            seen.push_back(s);
            // An empty queue answers Fail, which ends the call; a default of Retry would ask for
            // ever while the fault lasts.
            uint8_t answer = answers.empty() ? 3 : answers.front();
            if (!answers.empty()) answers.pop_front();
            // Runs before the answer reaches DOS, so a test can clear the fault in time for a
            // Retry.
            if (onCall) onCall();
            r.setAl(answer);
        });
    }
    struct Seen {
        uint8_t ah, al, code;
        std::string device;
    };
    std::vector<Seen> seen;
    std::deque<uint8_t> answers;
    std::function<void()> onCall;
};

TEST_F(Critical, WriteProtectedDriveAnswers) {
    HostDrive& c = *dos().drive('C');
    c.setWriteProtected(true);
    struct Case {
        std::deque<uint8_t> answers;
        int result;
    };
    // Fail: error 83; Ignore is not offered for a create and counts as Fail;
    // Retry asks again.
    for (const Case& k : {Case{{3}, -83}, Case{{0}, -83}, Case{{1, 1, 3}, -83}}) {
        seen.clear();
        answers = k.answers;
        EXPECT_EQ(createFile("WP.TXT"), k.result);
        ASSERT_FALSE(seen.empty());
        // One handler call per answer: {1, 1, 3} is asked three times, twice answered with Retry
        // and then with Fail.
        EXPECT_EQ(seen.size(), k.answers.size());
        EXPECT_EQ(seen[0].code, 0) << "write protect";
        EXPECT_EQ(seen[0].al, 2) << "drive C";
        EXPECT_TRUE(seen[0].ah & 0x01) << "writing";
        // In AH, 0x08 allows Fail, 0x10 Retry and 0x20 Ignore; 0x18 under this mask means that
        // Ignore is not allowed.
        EXPECT_EQ(seen[0].ah & 0x38, 0x18) << "Fail and Retry allowed";
    }
    // Retry after the tab is moved: the create goes through.
    seen.clear();
    answers = {1};
    onCall = [&] { c.setWriteProtected(false); };
    EXPECT_GE(createFile("WP.TXT"), 0);
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(Critical, IgnoreOnAWritePretendsItWent) {
    // Created before the drive is protected, as the create itself would raise the error.
    int h = createFile("W.TXT");
    dos().drive('C')->setWriteProtected(true);
    answers = {0};
    EXPECT_EQ(writeHandle(h, "abc"), 3);
    EXPECT_EQ(seen.at(0).ah & 0x20, 0x20) << "Ignore allowed on data";
    EXPECT_EQ(hostRead("W.TXT"), "");
}

TEST_F(Critical, NotReadyDriveForEveryAccess) {
    hostFile("A.PCX", "a");
    dos().drive('C')->setNotReady(true);
    // The raw call gives 83 in AX, while openFile returns errors negated. No answers are queued,
    // so both calls end by the default Fail.
    EXPECT_EQ(callWithName(0x4E00, "*.PCX", 0x21).ax, 83);
    EXPECT_EQ(openFile("A.PCX"), -83);
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.code, 2);
        EXPECT_EQ(s.ah & 0x81, 0) << "a disk, reading";
    }
}

TEST_F(Critical, AbortEndsTheProgram) {
    dos().drive('C')->setNotReady(true);
    answers = {2};
    pcsys::DosProgram p;
    p.name = "ABORTED";
    p.main = [this](pcsys::Cpu&) {
        openFile("A.PCX");
        ADD_FAILURE() << "the call returned";
        return 0;
    };
    EXPECT_EQ(dos().exec(p, ""), Dos::kAbortExitCode);
    EXPECT_EQ(dos().lastTermination().type, TerminationType::CriticalError);
    // Abort leaves the DOS call by unwinding, and the critical section flag must still be back at
    // 0.
    EXPECT_EQ(machine->readByte(dos().criticalSectionAddress()), 0);
}

TEST_F(Critical, SystemPromptAsksAndTakesTheAnswer) {
    machine->setVector(0x24, FarPtr{0x20, Dos::kDataSegment});  // DOS's own handler again
    TypingFrontEnd keys;
    machine->setFrontEnd(&keys);
    // x is not one of the offered answers, so the prompt has to pass over it and take f.
    keys.typeText("xf");
    dos().drive('C')->setNotReady(true);
    EXPECT_EQ(openFile("A.PCX"), -83);
    std::string screen;
    for (int i = 0; i < 80 * 25; ++i) screen.push_back(char(machine->readByte(FarPtr{uint16_t(i * 2), 0xB800})));
    EXPECT_NE(screen.find("Not ready reading drive C"), std::string::npos);
    EXPECT_NE(screen.find("Abort, Retry, Fail?"), std::string::npos);
    // keys is local to this test and must not stay attached after it.
    machine->setFrontEnd(nullptr);
}

TEST(CriticalText, Messages) {
    EXPECT_EQ(criticalErrorText(0x1A, 2, 2, ""), "Not ready reading drive C");
    EXPECT_EQ(criticalErrorText(0x1B, 2, 0, ""), "Write protect error writing drive C");
    // Bit 7 of 0xB9 selects the device name, so the drive number 0 plays no part in the text.
    EXPECT_EQ(criticalErrorText(0xB9, 0, 2, "PRN"), "Not ready error writing device PRN");
    EXPECT_EQ(criticalErrorText(0xB9, 0, 9, "LPT1"), "Printer out of paper error writing device LPT1");
}

class Printer : public Critical, public ::testing::WithParamInterface<std::pair<PrinterPort::Fault, uint8_t>> {};

TEST_P(Printer, FaultsRaiseTheirCriticalErrorCode) {
    auto logged = std::make_shared<test::RecordingPrinter::Log>();
    machine->printer().setSink(std::make_unique<test::RecordingPrinter>(logged));
    machine->printer().setFault(GetParam().first);
    int h = openFile("LPT1", 1);
    ASSERT_GE(h, 0);
    // 0xA0 is the device bit 0x80 together with the raw mode bit 0x20.
    call(0x4401, uint16_t(h), 0, 0xA0);
    EXPECT_EQ(writeHandle(h, "abc"), -83);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, GetParam().second);
    EXPECT_EQ(seen[0].ah & 0x81, 0x81) << "a device, writing";
    EXPECT_EQ(seen[0].device, "LPT1    ");
}

INSTANTIATE_TEST_SUITE_P(Faults, Printer,
                         ::testing::Values(std::pair{PrinterPort::Fault::NotReady, uint8_t(2)},
                                           std::pair{PrinterPort::Fault::Paper, uint8_t(9)},
                                           std::pair{PrinterPort::Fault::WriteFault, uint8_t(10)}));

TEST_F(Critical, PrinterBytesGoThroughInt17hUnchangedInRawMode) {
    // The port takes over the sink, so the log is shared to stay readable from the test.
    auto logged = std::make_shared<test::RecordingPrinter::Log>();
    test::RecordingPrinter::Log& log = *logged;
    machine->printer().setSink(std::make_unique<test::RecordingPrinter>(logged));
    std::string bytes;
    // Saved before the hook goes in, so that the hook can pass each call on and the bytes still
    // reach the printer.
    FarPtr previous = machine->vector(0x17);
    machine->hookRomVector(0x17, [&](Regs& r) {
        if (r.ah() == 0) bytes.push_back(char(r.al()));
        machine->callAsInterrupt(previous, r);
    });
    int h = openFile("PRN", 1);
    std::string data("A\x1A\x1B*b80W\0\xFF", 9);
    EXPECT_EQ(writeHandle(h, data), 1) << "cooked mode ends at Ctrl-Z";
    call(0x4401, uint16_t(h), 0, 0xA0);
    EXPECT_EQ(writeHandle(h, data), 9);
    EXPECT_EQ(bytes, std::string("A") + data);
    EXPECT_EQ(log.bytes, std::string("A") + data) << "handed on after each write";
    EXPECT_EQ(log.writes, 2) << "one block per DOS write";
}

// A printer that takes nothing: after LPT1's time-out the write raises "not
// ready", and the program's answer decides.
TEST_F(Critical, APrinterThatTakesNothingTimesOutAsNotReady) {
    auto logged = std::make_shared<test::RecordingPrinter::Log>();
    logged->stalled = true;
    machine->printer().setSink(std::make_unique<test::RecordingPrinter>(logged));
    machine->poke8(pcsys::bda::kPrinterTimeout, 1);
    int h = openFile("LPT1", 1);
    ASSERT_GE(h, 0);
    call(0x4401, uint16_t(h), 0, 0xA0);
    std::string block(PrinterPort::kBlockSize + 10, 'x');
    answers = {1, 3};  // retry once, then fail
    EXPECT_EQ(writeHandle(h, block), -83);
    // The stall is still there on the retry, so it is reported a second time before Fail ends the
    // write.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].code, 2) << "not ready";
    EXPECT_EQ(seen[0].device, "LPT1    ");
}

TEST_F(Critical, ClosingTheLastHandleOfThePrinterEndsTheJob) {
    auto recorded = std::make_shared<test::RecordingPrinter::Log>();
    std::string& log = recorded->bytes;
    machine->printer().setSink(std::make_unique<test::RecordingPrinter>(recorded));
    int h = openFile("LPT1", 1);
    ASSERT_GE(h, 0);
    Result dup = call(0x4500, uint16_t(h));
    ASSERT_FALSE(dup.carry);
    EXPECT_EQ(writeHandle(h, "one"), 3);
    EXPECT_EQ(closeHandle(h), 0);
    EXPECT_EQ(log, "one") << "a duplicate still holds the device";
    // The job ends here although standard handle 4 is also open on the printer: that handle does
    // not hold the job open.
    EXPECT_EQ(closeHandle(dup.ax), 0);
    EXPECT_EQ(log, "one|end");
    int p = openFile("PRN", 1);
    EXPECT_EQ(writeHandle(p, "two"), 3);
    EXPECT_EQ(closeHandle(p), 0);
    EXPECT_EQ(log, "one|endtwo|end");
    // The standard printer handle 4 stays open for the session.
    EXPECT_EQ(writeHandle(4, "three"), 5);
    EXPECT_EQ(log, "one|endtwo|endthree");
}

}  // namespace
}  // namespace pcbox::test
