/*
 * Runs small programs through exec on an emulated machine and checks both what they see while
 * running and what remains once they end. Each program is a C++ callback that makes its DOS calls
 * through the Cpu it is given, so expectations can sit inside the child as well as after exec. The
 * tests compare the PSP, memory blocks, vectors, handles and exit code with the state before the
 * run. The last two tests point the host's own descriptors 0 and 1 at files and must put them back
 * before they check the results.
 */
#include "dos_test_support.h"
#include "tests/support/pc_machine.h"

namespace pcbox::test {
namespace {

using Process = DosFixture;

// The image is only filler: 100 bytes of 90h, which round up to 7 paragraphs and are easy to
// recognise in memory. The work is done by main, and extra is the memory in paragraphs the program
// gets beyond its image.
pcsys::DosProgram program(std::function<int(pcsys::Cpu&)> main, uint16_t extra = 0x20) {
    pcsys::DosProgram p;
    p.name = "TESTPROG";
    p.image = std::vector<uint8_t>(100, 0x90);
    p.extraParagraphs = extra;
    p.main = std::move(main);
    return p;
}

// Asks for FFFFh paragraphs, more than there can be, so 48h fails and leaves the size of the
// largest free block in BX. Nothing is allocated. It is the largest block and not the sum, so a
// leftover block that splits the free memory shows up as a smaller number.
uint16_t freeParagraphs(Machine& m) {
    Regs r;
    r.ax = 0x4800;
    r.bx = 0xFFFF;
    m.interrupt(0x21, r);
    return r.bx;
}

TEST_F(Process, ExecBuildsThePspAndUndoesEverythingAtTheEnd) {
    hostFile("IN.TXT", "x");
    uint16_t before = freeParagraphs(*machine);
    uint16_t parent = dos().currentPsp();
    uint16_t child = 0;
    int code =
        dos().exec(program([&](pcsys::Cpu& cpu) {
                       Regs r;
                       r.ax = 0x6200;
                       cpu.interrupt(0x21, r);
                       child = r.bx;
                       uint32_t p = uint32_t(child) << 4;
                       // The bytes CD 20, an INT 20h instruction, read as a little-endian word.
                       EXPECT_EQ(machine->peek16(p), 0x20CD);
                       EXPECT_EQ(machine->peek16(p + 0x16), parent);
                       // The word at 02h is the segment just past the program: 10h paragraphs of
                       // PSP, 7 for the 100-byte image and the 20h extra.
                       EXPECT_EQ(machine->peek16(p + 0x02), child + 0x10 + 7 + 0x20) << "just what it needs";
                       // The command tail gets a blank in front, so "/U" counts 3 characters; the
                       // carriage return after them is not counted.
                       EXPECT_EQ(machine->peek8(p + 0x80), 3);
                       EXPECT_EQ(std::string(reinterpret_cast<const char*>(machine->memory() + p + 0x81), 4), " /U\r");
                       EXPECT_EQ(machine->peek8(p + 0x50), 0xCD);
                       EXPECT_EQ(machine->peek16(p + 0x32), 20);
                       // Entry 5 of the handle table at 18h is free, as the standard handles take
                       // 0 to 4. The open below therefore expects handle 5.
                       EXPECT_EQ(machine->peek8(p + 0x18 + 5), 0xFF);
                       EXPECT_EQ(machine->peek8(p + 0x100), 0x90) << "the image at PSP+10h";
                       uint16_t env = machine->peek16(p + 0x2C);
                       std::string text(reinterpret_cast<const char*>(machine->memory() + (uint32_t(env) << 4)), 60);
                       // The explicit length 23 keeps the closing zero byte in the comparison; a
                       // plain literal would stop before it.
                       EXPECT_EQ(text.substr(0, 23), std::string("COMSPEC=C:\\COMMAND.COM\0", 23));
                       EXPECT_NE(text.find("C:\\TESTPROG.EXE"), std::string::npos);
                       // 2Fh gives the transfer area, which starts out at offset 80h of the
                       // child's own PSP, over the command tail.
                       r.ax = 0x2F00;
                       cpu.interrupt(0x21, r);
                       EXPECT_EQ(r.es, child);
                       EXPECT_EQ(r.bx, 0x80);
                       // A file left open, a block left allocated, a vector changed.
                       putBytes(0xF000, std::string("IN.TXT\0", 7));
                       r = Regs{};
                       r.ax = 0x3D00;
                       r.ds = scratchSegment;
                       r.dx = 0xF000;
                       cpu.interrupt(0x21, r);
                       EXPECT_EQ(r.ax, 5);
                       r.ax = 0x4800;
                       r.bx = 0x40;
                       cpu.interrupt(0x21, r);
                       EXPECT_FALSE(r.carry());
                       r.ax = 0x2523;
                       r.ds = 0x1234;
                       r.dx = 0x5678;
                       cpu.interrupt(0x21, r);
                       // The low byte is the exit code, 7. The call must end the child from inside
                       // main, so the lines after it are reached only if it fails to.
                       r.ax = 0x4C07;
                       cpu.interrupt(0x21, r);
                       ADD_FAILURE() << "4Ch returned";
                       return 0;
                   }),
                   "/U");
    EXPECT_EQ(code, 7);
    EXPECT_EQ(dos().lastTermination().type, TerminationType::Normal);
    EXPECT_EQ(dos().currentPsp(), parent);
    EXPECT_EQ(freeParagraphs(*machine), before) << "every block the child owned is free";
    EXPECT_NE(machine->vector(0x23), (FarPtr{0x5678, 0x1234})) << "INT 23h comes back from the PSP";
    Result r = call(0x4D00);
    // AL holds the exit code and AH the way the program ended, 0 for a normal exit.
    EXPECT_EQ(r.ax, 0x0007);
    EXPECT_EQ(call(0x4D00).ax, 0) << "given once";
    // The handle the child left open was closed: 15 files open again.
    int opened = 0;
    while (openFile("IN.TXT") >= 0) ++opened;
    // The table has 20 entries and the standard handles use five. One handle leaked by the child
    // would leave 14.
    EXPECT_EQ(opened, 15);
}

TEST_F(Process, ReturningFromMainIsAnExit) {
    EXPECT_EQ(dos().exec(program([](pcsys::Cpu&) { return 42; }), ""), 42);
    // Function 00h ends the program with code 0, so the 9 after it never becomes the result.
    EXPECT_EQ(dos().exec(program([](pcsys::Cpu& cpu) {
                             Regs r;
                             r.ax = 0x0000;
                             cpu.interrupt(0x21, r);
                             return 9;
                         }),
                         ""),
              0);
}

TEST_F(Process, KeepProcessLeavesTheBlockAndTheHooks) {
    uint16_t child = 0;
    FarPtr hook{};
    int code = dos().exec(program(
                              [&](pcsys::Cpu& cpu) {
                                  Regs r;
                                  r.ax = 0x5100;
                                  cpu.interrupt(0x21, r);
                                  child = r.bx;
                                  hook = FarPtr{0x0200, uint16_t(child + 0x10)};
                                  cpu.registerHandler(hook, "test hook", [](Regs&) {});
                                  r.ax = 0x2528;
                                  r.ds = hook.segment;
                                  r.dx = hook.offset;
                                  cpu.interrupt(0x21, r);
                                  // 31h ends the program with the code in AL and keeps DX
                                  // paragraphs. The block was 10h + 7 + 400h = 417h paragraphs and
                                  // shrinks to 18h.
                                  r.ax = 0x3100;
                                  r.dx = 0x18;
                                  cpu.interrupt(0x21, r);
                                  return 1;
                              },
                              0x400),
                          "");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dos().lastTermination().type, TerminationType::Resident);
    // Unlike INT 23h, the vector of INT 28h has no saved copy in the PSP, so the child's change
    // outlives it.
    EXPECT_EQ(machine->vector(0x28), hook);
    // The control block sits one paragraph below the memory it describes, with the owner at offset
    // 1 and the size at 3. The environment is a block of its own, checked the same way below.
    uint32_t mcb = uint32_t(child - 1) << 4;
    EXPECT_EQ(machine->peek16(mcb + 1), child) << "still owned";
    EXPECT_EQ(machine->peek16(mcb + 3), 0x18) << "cut to what it keeps";
    uint16_t env = machine->peek16((uint32_t(child) << 4) + 0x2C);
    EXPECT_EQ(machine->peek16((uint32_t(env - 1) << 4) + 1), child) << "the environment stays";
    EXPECT_EQ(dos().currentPsp(), dos().rootPsp());
}

TEST_F(Process, LauncherExceptionsPassThrough) {
    // The explicit int return type is needed because a lambda that only throws would be deduced as
    // void. The exception must leave exec with the root process current again, or the second exec
    // would start from a dead parent.
    EXPECT_THROW(dos().exec(program([](pcsys::Cpu&) -> int { throw InputExhausted(); }), ""), InputExhausted);
    EXPECT_EQ(dos().currentPsp(), dos().rootPsp());
    EXPECT_THROW(dos().exec(program([](pcsys::Cpu&) -> int { throw MachineFault("x"); }), ""), MachineFault);
}

TEST_F(Process, NotEnoughMemoryToLoad) {
    // F000h paragraphs are 960 KiB, more than the 640 KiB the memory chain covers, so the load
    // fails and main is not run.
    EXPECT_EQ(dos().exec(program([](pcsys::Cpu&) { return 0; }, 0xF000), ""), Dos::kLoadFailedNoMemory);
}

TEST_F(Process, ResidentMachineryAddresses) {
    Result r = call(0x3000);
    EXPECT_EQ(r.regs.al(), 5);
    EXPECT_EQ(r.regs.ah(), 0);
    r = call(0x3400);
    FarPtr inDos{r.regs.bx, r.regs.es};
    EXPECT_EQ(machine->readByte(inDos), 0) << "InDOS is 0 again after the call";
    // Inside a call InDOS is set: a hook of INT 28h run from a key wait sees it.
    // The DOS 2.x pattern lies in the InDOS segment and names the critical byte.
    std::vector<uint8_t> seg(machine->memory() + (uint32_t(inDos.segment) << 4),
                             machine->memory() + (uint32_t(inDos.segment) << 4) + 0x10000);
    bool found = false;
    // Looks for a compare of a byte in memory with 0 (80 3E, address, 00), then two bytes that may
    // be anything, then INT 28h (CD 28). The bound i + 9 keeps the last index inside the copied
    // segment.
    for (size_t i = 0; i + 9 <= seg.size(); ++i)
        if (seg[i] == 0x80 && seg[i + 1] == 0x3E && seg[i + 4] == 0 && seg[i + 7] == 0xCD && seg[i + 8] == 0x28) {
            uint16_t at = uint16_t(seg[i + 2] | (seg[i + 3] << 8));
            EXPECT_EQ((FarPtr{at, inDos.segment}), dos().criticalSectionAddress());
            found = true;
            break;
        }
    EXPECT_TRUE(found);
    test::PcMachine dos2(MachineConfig{DisplayAdapter::Ega, 2, 11});
    Regs v;
    v.ax = 0x3000;
    dos2.interrupt(0x21, v);
    EXPECT_EQ(v.al(), 2);
    EXPECT_EQ(v.ah(), 11);
    // 50h/51h switch the current process.
    call(0x5000, 0x1234);
    // No program was loaded at 1234h; 50h takes the number as it is. This comes last because the
    // machine is left with a made-up current process.
    EXPECT_EQ(call(0x5100).regs.bx, 0x1234);
}

TEST_F(Process, AbsoluteDiskCallsFail) {
    Regs r;
    // Gives the call a stack inside the scratch block, with a known SP: 1000h less the one word
    // left behind is 0FFEh.
    r.ss = scratchSegment;
    r.sp = 0x1000;
    machine->interrupt(0x25, r);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 0x8002);
    EXPECT_EQ(r.sp, 0x0FFE) << "the flags word stays on the stack";
}

}  // namespace
}  // namespace pcbox::test

#include <fcntl.h>
#include <unistd.h>

namespace pcbox::test {
namespace {

TEST_F(Process, HostStdioStandsForHandlesZeroAndOne) {
    hostFile("stdin.txt", "PIC\nrest");
    int in = ::open((dir / "stdin.txt").c_str(), O_RDONLY);
    int out = ::open((dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    // Empties the test's own buffered output first; otherwise it would be written to stdout.txt
    // after the switch. The descriptors are saved so that later output goes to the right place
    // again.
    std::fflush(stdout);
    int savedIn = ::dup(0), savedOut = ::dup(1);
    ::dup2(in, 0);
    ::dup2(out, 1);
    dos().setHostStdio(true, true, true);
    std::string line, rest;
    uint16_t info = 0;
    int code = dos().exec(program([&](pcsys::Cpu& cpu) {
                              // The first byte of a 0Ah buffer is its capacity, here 20. DOS puts
                              // the count in the second byte, and the text starts at the third.
                              putBytes(0x200, std::string(1, char(20)));
                              Regs r;
                              r.ax = 0x0A00;
                              r.ds = scratchSegment;
                              r.dx = 0x200;
                              cpu.interrupt(0x21, r);
                              line = getBytes(0x202, uint8_t(getBytes(0x201, 1)[0]));
                              // The line input has taken "PIC" and its line feed, so a read
                              // through handle 0 goes on with what follows.
                              rest = readHandle(0, 100);
                              writeHandle(1, "OUT\r\n");
                              // Bit 7 of the device information is set for a device and clear for
                              // a file.
                              info = call(0x4400, 1).regs.dx;
                              return 0;
                          }),
                          "");
    ::dup2(savedIn, 0);
    ::dup2(savedOut, 1);
    ::close(savedIn);
    ::close(savedOut);
    ::close(in);
    ::close(out);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(line, "PIC");
    EXPECT_EQ(rest, "rest");
    EXPECT_EQ(info & 0x80, 0) << "redirected: a file, not a device";
    EXPECT_EQ(hostRead("stdout.txt"), "PIC\rOUT\r\n") << "0Ah echoes what it reads, as DOS does";
}

// What a program writes through handle 1 reaches the host as the text the
// screen shows, in UTF-8 with LF line ends, and is shown on the screen too.
TEST_F(Process, HostStdoutIsUtf8WithLineFeeds) {
    int out = ::open((dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    std::fflush(stdout);
    int savedOut = ::dup(1);
    ::dup2(out, 1);
    dos().setHostStdio(false, true);
    int code = dos().exec(program([&](pcsys::Cpu&) {
                              // The first write ends in CR and the second begins with LF, so the
                              // pair can be joined only if the CR is remembered between calls.
                              writeHandle(1, "\x90\x9C\r\nA\tB\x07\x01\r");  // É£, a tab, a bell, ☺
                              writeHandle(1, "\nover\rC\r");                 // CR LF split, a lone CR
                              return 0;
                          }),
                          "");
    // Must come while descriptor 1 still leads to the file, so that output still held back does
    // not go to the restored stdout.
    dos().flushHostStdout();
    ::dup2(savedOut, 1);
    ::close(savedOut);
    ::close(out);
    EXPECT_EQ(code, 0);
    // 90h, 9Ch and 01h become Unicode characters, while the tab, the bell and a CR with no LF
    // after it pass unchanged.
    EXPECT_EQ(hostRead("stdout.txt"), "\u00C9\u00A3\nA\tB\a\u263A\nover\rC\r");
    std::string screen;
    // Text memory holds two bytes a cell, the character first, so the step of 2 skips the
    // attributes. The characters stay in the code page here, not UTF-8.
    for (uint32_t cell = 0; cell < 80 * 25; ++cell) screen += char(machine->peek8(0xB8000 + 2 * cell));
    EXPECT_NE(screen.find("\x90\x9C"), std::string::npos) << "the screen shows it too";
}

}  // namespace
}  // namespace pcbox::test
