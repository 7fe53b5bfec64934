/*
 * Feeds scripted keys to the DOS console calls and checks what comes back in the buffer or
 * registers and what appears in text memory. The keys are queued before the call that reads them,
 * since a call that finds none left throws instead of waiting. The fixture also counts INT 28h, so
 * a test can tell whether DOS idled while it waited and whether InDOS was set at the time.
 */
#include "dos_test_support.h"

namespace pcbox::test {
namespace {

class Console : public DosFixture {
protected:
    void SetUp() override {
        DosFixture::SetUp();
        machine->setFrontEnd(&keys);
        // Counts DOS's idle calls and what InDOS says during them.
        machine->hookRomVector(0x28, [this](Regs&) {
            ++idleCalls;
            if (machine->readByte(dos().inDosAddress()) != 0) ++idleInsideDos;
        });
    }
    void TearDown() override {
        // The machine holds a pointer to the member keys, so it is detached before the rest is
        // torn down.
        machine->setFrontEnd(nullptr);
        DosFixture::TearDown();
    }
    // Byte 0x200 gives the room for the line including its carriage return; DOS puts the count at
    // 0x201 and the text from 0x202. The count leaves the return out: for "PIC" it is 3, and the
    // return is at 0x205.
    std::string bufferedLine(uint8_t max = 20) {
        putBytes(0x200, std::string(1, char(max)));
        call(0x0A00, 0, 0, 0x200);
        uint8_t n = uint8_t(getBytes(0x201, 1)[0]);
        EXPECT_EQ(getBytes(uint16_t(0x202 + n), 1), "\r");
        return getBytes(0x202, n);
    }
    // The visible text of screen row `row` (0-based) of page 0.
    std::string screenRow(int row) {
        std::string s;
        for (int c = 0; c < 80; ++c) s.push_back(char(machine->readByte(FarPtr{uint16_t((row * 80 + c) * 2), 0xB800})));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    TypingFrontEnd keys;
    int idleCalls = 0;
    int idleInsideDos = 0;
};

TEST_F(Console, BufferedInputEditsAndIdlesWhileItWaits) {
    struct Case {
        std::string typed;
        uint8_t max;
        std::string line;
    };
    // A limit of 4 leaves room for three letters and the return, so D to G are dropped. Backspaces
    // on an empty line change nothing.
    for (const Case& c : {Case{"PIC\r", 20, "PIC"}, Case{"PIX\bC\r", 20, "PIC"}, Case{"WRONG\x1bRIGHT\r", 20, "RIGHT"},
                          Case{"ABCDEFG\r", 4, "ABC"}, Case{"\b\bOK\r", 20, "OK"}}) {
        keys.typeText(c.typed);
        idleCalls = idleInsideDos = 0;
        EXPECT_EQ(bufferedLine(c.max), c.line) << c.typed;
        EXPECT_GE(idleCalls, int(c.typed.size())) << "INT 28h while DOS waits";
        EXPECT_EQ(idleInsideDos, idleCalls) << "InDOS is set during a console call";
    }
}

TEST_F(Console, EchoAndEscapeShowOnTheScreen) {
    // The literal is split because \x1bCD would be read as one long hex escape.
    keys.typeText(
        "AB\x1b"
        "CD\r");
    EXPECT_EQ(bufferedLine(), "CD");
    EXPECT_EQ(screenRow(0), "AB\\");
    EXPECT_EQ(screenRow(1), "CD");
}

TEST_F(Console, CharacterInputAndExtendedKeys) {
    keys.typeText("x");
    keys.keys.push_back({0x41, 0xC1});  // F7
    EXPECT_EQ(call(0x0800).regs.al(), 'x');
    EXPECT_EQ(call(0x0700).regs.al(), 0);
    EXPECT_EQ(call(0x0700).regs.al(), 0x41) << "the scan code on the next read";
    keys.typeText("z");
    Result direct = call(0x0600, 0, 0, 0xFF);
    EXPECT_FALSE(direct.regs.zero());
    EXPECT_EQ(direct.regs.al(), 'z');
}

TEST_F(Console, StringOutputAndReadingConThroughAHandle) {
    putBytes(0x300, "Hi there$");
    call(0x0900, 0, 0, 0x300);
    EXPECT_EQ(screenRow(0), "Hi there");
    keys.typeText("PIC\r");
    int error = 0;
    // CON adds a line feed to the return, so four typed keys give five bytes.
    EXPECT_EQ(readHandle(0, 100, &error), "PIC\r\n");
    EXPECT_EQ(error, 0);
}

TEST_F(Console, CtrlCCallsInt23hAndGoesOnWhenItReturns) {
    int breaks = 0;
    machine->hookRomVector(0x23, [&](Regs&) { ++breaks; });
    keys.typeText("AB");
    keys.typeCtrl('c');
    keys.typeText("OK\r");
    EXPECT_EQ(bufferedLine(), "OK") << "the line starts over";
    EXPECT_EQ(breaks, 1);
    EXPECT_NE(screenRow(0).find("^C"), std::string::npos);
}

TEST_F(Console, CtrlCEndsAProgramByDefault) {
    pcsys::DosProgram p;
    p.name = "WAITER";
    p.main = [](pcsys::Cpu& cpu) {
        Regs r;
        r.ax = 0x0100;
        cpu.interrupt(0x21, r);
        return 0;
    };
    keys.typeCtrl('c');
    EXPECT_EQ(dos().exec(p, ""), Dos::kBreakExitCode);
    EXPECT_EQ(dos().lastTermination().type, TerminationType::CtrlC);
    // The break unwinds out of the middle of the DOS call, so the InDOS count has to be taken back
    // on that path too.
    EXPECT_EQ(machine->readByte(dos().inDosAddress()), 0);
}

TEST_F(Console, KeysUsedUpPassThrough) { EXPECT_THROW(call(0x0100), InputExhausted); }

}  // namespace
}  // namespace pcbox::test
