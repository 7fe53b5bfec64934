// The terminal front end: the PC's screen drawn in the host terminal (the
// alternate screen, raw mode), host keys typed into the PC, and the host clock
// (about 18.2 ticks a second). The terminal is handed back as it was on every
// way out: a normal end, SIGTERM, SIGHUP, SIGINT from outside, and a crash.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/pcservices.h"
#include "platform/host/keys/key_script.h"
#include "platform/host/terminal_keys.h"
#include "platform/machine/machine.h"

namespace pcbox {

// One character cell of the host terminal as drawn.
struct TerminalCell {
    char32_t glyph = U' ';
    uint32_t foreground = 0xAAAAAA;  // 0xRRGGBB
    uint32_t background = 0;
    bool blink = false;
    bool underline = false;
    friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

struct TerminalGrid {
    int columns = 0, rows = 0;
    std::vector<TerminalCell> cells;  // row by row
};

// What the terminal should show for a text screen: the 25 rows (or, on a
// shorter terminal, those around the cursor) clipped to its width.
// firstRow is the screen row shown on the terminal's top line.
TerminalGrid textGrid(const std::vector<pcsys::TextCell>& cells, int mode, bool blink, int termColumns,
                      int termRows, int& firstRow);
// The 640 x 350 picture as upper-half-block cells (upper pixel in front,
// lower behind), scaled down to fit, nearest pixel, 4:3 kept.
TerminalGrid graphicsGrid(const std::vector<uint32_t>& pixels, int termColumns, int termRows);
// The escape sequences that turn `before` into `after` (whole redraw when the sizes differ).
std::string gridUpdate(const TerminalGrid& before, const TerminalGrid& after, bool trueColour);

// Whether to draw in 24-bit colour, from $COLORTERM and $TERM.
bool terminalHasTrueColour(const char* colourTerm, const char* term);

class TerminalFrontEnd : public FrontEnd {
public:
    // Takes over the terminal on standard input and output. The key script's
    // keys are typed first, one per tick; {dump} calls dump.
    TerminalFrontEnd(Machine& machine, std::vector<KeyStep> script, std::function<void()> dump);
    ~TerminalFrontEnd() override;
    TerminalFrontEnd(const TerminalFrontEnd&) = delete;
    TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

    void waitForInput(Machine& machine) override;
    void halt(Machine& machine) override;
    void safePoint(Machine& machine) override;

    // The signal that stopped the run (SIGTERM, SIGHUP, SIGINT), or 0.
    int stopSignal() const;

private:
    using Clock = std::chrono::steady_clock;

    // Reads keys, raises the ticks the clock owes, types a key, redraws when due.
    // Returns the ticks raised; sets typed when a key went in.
    int pump(Machine& machine, bool& typed);
    void readInput();
    void queueKeys(const std::vector<std::string>& names);
    void typeNextKey(Machine& machine, bool& typed);
    void scriptStep(Machine& machine, bool& typed);
    void redraw(Machine& machine, bool force);
    void write(const std::string& bytes);
    void checkStop();
    void suspendNow();
    void waitForHost(int milliseconds);

    Machine& machine_;
    std::vector<KeyStep> script_;
    size_t scriptNext_ = 0;
    uint64_t scriptResumeTick_ = 0;
    std::function<void()> dump_;
    TerminalKeyDecoder decoder_;
    std::vector<std::vector<uint8_t>> pendingKeys_;
    Clock::time_point lastByte_{};
    Clock::time_point lastClock_{};
    Clock::time_point lastInputCheck_{};
    Clock::time_point lastFrame_{};
    double tickFraction_ = 0;
    uint64_t ticks_ = 0;
    uint64_t lastKeyTick_ = 0;
    TerminalGrid shown_;
    uint64_t shownChangeCount_ = ~uint64_t(0);
    bool shownGraphics_ = false;
    int shownFirstRow_ = 0;
    std::string shownCursor_;
    bool trueColour_ = false;
    bool gone_ = false;
};

}  // namespace pcbox
