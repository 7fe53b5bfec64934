// The terminal front end: the PC's screen drawn in the host terminal (the
// alternate screen, raw mode) and host keys handed to the run engine; tones
// shown on a status line.  The terminal is handed back as it was on every
// way out: a normal end, SIGTERM, SIGHUP, SIGINT from outside, and a crash.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/pcservices.h"
#include "platform/host/run_engine.h"
#include "platform/host/screen.h"
#include "platform/host/terminal/terminal_graphics.h"
#include "platform/host/terminal/terminal_keys.h"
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

// What the terminal should show for a text screen: the 25 rows and 80
// columns, or on a smaller terminal the part around the cursor (the rows down
// to the cursor's; the columns in steps of half the width, so that some are
// in view right of the cursor). firstRow and firstColumn come in as the
// cursor's row and column and go out as the screen cell shown top left.
TerminalGrid textGrid(const std::vector<pcsys::TextCell>& cells, int mode, bool blink, int termColumns, int termRows,
                      int& firstRow, int& firstColumn);
// The 640 x 350 picture as upper-half-block cells (upper pixel in front,
// lower behind), scaled down to fit, nearest pixel, 4:3 kept.
TerminalGrid graphicsGrid(const std::vector<uint32_t>& pixels, int termColumns, int termRows);
// The escape sequences that turn `before` into `after` (whole redraw when the sizes differ).
std::string gridUpdate(const TerminalGrid& before, const TerminalGrid& after, bool trueColour);

// Whether to draw in 24-bit colour, from $COLORTERM and $TERM.
bool terminalHasTrueColour(const char* colourTerm, const char* term);

// The last text screen as plain lines (UTF-8, trailing blanks cut), down to
// the cursor's row or the last row with text, whichever is lower.
std::string lastScreenText(const TextScreen& screen);
// "2500 Hz, 2 ticks".
std::string toneText(const Tone& tone);

class TerminalDisplay final : public Display {
public:
    // Takes over the terminal on standard output (the alternate screen) and,
    // when standard input is that terminal too, its keys (raw mode).
    // `graphics`: how graphics modes are drawn; auto asks the terminal.
    // sixelMaxWidth x sixelMaxHeight, when not 0, bounds sixel pictures.
    explicit TerminalDisplay(Machine& machine, TerminalGraphics graphics = TerminalGraphics::Auto,
                             int sixelMaxWidth = 0, int sixelMaxHeight = 0);
    ~TerminalDisplay() override;
    TerminalDisplay(const TerminalDisplay&) = delete;
    TerminalDisplay& operator=(const TerminalDisplay&) = delete;

    bool realTime() const override { return true; }
    void service(RunEngine& engine) override;
    void sleep(int milliseconds) override;
    // Its sleep ends at the host's next key or event: it may sleep to the next tick.
    int longestSleepMs() const override { return 1000; }
    bool wakesOnHostEvents() const override { return true; }
    // When standard input is the terminal, whose keys it reads.
    bool personTypes() const override;
    void present(Machine& machine, bool force) override;
    void tonePlayed(const Tone& tone) override;
    // On the status line for a while; the bell rings.
    void notice(const std::string& text, bool bell) override;
    // Gives the terminal back, then leaves a program's last screen on it.
    void runEnded(Machine& machine, const RunEnd& end) override;
    int stopSignal() const override;

private:
    using Clock = std::chrono::steady_clock;

    void readInput(RunEngine& engine);
    void queueKeys(RunEngine& engine, const std::vector<std::string>& names);
    void redraw(Machine& machine, bool force);
    std::string statusText(int columns, int rows, bool graphics);
    void write(const std::string& bytes);
    void checkStop();
    void suspendNow();
    void restore();
    // Reads the terminal a moment for the answer to the last frame, dropping keys (the run is over).
    void awaitLastAnswer();
    void tellNotice(bool givenBack);

    Machine& machine_;
    TerminalKeyDecoder decoder_;
    Clock::time_point lastByte_{};
    Clock::time_point lastInputCheck_{};
    Clock::time_point lastFrame_{};
    bool presentSkipped_ = false;  // the last present left its frame to the next frame time
    Clock::time_point lastToneAt_{};
    std::string toneLine_;
    std::string noticeLine_;
    Clock::time_point noticeAt_{};
    std::string shownStatus_;
    bool statusRowShown_ = false;
    TerminalGrid shown_;
    uint64_t shownChangeCount_ = ~uint64_t(0);
    bool shownGraphics_ = false;
    int shownFirstRow_ = 0;
    int shownFirstColumn_ = 0;
    std::string shownCursor_;
    TerminalPictures pictures_;
    bool shownPicture_ = false;
    bool trueColour_ = false;
    bool gone_ = false;
    bool restored_ = false;
    bool cutShort_ = false;  // a picture was cut off at the end: the link is slow, no lasting picture
    std::string notice_;     // for standard error once the terminal is given back
};

}  // namespace pcbox
