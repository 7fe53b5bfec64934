#include "platform/host/terminal/terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "common/ega_palette.h"
#include "platform/host/session.h"
#include "platform/host/screen.h"
#include "platform/host/terminal/terminal_graphics.h"
#include "platform/machine/keyboard_controller.h"
#include "platform/machine/pit.h"
#include "platform/text/cp437.h"
#include "platform/video/video.h"

namespace pcbox {

// 24-bit colour shows the EGA's own colours (the thumbnails need them). Nearly
// every terminal takes it, and tmux and screen translate it, so it is the
// default; only terminals known to have just 8 or 16 colours get those.
bool terminalHasTrueColour(const char* colourTerm, const char* term) {
    if (colourTerm && (std::strcmp(colourTerm, "truecolor") == 0 || std::strcmp(colourTerm, "24bit") == 0)) return true;
    if (!term || !*term) return false;
    std::string_view t(term);
    for (std::string_view limited : {"linux", "dumb", "vt100", "vt102", "vt220", "ansi", "cons25"})
        if (t == limited) return false;
    return t.find("8color") == std::string_view::npos && t.find("16color") == std::string_view::npos;
}

namespace {

// ---- Handing the terminal back, also from signal handlers.

// Bracketed paste on (?2004h): a paste comes marked, so that it is typed as one.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[?2004h\x1b[0m\x1b[2J";
// Colours reset, autowrap on, cursor shown, main screen.
constexpr char kLeave[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?2004l\x1b[?1049l";

struct HeldTerminal {
    int inFd = 0;
    int outFd = 1;
    bool keys = false;  // standard input is the terminal too, in raw mode
    termios saved{};
    termios raw{};
};
HeldTerminal gHeld;
volatile sig_atomic_t gActive = 0;
volatile sig_atomic_t gStopSignal = 0;
volatile sig_atomic_t gResized = 0;

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
struct sigaction gPreviousStop[std::size(kStopSignals)];
struct sigaction gPreviousCrash[std::size(kCrashSignals)];
struct sigaction gPreviousWinch;
struct sigaction gPreviousSuspend;

// A signal that lands between the engine's last look and its sleep would
// otherwise wait out the whole sleep (a minute when the PC is idle): each
// handler also writes a byte here, and every sleep polls the read end.
int gWake[2] = {-1, -1};

void wakeSleeper() {
    int saved = errno;
    if (gWake[1] >= 0) {
        ssize_t ignored = ::write(gWake[1], "", 1);
        (void)ignored;
    }
    errno = saved;
}

void drainWake() {
    char buffer[64];
    while (gWake[0] >= 0 && ::read(gWake[0], buffer, sizeof buffer) > 0) {}
}

void closeWake() {
    for (int& fd : gWake) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

// Only async-signal-safe calls: write and tcsetattr.
void giveBackTerminal() {
    if (!gActive) return;
    gActive = 0;
    endPictureInFlight(gHeld.outFd);
    ssize_t ignored = ::write(gHeld.outFd, kLeave, sizeof kLeave - 1);
    (void)ignored;
    if (gHeld.keys) tcsetattr(gHeld.inFd, TCSANOW, &gHeld.saved);
}

void onStopSignal(int sig) {
    if (gStopSignal) {
        // Asked twice: the run did not stop in time, so leave now.
        giveBackTerminal();
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    gStopSignal = sig;
    wakeSleeper();
}

void onCrashSignal(int sig) {
    giveBackTerminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void onResize(int) {
    gResized = 1;
    wakeSleeper();
}

volatile sig_atomic_t gSuspendAsked = 0;

// Ctrl-Z from the shell's job control (or kill -TSTP): the front end stops at
// its next safe moment, after handing the terminal back (suspendNow).
void onSuspend(int) {
    gSuspendAsked = 1;
    wakeSleeper();
}

void catchSuspend() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onSuspend;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &sa, nullptr);
}

void giveBackAtExit() { giveBackTerminal(); }

// Raw keys for the PC, but for the terminal's suspend character (Ctrl-Z unless
// stty says otherwise): the kernel still turns it into SIGTSTP for job control.
// Ctrl-C and Ctrl-\ are the PC's keys.
termios rawModeOf(const termios& cooked) {
    termios raw = cooked;
    raw.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INPCK | ISTRIP | IXON | INLCR | IGNCR);
    raw.c_oflag &= ~tcflag_t(OPOST);
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~tcflag_t(ECHO | ICANON | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// ---- Colours.

// The 16 text colours as the start-up palette shows them (also the ANSI set).
constexpr std::array<uint32_t, 16> kPcColours = [] {
    std::array<uint32_t, 16> out{};
    for (size_t i = 0; i < 16; ++i) out[i] = pcsys::paletteRegisterRgb(pcsys::kDefaultPaletteRegisters[i]);
    return out;
}();

// The nearest of the 16 ANSI colours, as an SGR colour index 0..15 (ANSI order).
int nearestAnsi(uint32_t rgb) {
    static constexpr int kPcToAnsi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < 16; ++i) {
        long dr = long((rgb >> 16) & 0xFF) - long((kPcColours[i] >> 16) & 0xFF);
        long dg = long((rgb >> 8) & 0xFF) - long((kPcColours[i] >> 8) & 0xFF);
        long db = long(rgb & 0xFF) - long(kPcColours[i] & 0xFF);
        long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return kPcToAnsi[best];
}

void appendNumber(std::string& out, unsigned v) { out += std::to_string(v); }

void appendColour(std::string& out, bool foreground, uint32_t rgb, bool trueColour) {
    if (trueColour) {
        out += foreground ? "38;2;" : "48;2;";
        appendNumber(out, (rgb >> 16) & 0xFF);
        out.push_back(';');
        appendNumber(out, (rgb >> 8) & 0xFF);
        out.push_back(';');
        appendNumber(out, rgb & 0xFF);
    } else {
        int a = nearestAnsi(rgb);
        appendNumber(out, unsigned((foreground ? 30 : 40) + (a & 7) + (a >= 8 ? 60 : 0)));
    }
}

TerminalCell cellOfText(pcsys::TextCell cell, int mode, bool blink) {
    TerminalCell t;
    t.glyph = cp437ToUnicode(cell.character);
    uint8_t a = cell.attribute;
    if (mode == 7) {
        // Monochrome: the few attributes the MDA knows.
        uint8_t low = a & 0x77;
        t.foreground = (a & 0x08) ? 0xFFFFFF : 0xAAAAAA;
        t.background = 0;
        if (low == 0x70) {
            t.foreground = 0;
            t.background = 0xAAAAAA;
        } else if (low == 0x00) {
            t.foreground = 0;
        }
        t.underline = (a & 0x07) == 0x01;
        t.blink = blink && (a & 0x80);
        if (!blink && (a & 0x80) && low != 0x70) t.background = 0;
        return t;
    }
    t.foreground = kPcColours[a & 0x0F];
    if (blink) {
        t.background = kPcColours[(a >> 4) & 0x07];
        t.blink = (a & 0x80) != 0;
    } else {
        t.background = kPcColours[(a >> 4) & 0x0F];
    }
    return t;
}

}  // namespace

TerminalGrid textGrid(const std::vector<pcsys::TextCell>& cells, int mode, bool blink, int termColumns, int termRows,
                      int& firstRow, int& firstColumn) {
    TerminalGrid grid;
    grid.columns = std::clamp(termColumns, 1, pcsys::kTextColumns);
    grid.rows = std::clamp(termRows, 1, pcsys::kTextRows);
    int cursorRow = std::clamp(firstRow, 0, pcsys::kTextRows - 1);
    int cursorColumn = std::clamp(firstColumn, 0, pcsys::kTextColumns - 1);
    // Rows: the least move that shows the cursor's row (a prompt at the bottom shows the bottom).
    firstRow = std::clamp(cursorRow - grid.rows + 1, 0, pcsys::kTextRows - grid.rows);
    // Columns: steps of half the width, so that typing on moves the view seldom, and a few
    // columns right of the cursor are always in view.
    int step = std::max(1, grid.columns / 2);
    int ahead = std::min(8, grid.columns / 4);
    firstColumn = 0;
    while (cursorColumn >= firstColumn + grid.columns - ahead && firstColumn + grid.columns < pcsys::kTextColumns)
        firstColumn += step;
    firstColumn = std::min(firstColumn, pcsys::kTextColumns - grid.columns);
    grid.cells.resize(size_t(grid.columns) * grid.rows);
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.columns; ++c) {
            size_t from = size_t(r + firstRow) * pcsys::kTextColumns + c + firstColumn;
            pcsys::TextCell cell = from < cells.size() ? cells[from] : pcsys::TextCell{};
            grid.cells[size_t(r) * grid.columns + c] = cellOfText(cell, mode, blink);
        }
    return grid;
}

TerminalGrid graphicsGrid(const std::vector<uint32_t>& pixels, int termColumns, int termRows) {
    TerminalGrid grid;
    // Half blocks make roughly square pixels; the EGA picture is seen at 4:3.
    int maxColumns = std::clamp(termColumns, 1, kScreenWidth);
    int maxPixelRows = std::clamp(termRows * 2, 2, kScreenHeight);
    int width = maxColumns;
    int height = width * 3 / 4;
    if (height > maxPixelRows) {
        height = maxPixelRows;
        width = std::max(1, std::min(maxColumns, height * 4 / 3));
    }
    height = std::max(2, height & ~1);
    grid.columns = width;
    grid.rows = height / 2;
    grid.cells.resize(size_t(grid.columns) * grid.rows);
    auto sample = [&](int x, int y) -> uint32_t {
        int sx = std::min(kScreenWidth - 1, x * kScreenWidth / width);
        int sy = std::min(kScreenHeight - 1, y * kScreenHeight / height);
        size_t i = size_t(sy) * kScreenWidth + sx;
        return i < pixels.size() ? pixels[i] : 0;
    };
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.columns; ++c) {
            TerminalCell& t = grid.cells[size_t(r) * grid.columns + c];
            t.glyph = U'\u2580';
            t.foreground = sample(c, r * 2);
            t.background = sample(c, r * 2 + 1);
        }
    return grid;
}

std::string gridUpdate(const TerminalGrid& before, const TerminalGrid& after, bool trueColour) {
    std::string out;
    bool whole =
        before.columns != after.columns || before.rows != after.rows || before.cells.size() != after.cells.size();
    if (whole) out += "\x1b[0m\x1b[2J";
    bool haveStyle = false;
    TerminalCell style;
    // One sequence for each change, each at most 5 parameters: some terminals
    // (mlterm) keep only the first 10 of a sequence.
    auto draw = [&](const TerminalCell& cell) {
        bool reset = !haveStyle || (style.blink && !cell.blink) || (style.underline && !cell.underline);
        if (reset) out += "\x1b[0m";
        for (bool foreground : {true, false}) {
            uint32_t colour = foreground ? cell.foreground : cell.background;
            if (!reset && colour == (foreground ? style.foreground : style.background)) continue;
            out += "\x1b[";
            appendColour(out, foreground, colour, trueColour);
            out.push_back('m');
        }
        if (cell.blink && (reset || !style.blink)) out += "\x1b[5m";
        if (cell.underline && (reset || !style.underline)) out += "\x1b[4m";
        style = cell;
        haveStyle = true;
        appendUtf8(out, cell.glyph);
    };
    // A short run of unchanged cells is cheaper to draw again than to jump over.
    constexpr int kMaxGap = 4;
    int cursorRow = -1, cursorColumn = -1;  // where the host cursor is, if known
    for (int r = 0; r < after.rows; ++r)
        for (int c = 0; c < after.columns; ++c) {
            size_t i = size_t(r) * after.columns + c;
            const TerminalCell& cell = after.cells[i];
            if (!whole && before.cells[i] == cell) continue;
            if (r == cursorRow && c > cursorColumn && c - cursorColumn <= kMaxGap) {
                for (int g = cursorColumn; g < c; ++g) draw(after.cells[size_t(r) * after.columns + g]);
            } else if (r != cursorRow || c != cursorColumn) {
                out += "\x1b[";
                appendNumber(out, unsigned(r + 1));
                out.push_back(';');
                appendNumber(out, unsigned(c + 1));
                out.push_back('H');
            }
            draw(cell);
            cursorRow = r;
            cursorColumn = c + 1;
        }
    return out;
}

// ---- The display.

namespace {

constexpr auto kFrameEvery = std::chrono::milliseconds(33);
constexpr auto kInputEvery = std::chrono::milliseconds(5);
constexpr auto kLoneEscAfter = std::chrono::milliseconds(40);
constexpr auto kToneShownFor = std::chrono::seconds(3);

// Characters, not bytes, of UTF-8 text.
size_t textWidth(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text) n += !isUtf8Continuation(c);
    return n;
}

// The text cut to at most width characters.
std::string cutToWidth(std::string text, size_t width) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (!isUtf8Continuation(static_cast<unsigned char>(text[i])) && n++ == width) {
            text.resize(i);
            break;
        }
    return text;
}

std::string trimmedRight(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

std::string lastScreenText(const TextScreen& screen) {
    std::string out;
    int lastRow = std::clamp(screen.cursorRow, 0, pcsys::kTextRows - 1);
    // Rows below the cursor that still hold text count too (a program that moved the cursor up to end).
    for (int r = pcsys::kTextRows - 1; r > lastRow; --r) {
        bool blank = true;
        for (int c = 0; c < pcsys::kTextColumns && blank; ++c) {
            uint8_t ch = screen.cells[size_t(r) * pcsys::kTextColumns + c].character;
            blank = ch == ' ' || ch == 0;
        }
        if (!blank) {
            lastRow = r;
            break;
        }
    }
    for (int r = 0; r <= lastRow; ++r) {
        std::string line;
        for (int c = 0; c < pcsys::kTextColumns; ++c) {
            uint8_t ch = screen.cells[size_t(r) * pcsys::kTextColumns + c].character;
            line += cp437ToUtf8(ch == 0 ? uint8_t(' ') : ch);
        }
        out += trimmedRight(line);
        out.push_back('\n');
    }
    return out;
}

std::string toneText(const Tone& tone) {
    return std::to_string(tone.frequency) + " Hz, " + std::to_string(tone.ticks) +
           (tone.ticks == 1 ? " tick" : " ticks");
}

// How long answers to the picture questions are waited for; meanwhile
// everything runs, graphics as blocks. Long enough for a slow ssh link.
constexpr auto kAnswersWithin = std::chrono::seconds(3);

TerminalDisplay::TerminalDisplay(Machine& machine, TerminalGraphics graphics, int sixelMaxWidth, int sixelMaxHeight)
    : machine_(machine), pictures_(graphics, terminalPlace()) {
    pictures_.setSixelLimit(sixelMaxWidth, sixelMaxHeight);
    gHeld.inFd = 0;
    gHeld.outFd = 1;
    gHeld.keys = isatty(gHeld.inFd) && tcgetattr(gHeld.inFd, &gHeld.saved) == 0;
    if (!isatty(gHeld.outFd)) throw SessionError("the terminal display needs standard output to be a terminal");
    trueColour_ = terminalHasTrueColour(std::getenv("COLORTERM"), std::getenv("TERM"));

    gStopSignal = 0;
    gResized = 0;
    closeWake();
    if (pipe2(gWake, O_NONBLOCK | O_CLOEXEC) != 0) gWake[0] = gWake[1] = -1;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onStopSignal;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &sa, &gPreviousStop[i]);
    sa.sa_handler = onCrashSignal;
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (size_t i = 0; i < std::size(kCrashSignals); ++i) sigaction(kCrashSignals[i], &sa, &gPreviousCrash[i]);
    sa.sa_handler = onResize;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &gPreviousWinch);
    sigaction(SIGTSTP, nullptr, &gPreviousSuspend);
    gSuspendAsked = 0;
    catchSuspend();
    static bool atExitRegistered = false;
    if (!atExitRegistered) {
        std::atexit(giveBackAtExit);
        atExitRegistered = true;
    }

    gHeld.raw = rawModeOf(gHeld.saved);
    if (gHeld.keys) tcsetattr(gHeld.inFd, TCSANOW, &gHeld.raw);
    gActive = 1;
    write(kEnter);
    Clock::time_point now = Clock::now();
    // Only a terminal whose keys are read can answer. Even blocks ask the
    // device attributes: their answers pace the frames.
    if (gHeld.keys) {
        write(pictures_.query());
        pictures_.expectAnswers(now + kAnswersWithin);
    }
    lastInputCheck_ = lastByte_ = now;
    lastFrame_ = now - std::chrono::seconds(1);
    redraw(machine_, true);
}

TerminalDisplay::~TerminalDisplay() { restore(); }

void TerminalDisplay::awaitLastAnswer() {
    // Long enough for a terminal nearby; a slow link's is not waited for.
    auto until = Clock::now() + std::chrono::milliseconds(300);
    while (gHeld.keys && pictures_.owed(Clock::now()) && Clock::now() < until) {
        pollfd p{gHeld.inFd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char buffer[1024];
        ssize_t n = ::read(gHeld.inFd, buffer, sizeof buffer);
        if (n <= 0) break;
        std::string keys;
        pictures_.input(std::string_view(buffer, size_t(n)), keys, Clock::now());
    }
}

void TerminalDisplay::tellNotice(bool givenBack) {
    if (notice_.empty()) notice_ = pictures_.notice();
    if (notice_.empty() || notice_ == "-") return;
    // On the terminal itself it waits until the terminal is given back; elsewhere it goes at once.
    struct stat err {
    }, out{};
    bool sameTerminal =
        fstat(2, &err) == 0 && fstat(gHeld.outFd, &out) == 0 && S_ISCHR(err.st_mode) && err.st_rdev == out.st_rdev;
    if (sameTerminal && !givenBack) return;
    std::string line = std::string(program_invocation_short_name) + ": " + notice_ + "\n";
    ssize_t ignored = ::write(2, line.data(), line.size());
    (void)ignored;
    notice_ = "-";
}

void TerminalDisplay::restore() {
    if (restored_) return;
    restored_ = true;
    // A picture still on its way is cut short (its sequence ended): the end takes effect at once.
    if (gActive && pictures_.cut(gHeld.outFd)) cutShort_ = true;
    if (gActive && !cutShort_) awaitLastAnswer();
    giveBackTerminal();
    tellNotice(true);
    sigaction(SIGTSTP, &gPreviousSuspend, nullptr);
    for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &gPreviousStop[i], nullptr);
    for (size_t i = 0; i < std::size(kCrashSignals); ++i) sigaction(kCrashSignals[i], &gPreviousCrash[i], nullptr);
    sigaction(SIGWINCH, &gPreviousWinch, nullptr);
    closeWake();
}

int TerminalDisplay::stopSignal() const { return gStopSignal; }

void TerminalDisplay::write(const std::string& bytes) {
    // A picture on its way goes out whole first.
    if (!gone_ && !pictures_.finish(gHeld.outFd)) gone_ = true;
    size_t done = 0;
    while (done < bytes.size() && !gone_) {
        ssize_t n = ::write(gHeld.outFd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (errno == EAGAIN) {
                pollfd p{gHeld.outFd, POLLOUT, 0};
                poll(&p, 1, 100);
            }
        } else {
            gone_ = true;  // the terminal went away
        }
    }
}

void TerminalDisplay::suspendNow() {
    gSuspendAsked = 0;
    pictures_.cut(gHeld.outFd);  // the rest is drawn whole on coming back
    giveBackTerminal();
    // Answers still owed come while the shell has the terminal.
    pictures_.forgetOwed();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // stops here until continued (a stop sent to an orphaned group is dropped)
    catchSuspend();
    // In the foreground again (a background tcsetattr waits for that): the PC's screen, redrawn whole.
    // The settings are read again, so that an stty while stopped (susp undef) holds from now on.
    if (gHeld.keys) {
        termios now{};
        if (tcgetattr(gHeld.inFd, &now) == 0) {
            gHeld.saved = now;
            gHeld.raw = rawModeOf(now);
        }
        tcsetattr(gHeld.inFd, TCSANOW, &gHeld.raw);
    }
    gActive = 1;
    write(kEnter);
    gResized = 1;
    redraw(machine_, true);
}

void TerminalDisplay::checkStop() {
    if (gSuspendAsked) suspendNow();
    if (gone_ && !gStopSignal) gStopSignal = SIGHUP;
    if (gStopSignal) throw HostClosed();
}

void TerminalDisplay::queueKeys(RunEngine& engine, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        std::vector<uint8_t> codes;
        std::string refused;
        if (name.starts_with(kPastedText)) {
            if (!engine.queueText(std::string_view(name).substr(kPastedText.size()), TextSource::Pasted, &refused))
                notice("paste not typed: " + refused, true);
        } else if (static_cast<unsigned char>(name[0]) >= 0x80) {
            // é, £, ½: typed by Alt and the keypad; what the PC lacks is refused.
            if (!engine.queueText(name, TextSource::Typed, &refused)) notice(refused, true);
        } else if (keyNameScanCodes(name, codes)) {
            engine.queueKey(std::move(codes));
        }
    }
}

void TerminalDisplay::readInput(RunEngine& engine) {
    char buffer[4096];
    for (;;) {
        pollfd p{gHeld.inFd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) break;
        ssize_t n = ::read(gHeld.inFd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            gone_ = true;
            break;
        }
        if (n < 0) break;
        std::vector<std::string> keys;
        std::string typed;
        pictures_.input(std::string_view(buffer, size_t(n)), typed, Clock::now());
        decoder_.feed(typed, keys);
        lastByte_ = Clock::now();
        queueKeys(engine, keys);
        if (size_t(n) < sizeof buffer) break;
    }
    std::string held;
    pictures_.tick(Clock::now(), held);
    if (!held.empty()) {
        // Held since it came: a lone ESC among them is the Esc key at once.
        std::vector<std::string> keys;
        decoder_.feed(held, keys);
        queueKeys(engine, keys);
    }
    tellNotice(false);
    // A lone ESC is the Esc key once nothing has followed it for a moment.
    if (decoder_.pending() && Clock::now() - lastByte_ > kLoneEscAfter) {
        std::vector<std::string> keys;
        decoder_.flush(keys);
        queueKeys(engine, keys);
    }
}

void TerminalDisplay::service(RunEngine& engine) {
    checkStop();
    Clock::time_point now = Clock::now();
    if (gHeld.keys && now - lastInputCheck_ >= kInputEvery) {
        lastInputCheck_ = now;
        readInput(engine);
    }
    checkStop();
}

bool TerminalDisplay::personTypes() const { return gHeld.keys; }

void TerminalDisplay::sleep(int milliseconds) {
    // A frame that a present left for the next frame time (the PC's screen, the
    // terminal's late answer, a resize) is drawn then, not after an idle PC's long sleep.
    // While the terminal has not said it has shown the last frame, its answer wakes the sleep.
    if ((gResized || presentSkipped_) && !pictures_.owed(Clock::now())) {
        auto untilFrame =
            std::chrono::duration_cast<std::chrono::milliseconds>(kFrameEvery - (Clock::now() - lastFrame_));
        milliseconds = std::min(milliseconds, std::max(1, int(untilFrame.count()) + 1));
    }
    // A picture on its way: the rest goes as soon as the terminal takes it.
    const bool sending = pictures_.busy();
    // A lone ESC, held by the answers' reader or by the key decoder, is the Esc key soon, not at the next byte.
    if (!sending && gHeld.keys && (decoder_.pending() || pictures_.holdingInput()))
        milliseconds = std::min(milliseconds, 10);
    pollfd p[3] = {
        {gWake[0], POLLIN, 0}, {gHeld.keys ? gHeld.inFd : -1, POLLIN, 0}, {sending ? gHeld.outFd : -1, POLLOUT, 0}};
    poll(p, 3, std::max(1, milliseconds));
    drainWake();
    if (sending && !pictures_.pump(gHeld.outFd)) gone_ = true;
}

void TerminalDisplay::present(Machine& machine, bool force) {
    if (pictures_.busy() && !pictures_.pump(gHeld.outFd)) gone_ = true;
    presentSkipped_ = !(force || gResized || Clock::now() - lastFrame_ >= kFrameEvery);
    if (!presentSkipped_) redraw(machine, force);
}

void TerminalDisplay::notice(const std::string& text, bool bell) {
    noticeLine_ = text;
    noticeAt_ = Clock::now();
    if (bell) {
        if (pictures_.busy()) pictures_.queue("\a");
        else write("\a");
    }
}

void TerminalDisplay::tonePlayed(const Tone& tone) {
    Clock::time_point now = Clock::now();
    if (now - lastToneAt_ > kToneShownFor) toneLine_.clear();
    lastToneAt_ = now;
    toneLine_ += (toneLine_.empty() ? "\u266A " : "  \u266A ") + toneText(tone);
    // Without a line to show it on, the bell rings: once for a short tone, twice for a long one.
    if (!statusRowShown_) {
        // Behind a picture on its way, not waiting for it.
        std::string bell = tone.ticks >= 5 ? "\a\a" : "\a";
        if (pictures_.busy()) pictures_.queue(bell);
        else write(bell);
    }
}

std::string TerminalDisplay::statusText(int columns, int rows, bool graphics) {
    std::string text;
    if (!graphics && (columns < pcsys::kTextColumns || rows < pcsys::kTextRows))
        text = "terminal " + std::to_string(columns) + "x" + std::to_string(rows) +
               " < the PC's 80x25: the part around the cursor";
    if (!noticeLine_.empty() && Clock::now() - noticeAt_ <= kToneShownFor)
        text += (text.empty() ? "" : "  ") + noticeLine_;
    if (!toneLine_.empty() && Clock::now() - lastToneAt_ <= kToneShownFor) {
        // The newest tones, as many as fit: older ones give way at the left.
        std::string tones = toneLine_;
        size_t room = text.empty() ? size_t(columns) : size_t(std::max(0, columns - int(textWidth(text)) - 2));
        while (textWidth(tones) > room) {
            size_t next = tones.find("  \u266A ", 1);
            if (next == std::string::npos) break;
            tones.erase(0, next + 2);
        }
        text += (text.empty() ? "" : "  ") + tones;
    }
    return text;
}

void TerminalDisplay::redraw(Machine& machine, bool force) {
    // The last frame not yet shown: the newest is drawn once it has been.
    if (pictures_.owed(Clock::now())) {
        presentSkipped_ = true;
        if (force) gResized = 1;  // a whole redraw still owed
        return;
    }
    lastFrame_ = Clock::now();
    winsize ws{};
    int columns = 80, rows = 24;
    if (ioctl(gHeld.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        columns = ws.ws_col;
        rows = ws.ws_row;
    }
    pictures_.setWindowPixels(columns, rows, ws.ws_xpixel, ws.ws_ypixel);
    if (gResized) {
        gResized = 0;
        force = true;
    }
    Video& video = machine.video();
    TextScreen screen = readTextScreen(machine);
    // A status line under the PC's screen where the terminal has a row for it;
    // a smaller terminal gives its last row to the notice that it is too small.
    bool small = !screen.graphics && (columns < pcsys::kTextColumns || rows < pcsys::kTextRows);
    bool statusRow = rows > pcsys::kTextRows || (small && rows > 1);
    int screenRows = statusRow ? std::min(rows - 1, screen.graphics ? rows - 1 : pcsys::kTextRows) : rows;
    std::string status = statusText(columns, rows, screen.graphics);
    if (statusRow != statusRowShown_) force = true;
    statusRowShown_ = statusRow;
    TerminalGrid grid;
    int firstRow = 0, firstColumn = 0;
    bool picture = screen.graphics && pictures_.protocol() != TerminalGraphics::Blocks;
    std::string pictureBytes;
    if (screen.graphics) {
        if (pictures_.protocolChanged()) force = true;
        // While a picture is still on its way, newer frames are dropped: the latest is drawn after it.
        if (picture && pictures_.busy()) {
            if (force) gResized = 1;  // a whole redraw still owed
            return;
        }
        uint64_t changes = video.changeCount();
        if (!force && shownGraphics_ && changes == shownChangeCount_ && (shown_.columns > 0 || shownPicture_) &&
            picture == shownPicture_ && status == shownStatus_)
            return;
        shownChangeCount_ = changes;
        if (picture) {
            bool whole = force || !shownGraphics_ || !shownPicture_;
            if (whole) pictureBytes = pictures_.clear() + "\x1b[0m\x1b[2J";
            pictureBytes += pictures_.frame(screenPixels(machine), columns, std::max(1, rows - 1), whole);
        } else {
            grid = graphicsGrid(screenPixels(machine), columns, screenRows);
        }
    } else {
        firstRow = screen.cursorRow;
        firstColumn = screen.cursorColumn;
        grid = textGrid(screen.cells, screen.mode, screen.blink, columns, screenRows, firstRow, firstColumn);
    }
    std::string out;
    bool modeChanged =
        screen.graphics != shownGraphics_ || firstRow != shownFirstRow_ || firstColumn != shownFirstColumn_;
    if (force || modeChanged || picture != shownPicture_) shown_ = TerminalGrid{};
    // Text or blocks after a picture: the picture goes first.
    std::string changes =
        picture ? pictureBytes : (shownPicture_ ? pictures_.clear() : "") + gridUpdate(shown_, grid, trueColour_);
    if (statusRow && (status != shownStatus_ || !changes.empty() || force || modeChanged)) {
        // The row is cleared first: an erase after the text would take its last column too.
        changes += "\x1b[" + std::to_string(rows) + ";1H\x1b[0m\x1b[2K\x1b[7m" + cutToWidth(status, size_t(columns)) +
                   "\x1b[0m";
    }
    // The host cursor goes to the PC's cell (in view, see textGrid), shown when the PC shows it:
    // never left on the status row, where the last drawing put it.
    std::string cursor;
    int shownRow = std::clamp(screen.cursorRow - firstRow, 0, grid.rows - 1);
    int shownColumn = std::clamp(screen.cursorColumn - firstColumn, 0, grid.columns - 1);
    if (!screen.graphics) {
        cursor = "\x1b[" + std::to_string(shownRow + 1) + ";" + std::to_string(shownColumn + 1) + "H";
        if (screen.cursorVisible) cursor += "\x1b[?25h";
    }
    shownStatus_ = status;
    if (changes.empty() && cursor == shownCursor_) return;
    // The host cursor hides while cells are drawn, then goes to the PC's.
    out += "\x1b[?25l";
    out += changes;
    out += "\x1b[0m";
    out += cursor;
    pictures_.askAfterFrame(out, Clock::now());
    if (picture) {
        pictures_.queue(std::move(out));
        if (!pictures_.pump(gHeld.outFd)) gone_ = true;
    } else {
        write(out);
    }
    shownPicture_ = picture;
    shown_ = std::move(grid);
    shownGraphics_ = screen.graphics;
    shownFirstRow_ = firstRow;
    shownFirstColumn_ = firstColumn;
    shownCursor_ = cursor;
}

void TerminalDisplay::runEnded(Machine& machine, const RunEnd& end) {
    TextScreen screen = readTextScreen(machine);
    restore();
    // The prompt's own screen goes with it; a program's last screen stays readable.
    if (end.program == "COMMAND" || gone_) return;
    std::string out;
    winsize ws{};
    // A link too slow to have shown the last frame gets the line, not another picture to wait for.
    bool slow = cutShort_ || pictures_.owed(Clock::now());
    if (screen.graphics && !slow && ioctl(gHeld.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
        out = pictures_.lasting(screenPixels(machine), ws.ws_col, ws.ws_row);
    if (!out.empty()) {
        // The picture itself, where the shell's cursor stands.
    } else if (screen.graphics) {
        std::string name = end.named;
        if (name.empty())
            for (char c : end.program) name.push_back(char(std::tolower(static_cast<unsigned char>(c))));
        out = name + " ended with status " + std::to_string(end.status) + " on the 640x350 graphics screen\n";
    } else {
        out = lastScreenText(screen);
    }
    gone_ = false;
    write(out);
}

}  // namespace pcbox
