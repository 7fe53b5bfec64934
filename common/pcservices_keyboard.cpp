// Keys: DOS function 08h where DOS's own break handling is wanted, the BIOS
// (INT 16h) where the break key only sets a flag; pcxprint's line editor.
#include "common/pcservices.h"
#include "common/pcservices_internal.h"

#include <algorithm>

namespace pcsys {

using namespace detail;

namespace {
constexpr uint8_t kCtrlA = 0x01, kCtrlC = 0x03, kCtrlD = 0x04, kCtrlF = 0x06;
constexpr uint8_t kBackspace = 0x08, kEnter = 0x0D, kCtrlS = 0x13, kEsc = 0x1B;
constexpr size_t kLineLimit = 126;
}  // namespace

int PcServices::readKeyCode() {
    if (pendingScanCode_ >= 0) {
        int code = pendingScanCode_;
        pendingScanCode_ = -1;
        return code;
    }
    if (breakHandling_ == BreakHandling::System) {
        Regs r = regsAx(0x0800);  // DOS keeps the scan code of an extended key for the next call
        cpu_.interrupt(0x21, r);
        return r.al();
    }
    Regs r = regsAx(0x0000);
    cpu_.interrupt(0x16, r);
    if (r.al() == kCtrlC) hookState_->breakFlag = true;
    // Ctrl-Break leaves 0000h in the buffer; 0 and 0 it is, and the flag ends the program.
    if (r.al() == 0 || r.al() == 0xE0) {
        if (r.al() == 0 || r.ah() != 0) {
            pendingScanCode_ = r.ah();
            return 0;
        }
    }
    return r.al();
}

int PcServices::readKey() {
    int code = readKeyCode();
    checkBreak();
    return code;
}

bool PcServices::keyWaiting() {
    if (pendingScanCode_ >= 0) return true;
    Regs r = regsAx(0x0100);
    cpu_.interrupt(0x16, r);
    return !r.zero();
}

KeyPress PcServices::readKeyFull() {
    if (pendingScanCode_ >= 0) {
        // The rest of an extended key that readKey has begun.
        KeyPress key{0, uint8_t(pendingScanCode_)};
        pendingScanCode_ = -1;
        return key;
    }
    Regs r = regsAx(0x0000);
    cpu_.interrupt(0x16, r);
    KeyPress key{r.al(), r.ah()};
    if (key.character == 0xE0 && key.scanCode != 0) key.character = 0;
    if (breakHandling_ == BreakHandling::Flag) {
        if (key.character == kCtrlC) hookState_->breakFlag = true;
        checkBreak();
    }
    return key;
}

void PcServices::flushKeys() {
    // Head = tail empties the BIOS buffer without a poll (a poll that finds
    // nothing is a wait for input).
    pendingScanCode_ = -1;
    bool wasEnabled = cpu_.interruptsEnabled();
    cpu_.disableInterrupts();
    cpu_.writeWord(bda::at(bda::kKeyBufferHead), cpu_.readWord(bda::at(bda::kKeyBufferTail)));
    if (wasEnabled) cpu_.enableInterrupts();
}

std::string PcServices::readLine(bool echo) {
    std::string line;
    auto show = [&](std::string_view text) {
        if (echo) crtWrite(text);
    };
    auto rubOut = [&] {
        line.pop_back();
        if (!echo) return;
        // Backspace goes no further left than column 1: a character on the row
        // above (the line wrapped) is blanked where it stands.
        const TextPosition at = crtGetCursor();
        if (at.column > 1 || at.row <= 1) {
            show("\b \b");
            return;
        }
        const int columns = std::max(1, int(getVideoMode().columns));
        crtSetCursor(columns, at.row - 1);
        show(" ");
        crtSetCursor(columns, at.row - 1);
    };
    for (;;) {
        int code = readKey();
        if (code == 0) {
            readKey();  // an extended key: its scan code is no character of the line
            continue;
        }
        uint8_t ch = uint8_t(code);
        if (ch == kEnter) break;
        if (ch == kBackspace || ch == kCtrlS) {
            if (!line.empty()) rubOut();
        } else if (ch == kEsc || ch == kCtrlA) {
            while (!line.empty()) rubOut();
        } else if (ch == kCtrlD || ch == kCtrlF) {
            if (line.size() < previousLine_.size() && line.size() < kLineLimit) {
                line.push_back(previousLine_[line.size()]);
                show(std::string_view(&line.back(), 1));
            }
        } else if (ch >= 0x20 && line.size() < kLineLimit) {
            line.push_back(char(ch));
            show(std::string_view(&line.back(), 1));
        }
    }
    previousLine_ = line;
    show("\r\n");
    return line;
}

}  // namespace pcsys
