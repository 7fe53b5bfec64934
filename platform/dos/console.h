// DOS's character I/O: functions 01h-0Ch and the CON device. Keys come from
// INT 16h; while DOS waits for one it issues INT 28h, so that a resident
// program's idle hook runs. Output goes to INT 29h, which writes through
// INT 10h. Ctrl-C and Ctrl-Break are checked here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/cpu.h"

namespace pcbox {

class Dos;
class Machine;
struct OpenFile;

class Console {
public:
    explicit Console(Dos& dos);

    // INT 21h functions 01h to 0Ch.
    void function(pcsys::Regs& r);

    // The CON device as a handle reads and writes it.
    int read(OpenFile& f, uint8_t* data, uint16_t count, uint16_t& done);
    void write(OpenFile& f, const uint8_t* data, uint16_t count);
    bool inputReady();

    // Plain output to the screen through INT 29h (prompts, echo).
    void writeText(std::string_view text);
    void putChar(uint8_t c);

    // A Ctrl-C key waiting or a Ctrl-Break noted: takes it and runs DOS's
    // break (which may end the program). True when a break ran.
    bool checkBreak();
    // DOS's INT 1Bh: the BIOS saw Ctrl-Break. A program that hooks INT 1Bh
    // without passing it on keeps the break from DOS.
    void noteBreak() { breakNoted_ = true; }
    // Throws away waiting keys.
    void flushInput();

private:
    // The functions, one each (function() has their table).
    void readCharacter(pcsys::Regs& r);  // 01h, 07h, 08h
    void displayCharacter(pcsys::Regs& r);
    void auxiliaryInput(pcsys::Regs& r);
    void auxiliaryOutput(pcsys::Regs& r);
    void printCharacter(pcsys::Regs& r);
    void directConsole(pcsys::Regs& r);
    void displayString(pcsys::Regs& r);
    void bufferedInputCall(pcsys::Regs& r);
    void inputStatus(pcsys::Regs& r);
    void flushThenCall(pcsys::Regs& r);

    // One key from the keyboard, DOS's idle loop around the wait. Extended
    // keys give 0 and leave the scan code for the next read. -1 when a break
    // ran and the handler let the call go on (the caller starts over).
    int readKey(bool breakChecking);
    bool keyWaiting();
    bool breakPending();
    void bufferedInput(pcsys::FarPtr buffer);
    // Edits one line from the keyboard into `line` (at most `max` - 1
    // characters); false when a break restarted it.
    bool editLine(std::string& line, size_t max);
    // Standard input and output as DOS's character functions use them: the
    // keyboard and screen, or whatever handles 0 and 1 lead to.
    bool stdinIsKeyboard();
    bool stdoutIsScreen();
    int readStdinByte();
    void writeStdout(std::string_view text);
    int cursorColumn();

    Dos& dos_;
    Machine& m_;
    int pendingScan_ = -1;
    bool breakNoted_ = false;
    std::string line_;  // what is left of the last line read from CON
    // The last line typed at the line editor: F1 and F3 copy from it, Up brings it back whole.
    std::string template_;
    size_t linePos_ = 0;
};

}  // namespace pcbox
