/*
 * Makes DOS calls for the tests by loading registers, raising INT 21h on the fixture's machine and
 * copying data to and from emulated memory. SetUp has to allocate the scratch block first, because
 * the helpers address memory through scratchSegment. Names go to offset F000h, file data to 0 and
 * search results to 80h, so a later call can overwrite what an earlier one left. Typed keys wait
 * in a queue, and one is handed over each time the machine waits for input.
 */
#include "dos_test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/machine/keyboard_controller.h"
#include "tests/support/pc_machine.h"

namespace pcbox::test {

void TypingFrontEnd::waitForInput(Machine& m) {
    ++waits;
    // With no keys left the program would wait for ever, so the exception ends the run. That last
    // wait is counted too.
    if (keys.empty()) throw InputExhausted();
    for (uint8_t code : keys.front()) m.keyboard().enqueue(code);
    keys.pop_front();
    m.tick();
}

namespace {
// Keys in a letter row have consecutive scan codes, so 'e', third in its row, is 10h + 2 = 12h.
// Only lower-case letters are found, and 0 means the character has no entry.
uint8_t scanOf(char c) {
    static const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const uint8_t starts[] = {0x10, 0x1E, 0x2C};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (rows[r][i] == c) return uint8_t(starts[r] + i);
    if (c >= '1' && c <= '9') return uint8_t(0x02 + (c - '1'));
    if (c == '0') return 0x0B;
    if (c == '.') return 0x34;
    if (c == ' ') return 0x39;
    if (c == '\r') return 0x1C;
    if (c == '\x1b') return 0x01;
    if (c == '\b') return 0x0E;
    if (c == '\t') return 0x0F;
    return 0;
}
}  // namespace

void TypingFrontEnd::typeText(const std::string& text) {
    for (char c : text) {
        bool upper = c >= 'A' && c <= 'Z';
        uint8_t s = scanOf(upper ? char(c - 'A' + 'a') : c);
        // A release is the scan code with bit 7 set, and a capital is wrapped in left Shift: 'A'
        // gives 2A 1E 9E AA.
        if (upper) keys.push_back({0x2A, s, uint8_t(s | 0x80), 0xAA});
        else keys.push_back({s, uint8_t(s | 0x80)});
    }
}

// Takes a lower-case letter, as scanOf knows no capitals: 'c' gives 1D 2E AE 9D, with Ctrl held
// around the key.
void TypingFrontEnd::typeCtrl(char letter) {
    uint8_t s = scanOf(letter);
    keys.push_back({0x1D, s, uint8_t(s | 0x80), 0x9D});
}

void DosFixture::SetUp() {
    machine = std::make_unique<test::PcMachine>();
    std::string error;
    ASSERT_TRUE(dos().mapDrive('C', dir, error)) << error;
    dos().setCurrentDrive(2);
    Result r = call(0x4800, 0x1000);  // 64 KiB to pass names and data in
    ASSERT_FALSE(r.carry);
    scratchSegment = r.ax;
    call(0x1A00, 0, 0, 0x0080);  // the transfer area in the scratch block
}

// Destroys the machine while the folder behind drive C: still exists, since scratchDir lives as
// long as the fixture.
void DosFixture::TearDown() { machine.reset(); }

// The registers are passed by value, so the caller's set is unchanged and can be adjusted for the
// next call; results are only in the Result.
Result DosFixture::call(Regs r) {
    machine->interrupt(0x21, r);
    return Result{r.carry(), r.ax, r};
}

Result DosFixture::call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    // Both segments point at the scratch block, so a buffer or name is given by its offset alone.
    r.ds = scratchSegment;
    r.es = scratchSegment;
    return call(r);
}

Result DosFixture::callWithName(uint16_t ax, const std::string& name, uint16_t cx) {
    putBytes(0xF000, name + std::string(1, '\0'));
    return call(ax, 0, cx, 0xF000);
}

void DosFixture::putBytes(uint16_t offset, const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        machine->writeByte(FarPtr{uint16_t(offset + i), scratchSegment}, uint8_t(bytes[i]));
}

std::string DosFixture::getBytes(uint16_t offset, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(char(machine->readByte(FarPtr{uint16_t(offset + i), scratchSegment})));
    return s;
}

std::vector<std::string> DosFixture::searchNames(const std::string& pattern, uint16_t attributes, size_t most,
                                                 uint16_t* ended) {
    std::vector<std::string> names;
    Result r = callWithName(0x4E00, pattern, attributes);
    while (!r.carry && names.size() < most) {
        // The name field lies 1Eh into the transfer area and has 13 bytes: 8, a dot, 3 and a zero.
        // c_str() drops what follows the zero.
        names.push_back(getBytes(0x80 + 0x1E, 13).c_str());
        r = call(0x4F00);
    }
    // Stays 0 if the search stopped at the limit with another match already found.
    if (ended) *ended = r.carry ? r.ax : 0;
    return names;
}

void DosFixture::hostFile(const std::string& name, const std::string& contents) {
    std::filesystem::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << contents;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string DosFixture::hostRead(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int DosFixture::createFile(const std::string& name) {
    Result r = callWithName(0x3C00, name, 0);
    return r.carry ? -int(r.ax) : r.ax;
}

int DosFixture::openFile(const std::string& name, uint8_t mode) {
    Result r = callWithName(uint16_t(0x3D00 | mode), name);
    return r.carry ? -int(r.ax) : r.ax;
}

// The count is a 16-bit register, so data must stay below 64 KiB. More than 128 bytes also runs
// over the transfer area at 80h.
int DosFixture::writeHandle(int handle, const std::string& data) {
    putBytes(0x0000, data);
    Result r = call(0x4000, uint16_t(handle), uint16_t(data.size()), 0x0000);
    return r.carry ? -int(r.ax) : r.ax;
}

std::string DosFixture::readHandle(int handle, uint16_t count, int* error) {
    Result r = call(0x3F00, uint16_t(handle), count, 0x0000);
    if (error) *error = r.carry ? r.ax : 0;
    if (r.carry) return "";
    // AX is the number of bytes read, which may be less than count; at the end of a file it is 0
    // and the string is empty.
    return getBytes(0x0000, r.ax);
}

int DosFixture::closeHandle(int handle) {
    Result r = call(0x3E00, uint16_t(handle));
    return r.carry ? -int(r.ax) : 0;
}

}  // namespace pcbox::test
