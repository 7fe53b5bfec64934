// A fresh machine with drive C: on a temporary folder, and small helpers to
// call DOS the way a program does: registers and memory.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/machine/machine.h"
#include "tests/support/pc_machine.h"
#include "tests/support/scratch_directory.h"

namespace pcbox::test {

struct Result {
    bool carry = false;
    uint16_t ax = 0;
    Regs regs;
};

// Types scan codes one key per wait, as a person would.
class TypingFrontEnd : public FrontEnd {
public:
    // Each key is a list of scan codes (make and break of the key and its modifiers).
    std::deque<std::vector<uint8_t>> keys;
    int waits = 0;
    void waitForInput(Machine& m) override;
    void halt(Machine& m) override { m.tick(); }
    void typeText(const std::string& text);  // letters, digits, blank, Enter as '\r', Esc as '\x1b', BS as '\b'
    void typeCtrl(char letter);
};

class DosFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Dos& dos() { return machine->dos(); }
    Result call(Regs r);
    Result call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);
    // A name in the scratch block, then the call with DS:DX at it.
    Result callWithName(uint16_t ax, const std::string& name, uint16_t cx = 0);
    void putBytes(uint16_t offset, const std::string& bytes);
    std::string getBytes(uint16_t offset, size_t n);
    FarPtr scratch(uint16_t offset) const { return FarPtr{offset, scratchSegment}; }
    // The names a search (4Eh, then 4Fh until it fails) gives, at most `most`
    // of them; `ended` gets the error that ended it.
    std::vector<std::string> searchNames(const std::string& pattern, uint16_t attributes, size_t most = SIZE_MAX,
                                         uint16_t* ended = nullptr);
    // Writes a host file.
    void hostFile(const std::string& name, const std::string& contents);
    std::string hostRead(const std::string& name);
    // Handle helpers; -error on failure.
    int createFile(const std::string& name);
    int openFile(const std::string& name, uint8_t mode = 0);
    int writeHandle(int handle, const std::string& data);
    std::string readHandle(int handle, uint16_t count, int* error = nullptr);
    int closeHandle(int handle);

    test::ScratchDirectory scratchDir{"dos-test"};
    std::filesystem::path dir = scratchDir.path();
    std::unique_ptr<test::PcMachine> machine;
    uint16_t scratchSegment = 0;
};

}  // namespace pcbox::test
