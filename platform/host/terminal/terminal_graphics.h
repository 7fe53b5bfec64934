// Pictures in the terminal: the graphics screen drawn at its own pixels with
// the sixel or the kitty graphics protocol, for terminals that say they can.
// What the terminal can show is asked of it (device attributes, a kitty
// query) without waiting: the run starts at once, graphics as half blocks
// until the answer has come. Pictures go out without blocking the PC; while
// one is still on its way, or the terminal has not yet said it has shown the
// last frame, newer frames are dropped, never queued.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pcbox {

enum class TerminalGraphics { Auto, Kitty, Sixel, Blocks };

// "auto", "kitty", "sixel", "blocks", in any case.
bool parseTerminalGraphics(std::string_view text, TerminalGraphics& out);
// Whether this build can draw with it (blocks and auto always).
bool terminalGraphicsBuilt(TerminalGraphics graphics);

// What pcbox knows of where it runs, for the questions it asks.
struct TerminalPlace {
    bool tmux = false;         // inside tmux ($TMUX, or TERM tmux* or screen*): it would show what it does not know
    bool passthrough = false;  // tmux passes pictures on to the terminal outside
    TerminalGraphics outside = TerminalGraphics::Blocks;  // what tmux says the terminal outside shows
    bool outsideXterm = false;                            // and whether it is xterm (its sixel limit)
};
// $TMUX, and tmux asked (allow-passthrough, the outer terminal's name and features);
// without $TMUX, a TERM that names tmux or screen.
TerminalPlace terminalPlace();
// From tmux's answers: allow-passthrough's value, then "#{client_termname}|#{client_termfeatures}|#{client_termtype}".
TerminalPlace tmuxPlace(std::string_view passthrough, std::string_view client);

// The queries sent at start: kitty's (answered only by a terminal that has
// it), the cell size in pixels, the largest sixel picture (xterm draws none
// beyond its limit), then the device attributes, which every terminal
// answers last, so their answer ends the wait. Inside tmux only the device
// attributes, which tmux answers itself; `kind` other than auto asks only
// what tells whether the terminal shows that kind.
std::string terminalGraphicsQuery(TerminalGraphics kind = TerminalGraphics::Auto, bool tmux = false);
// The device attributes alone: asked after each frame, the answer says it was shown.
inline constexpr char kDeviceAttributesQuery[] = "\x1b[c";

// The terminal's answers to the queries, taken out of what it sends before
// the keys decoder sees it. Answers are looked for all the run: a late one is
// dropped (never typed into the PC), and the device attributes asked after
// each frame are counted.
class TerminalReplies {
public:
    // Starts listening for answers until the device attributes come or the deadline passes.
    void expect(std::chrono::steady_clock::time_point deadline);
    bool waiting() const { return waiting_; }
    // Bytes are held that may begin an answer (a lone ESC among them): expire soon.
    bool holding() const { return state_ != State::Ground; }
    // Passes on in `keys` what is not an answer. Bytes that may begin an
    // answer are held until the rest comes (or the deadline passes; a lone
    // ESC, the Esc key, goes on after a moment).
    void feed(std::string_view in, std::string& keys, std::chrono::steady_clock::time_point now);
    // At the deadline: stops waiting and hands back what was held; at any
    // time, an ESC held a moment with nothing after it.
    void expire(std::chrono::steady_clock::time_point now, std::string& keys);

    bool answered() const { return answered_; }  // the device attributes came in time
    bool sixel() const { return sixel_; }
    bool kitty() const { return kitty_; }
    // The device attributes are xterm's (4 sixel, 16 locator, 28 rectangles): its sixel limit holds.
    bool xterm() const { return xterm_; }
    int cellWidth() const { return cellWidth_; }  // 0: not told
    int cellHeight() const { return cellHeight_; }
    int sixelWidth() const { return sixelWidth_; }  // the largest sixel picture; 0: not told
    int sixelHeight() const { return sixelHeight_; }
    // Every answer to the device attributes so far, in time or not.
    uint64_t deviceAnswers() const { return deviceAnswers_; }

private:
    void finishSequence(std::string& keys);
    void handBack(std::string& keys);

    bool waiting_ = false;
    bool answered_ = false;
    bool sixel_ = false;
    bool kitty_ = false;
    bool xterm_ = false;
    int cellWidth_ = 0, cellHeight_ = 0;
    int sixelWidth_ = 0, sixelHeight_ = 0;
    uint64_t deviceAnswers_ = 0;
    std::chrono::steady_clock::time_point deadline_{};
    std::chrono::steady_clock::time_point heldAt_{};
    enum class State { Ground, Escape, Csi, Apc, ApcEscape } state_ = State::Ground;
    std::string held_;
};

// Where a picture goes: its size in pixels (4:3, as large as the cells
// allow) and in cells.
struct PictureGeometry {
    int width = 0, height = 0;
    int columns = 0, rows = 0;
    int cellWidth = 0, cellHeight = 0;
    friend bool operator==(const PictureGeometry&, const PictureGeometry&) = default;
};
// For sixel the height is a whole number of six-pixel bands, so that no band
// paints below the picture; maxWidth x maxHeight (when not 0) bounds it.
PictureGeometry pictureGeometry(int columns, int rows, int cellWidth, int cellHeight, TerminalGraphics graphics,
                                int maxWidth = 0, int maxHeight = 0);

// The 640 x 350 screen as colour numbers into at most 256 colours (0xRRGGBB).
struct IndexedPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> palette;
};
IndexedPicture indexedPicture(const std::vector<uint32_t>& rgb, int width, int height);
// Nearest pixel of `from` for each pixel of the width x height picture,
// only the part x0..x0+w, y0..y0+h of it.
IndexedPicture scaledPart(const IndexedPicture& from, int width, int height, int x0, int y0, int w, int h);

// One sixel image (DCS ... ST) of the picture, encoded by libsixel.
std::string sixelImage(const IndexedPicture& picture);
// One kitty graphics image as PNG in base64 chunks; `control` holds the keys
// of the first chunk (a=T,f=100 and the size are added).
std::string kittyImage(const IndexedPicture& picture, const std::string& control);
std::string base64(const std::vector<uint8_t>& bytes);

// The pictures of a run in one terminal: the answers to the queries, what
// was drawn, and the bytes still on their way.
class TerminalPictures {
public:
    using Clock = std::chrono::steady_clock;

    // `choice` as the user gave it.
    explicit TerminalPictures(TerminalGraphics choice, TerminalPlace place = {});
    // What to ask at start (the caller writes it, then calls expectAnswers).
    std::string query() const { return terminalGraphicsQuery(choice_, place_.tmux); }
    // Hands on what the terminal sent, answers taken out.
    void input(std::string_view in, std::string& keys, Clock::time_point now);
    // Called often: the deadline of the questions.
    void tick(Clock::time_point now, std::string& keys);
    void expectAnswers(Clock::time_point deadline);
    bool waitingForAnswers() const { return replies_.waiting(); }
    bool holdingInput() const { return replies_.holding(); }

    // What graphics screens are drawn with now: blocks until an answer says more.
    TerminalGraphics protocol() const;
    // The protocol changed since the last call (the screen is drawn anew).
    bool protocolChanged();

    // The cell size from TIOCGWINSZ (0 when the terminal leaves it out), else the answer, else a guess.
    void setWindowPixels(int columns, int rows, int xPixels, int yPixels);
    // The largest sixel picture as the user set it (0: as the terminal tells or, for xterm, its 1000 x 1000).
    void setSixelLimit(int width, int height);

    // The bytes that draw the screen's pixels (640 x 350, 0xRRGGBB) in the
    // columns x rows cells at the top left: the whole picture, or only the part
    // that changed since the last one when `whole` is false.
    std::string frame(const std::vector<uint32_t>& pixels, int columns, int rows, bool whole);
    // The bytes that take the picture away (before text is drawn).
    std::string clear();
    bool shown() const { return shown_; }
    // The picture where the cursor stands, for the main screen at the end of a run
    // (two rows shorter than the screen's).
    std::string lasting(const std::vector<uint32_t>& pixels, int columns, int rows);

    // Frames paced by the terminal: the device attributes asked after each
    // frame, the next one drawn only after their answer, so that a link that
    // takes every byte at once (ssh) never holds more than one frame.
    void askAfterFrame(std::string& bytes, Clock::time_point now);
    // A frame's answer has not come yet (given up after a minute).
    bool owed(Clock::time_point now) const;
    // The answers owed will not come (the terminal was given back meanwhile).
    void forgetOwed() { asked_ = replies_.deviceAnswers(); }

    // Once the answers are in, for a kind the user asked for that the
    // terminal did not say it shows: what to tell the user, once; else "".
    std::string notice();

    // Picture bytes still to go, written without blocking.
    bool busy() const { return sent_ < pending_.size(); }
    void queue(std::string bytes);
    // Writes what the terminal takes now; false when the terminal is gone.
    bool pump(int fd);
    // Writes the rest, waiting as long as the terminal takes it.
    bool finish(int fd);
    // Drops the rest, ending a picture cut off mid-way; whether there was any.
    bool cut(int fd);

private:
    PictureGeometry geometry(TerminalGraphics kind, int columns, int rows) const;
    // Inside tmux with passthrough: a picture for the terminal outside.
    std::string wrapped(std::string picture) const;

    TerminalGraphics choice_;
    TerminalPlace place_;
    TerminalReplies replies_;
    bool lastProtocolShown_ = false;
    TerminalGraphics lastProtocol_ = TerminalGraphics::Blocks;
    int cellWidth_ = 0, cellHeight_ = 0;  // from the window size, 0 when not told
    int sixelLimitWidth_ = 0, sixelLimitHeight_ = 0;
    bool shown_ = false;
    TerminalGraphics shownKind_ = TerminalGraphics::Blocks;
    PictureGeometry shownGeometry_;
    std::vector<uint32_t> shownPixels_;
    std::string pending_;
    size_t sent_ = 0;
    uint64_t asked_ = 0;  // device attributes asked, the start's question too
    Clock::time_point askedAt_{};
    bool noticeGiven_ = false;
};

// "1600x1100": a largest sixel picture; false for anything else.
bool parseSixelLimit(std::string_view text, int& width, int& height);

// For the signal handlers: a picture cut off mid-way is ended, so that what
// follows is read as text again. Async-signal-safe.
void endPictureInFlight(int fd);

}  // namespace pcbox
