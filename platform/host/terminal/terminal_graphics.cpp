#include "platform/host/terminal/terminal_graphics.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace pcbox {

namespace {

// A picture's bytes are on their way; what kind, for endPictureInFlight.
volatile sig_atomic_t gInFlight = 0;  // 0 none, 1 sixel, 2 kitty

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The numbers of "62;4;22" (an empty field is 0).
std::vector<int> parameters(std::string_view s) {
    std::vector<int> out;
    int v = 0;
    bool any = false;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            v = std::min(v * 10 + (c - '0'), 1 << 20);
            any = true;
        } else if (c == ';') {
            out.push_back(v);
            v = 0;
            any = true;
        }
    }
    if (any) out.push_back(v);
    return out;
}

// A guess where the terminal tells no cell size: the common 8 x 16.
constexpr int kGuessCellWidth = 8, kGuessCellHeight = 16;
constexpr int kSixelLimit = 1000;

}  // namespace

bool parseTerminalGraphics(std::string_view text, TerminalGraphics& out) {
    std::string s = lower(text);
    if (s == "auto") out = TerminalGraphics::Auto;
    else if (s == "kitty") out = TerminalGraphics::Kitty;
    else if (s == "sixel") out = TerminalGraphics::Sixel;
    else if (s == "blocks") out = TerminalGraphics::Blocks;
    else return false;
    return true;
}

std::string terminalGraphicsQuery(TerminalGraphics kind, bool tmux) {
    // tmux would show kitty's query as the pane's title and knows no sixel size: only DA1 there.
    if (tmux || kind == TerminalGraphics::Blocks) return kDeviceAttributesQuery;
    // Kitty: a one-pixel image queried, not stored. Then CSI 16 t, XTSMGRAPHICS, DA1.
    std::string out;
    if (kind != TerminalGraphics::Sixel) out += "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
    out += "\x1b[16t";
    if (kind != TerminalGraphics::Kitty) out += "\x1b[?2;1S";
    return out + kDeviceAttributesQuery;
}

// ---- Inside tmux.

namespace {

// What `tmux ARGS...` prints (at most a line or two), or "" when it cannot be run or takes over a second.
std::string askTmux(const std::vector<std::string>& args) {
#ifdef __EMSCRIPTEN__
    (void)args;  // the page has no terminal and runs no commands
    return {};
#else
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    std::vector<std::string> all = {"tmux"};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int failed = posix_spawnp(&pid, "tmux", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!failed && text.size() < 4096) {
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        pollfd p{out[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) break;
        char buffer[512];
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    ::close(out[0]);
    if (!failed) {
        if (waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
#endif
}

}  // namespace

TerminalPlace tmuxPlace(std::string_view passthrough, std::string_view client) {
    TerminalPlace place;
    place.tmux = true;
    place.passthrough = passthrough == "on" || passthrough == "all";
    std::string c = lower(client);
    std::string_view name = std::string_view(c).substr(0, c.find('|'));
    if (c.find("kitty") != std::string::npos) place.outside = TerminalGraphics::Kitty;
    else if (c.find("sixel") != std::string::npos) place.outside = TerminalGraphics::Sixel;
    place.outsideXterm = name.rfind("xterm", 0) == 0 || c.find("|xterm(") != std::string::npos;
    return place;
}

TerminalPlace terminalPlace() {
    const char* tmux = std::getenv("TMUX");
    if (!tmux || !*tmux) {
        // ssh from a pane, su or sudo leave no $TMUX, only TERM: still inside tmux (or
        // screen, which shows the same query as its hard status). No server to ask there.
        const char* term = std::getenv("TERM");
        std::string_view name = term ? term : "";
        TerminalPlace place;
        place.tmux = name.starts_with("tmux") || name.starts_with("screen");
        return place;
    }
    // The pane's own value where it has one; its number only as tmux writes it (%N).
    std::vector<std::string> target;
    const char* pane = std::getenv("TMUX_PANE");
    if (pane && pane[0] == '%' && pane[1] && std::strspn(pane + 1, "0123456789") == std::strlen(pane + 1))
        target = {"-t", pane};
    std::vector<std::string> show = {"show", "-Apv"};
    show.insert(show.end(), target.begin(), target.end());
    show.push_back("allow-passthrough");
    std::vector<std::string> display = {"display", "-p"};
    display.insert(display.end(), target.begin(), target.end());
    display.push_back("#{client_termname}|#{client_termfeatures}|#{client_termtype}");
    return tmuxPlace(askTmux(show), askTmux(display));
}

bool parseSixelLimit(std::string_view text, int& width, int& height) {
    size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos || x == 0 || x + 1 >= text.size()) return false;
    auto number = [](std::string_view s, int& out) {
        if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string_view::npos) return false;
        out = std::stoi(std::string(s));
        return out >= 6 && out <= 65535;
    };
    return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

// ---- The answers.

void TerminalReplies::expect(std::chrono::steady_clock::time_point deadline) {
    waiting_ = true;
    deadline_ = deadline;
}

void TerminalReplies::handBack(std::string& keys) {
    keys += held_;
    held_.clear();
    state_ = State::Ground;
}

void TerminalReplies::finishSequence(std::string& keys) {
    // held_ is a whole CSI or APC sequence; an answer is taken out, anything
    // else is keys. What an answer says counts only while it is awaited.
    std::string_view s = held_;
    bool answer = false;
    if (state_ == State::Csi && s.size() >= 3) {
        std::string_view body = s.substr(2, s.size() - 3);
        char final = s.back();
        if (final == 'c' && !body.empty() && body[0] == '?') {
            ++deviceAnswers_;
            if (waiting_) {
                std::vector<int> p = parameters(body.substr(1));
                auto has = [&](int v) { return std::find(p.begin(), p.end(), v) != p.end(); };
                sixel_ = has(4);
                xterm_ = has(4) && has(16) && has(28);
                answered_ = true;
                waiting_ = false;
            }
            answer = true;
        } else if (final == 'S' && !body.empty() && body[0] == '?') {
            // XTSMGRAPHICS: ? 2 ; status ; width ; height (status 0: done)
            std::vector<int> p = parameters(body.substr(1));
            if (waiting_ && p.size() == 4 && p[0] == 2 && p[1] == 0 && p[2] > 0 && p[3] > 0) {
                sixelWidth_ = p[2];
                sixelHeight_ = p[3];
            }
            answer = true;
        } else if (final == 't') {
            std::vector<int> p = parameters(body);
            if (p.size() == 3 && p[0] == 6) {
                if (waiting_ && p[1] > 0 && p[2] > 0 && p[1] < 1000 && p[2] < 1000) {
                    cellHeight_ = p[1];
                    cellWidth_ = p[2];
                }
                answer = true;
            }
        }
    } else if (state_ == State::ApcEscape) {
        // ESC _ G keys ; message ESC backslash: never a key, in time or not.
        answer = true;
        if (waiting_ && s.size() > 4 && s[2] == 'G') {
            std::string_view body = s.substr(3, s.size() - 5);
            size_t semi = body.find(';');
            std::string_view keysPart = body.substr(0, semi);
            if (keysPart.find("i=31") != std::string_view::npos && semi != std::string_view::npos &&
                body.substr(semi + 1) == "OK")
                kitty_ = true;
        }
    }
    if (!answer) keys += held_;
    held_.clear();
    state_ = State::Ground;
}

void TerminalReplies::feed(std::string_view in, std::string& keys, std::chrono::steady_clock::time_point now) {
    // After a long sleep the deadline may have passed unnoticed: what comes now is late.
    if (waiting_ && now >= deadline_) expire(now, keys);
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        switch (state_) {
            case State::Ground: {
                // Plain bytes go on in one piece up to the next ESC.
                size_t esc = in.find('\x1b', i);
                keys.append(in.substr(i, esc == std::string_view::npos ? std::string_view::npos : esc - i));
                if (esc == std::string_view::npos) return;
                i = esc;
                held_.assign(1, '\x1b');
                heldAt_ = now;
                state_ = State::Escape;
                break;
            }
            case State::Escape:
                held_.push_back(c);
                if (c == '[') state_ = State::Csi;
                else if (c == '_') state_ = State::Apc;
                else handBack(keys);
                break;
            case State::Csi:
                held_.push_back(c);
                if (static_cast<unsigned char>(c) >= 0x40 && static_cast<unsigned char>(c) <= 0x7E) {
                    finishSequence(keys);
                } else if (static_cast<unsigned char>(c) < 0x20 || held_.size() > 64) {
                    handBack(keys);  // no answer looks like this
                }
                break;
            case State::Apc:
            case State::ApcEscape:
                held_.push_back(c);
                if (held_.size() == 3 && c != 'G') {
                    handBack(keys);  // Alt+_ and a key: kitty's answers begin ESC _ G
                } else if (state_ == State::ApcEscape && c == '\\') {
                    finishSequence(keys);
                } else {
                    state_ = c == '\x1b' ? State::ApcEscape : State::Apc;
                    if (held_.size() > 4096) {
                        held_.clear();  // an answer gone wrong: dropped, it is no key
                        state_ = State::Ground;
                    }
                }
                break;
        }
    }
}

void TerminalReplies::expire(std::chrono::steady_clock::time_point now, std::string& keys) {
    if (waiting_ && now >= deadline_) {
        waiting_ = false;
        handBack(keys);
        return;
    }
    // The Esc key: an answer's ESC never comes long before the rest of it.
    if (state_ == State::Escape && now - heldAt_ > std::chrono::milliseconds(40)) handBack(keys);
    // Once no answer is awaited, a sequence cut short does not wait long: a
    // key's goes on, a late answer's is dropped.
    if (!waiting_ && state_ != State::Ground && now - heldAt_ > std::chrono::seconds(1)) {
        if (state_ == State::Csi) {
            handBack(keys);
        } else {
            held_.clear();
            state_ = State::Ground;
        }
    }
}

// ---- Geometry and pixels.

PictureGeometry pictureGeometry(int columns, int rows, int cellWidth, int cellHeight, TerminalGraphics graphics,
                                int maxWidth, int maxHeight) {
    PictureGeometry g;
    g.cellWidth = std::max(1, cellWidth);
    g.cellHeight = std::max(1, cellHeight);
    long areaW = long(std::max(1, columns)) * g.cellWidth;
    long areaH = long(std::max(1, rows)) * g.cellHeight;
    if (maxWidth > 0) areaW = std::min(areaW, long(maxWidth));
    if (maxHeight > 0) areaH = std::min(areaH, long(maxHeight));
    long w = areaW, h = areaW * 3 / 4;
    if (h > areaH) {
        h = areaH;
        w = std::min(areaW, h * 4 / 3);
    }
    if (graphics == TerminalGraphics::Sixel && h >= 6) h -= h % 6;
    g.width = int(std::max(1L, w));
    g.height = int(std::max(1L, h));
    g.columns = std::max(1, int((g.width + g.cellWidth - 1) / g.cellWidth));
    g.rows = std::max(1, int((g.height + g.cellHeight - 1) / g.cellHeight));
    if (graphics == TerminalGraphics::Kitty) {
        // The terminal scales into whole cells: as many as keep the shape nearest 4:3.
        g.columns = std::clamp(int((w + g.cellWidth / 2) / g.cellWidth), 1, std::max(1, columns));
        g.rows = std::clamp(int((h + g.cellHeight / 2) / g.cellHeight), 1, std::max(1, rows));
    }
    return g;
}

IndexedPicture indexedPicture(const std::vector<uint32_t>& rgb, int width, int height) {
    IndexedPicture p;
    p.width = width;
    p.height = height;
    p.pixels.resize(size_t(width) * height);
    uint32_t lastColour = 0;
    uint8_t lastIndex = 0;
    bool haveLast = false;
    for (size_t i = 0; i < p.pixels.size(); ++i) {
        uint32_t c = (i < rgb.size() ? rgb[i] : 0) & 0xFFFFFF;
        if (!haveLast || c != lastColour) {
            auto at = std::find(p.palette.begin(), p.palette.end(), c);
            if (at == p.palette.end()) {
                if (p.palette.size() < 256) {
                    p.palette.push_back(c);
                    at = p.palette.end() - 1;
                } else {
                    at = p.palette.begin();  // beyond 256 colours: cannot happen on the EGA
                }
            }
            lastColour = c;
            lastIndex = uint8_t(at - p.palette.begin());
            haveLast = true;
        }
        p.pixels[i] = lastIndex;
    }
    if (p.palette.empty()) p.palette.push_back(0);
    return p;
}

IndexedPicture scaledPart(const IndexedPicture& from, int width, int height, int x0, int y0, int w, int h) {
    IndexedPicture out;
    out.width = w;
    out.height = h;
    out.palette = from.palette;
    out.pixels.resize(size_t(w) * h);
    std::vector<int> sx(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) sx[size_t(x)] = std::min(from.width - 1, int(int64_t(x0 + x) * from.width / width));
    for (int y = 0; y < h; ++y) {
        int sy = std::min(from.height - 1, int(int64_t(y0 + y) * from.height / height));
        const uint8_t* row = from.pixels.data() + size_t(sy) * from.width;
        uint8_t* dst = out.pixels.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) dst[x] = row[sx[size_t(x)]];
    }
    return out;
}

std::string base64(const std::vector<uint8_t>& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
    }
    return out;
}

// ---- The pictures of a run.

TerminalPictures::TerminalPictures(TerminalGraphics choice, TerminalPlace place) : choice_(choice), place_(place) {
    if (!terminalGraphicsBuilt(choice_)) choice_ = TerminalGraphics::Blocks;
}

void TerminalPictures::input(std::string_view in, std::string& keys, Clock::time_point now) {
    replies_.feed(in, keys, now);
}

void TerminalPictures::tick(Clock::time_point now, std::string& keys) { replies_.expire(now, keys); }

void TerminalPictures::expectAnswers(Clock::time_point deadline) {
    replies_.expect(deadline);
    asked_ = replies_.deviceAnswers() + 1;  // the question at start ends with the device attributes
    askedAt_ = Clock::now();
}

TerminalGraphics TerminalPictures::protocol() const {
    if (choice_ != TerminalGraphics::Auto) return choice_;
    // Kitty's pictures are smaller on the wire and scaled by the terminal: first choice.
    if (replies_.kitty() && terminalGraphicsBuilt(TerminalGraphics::Kitty)) return TerminalGraphics::Kitty;
    if (replies_.sixel() && terminalGraphicsBuilt(TerminalGraphics::Sixel)) return TerminalGraphics::Sixel;
    // tmux that shows no sixel itself: what the terminal outside shows, where tmux passes it on.
    if (place_.tmux && place_.passthrough && terminalGraphicsBuilt(place_.outside)) return place_.outside;
    return TerminalGraphics::Blocks;
}

bool TerminalPictures::protocolChanged() {
    TerminalGraphics now = protocol();
    bool changed = lastProtocolShown_ && now != lastProtocol_;
    lastProtocol_ = now;
    lastProtocolShown_ = true;
    return changed;
}

void TerminalPictures::setWindowPixels(int columns, int rows, int xPixels, int yPixels) {
    cellWidth_ = columns > 0 && xPixels >= columns ? xPixels / columns : 0;
    cellHeight_ = rows > 0 && yPixels >= rows ? yPixels / rows : 0;
}

void TerminalPictures::setSixelLimit(int width, int height) {
    sixelLimitWidth_ = std::max(0, width);
    sixelLimitHeight_ = std::max(0, height);
}

PictureGeometry TerminalPictures::geometry(TerminalGraphics kind, int columns, int rows) const {
    int cw = cellWidth_ ? cellWidth_ : replies_.cellWidth() ? replies_.cellWidth() : kGuessCellWidth;
    int ch = cellHeight_ ? cellHeight_ : replies_.cellHeight() ? replies_.cellHeight() : kGuessCellHeight;
    if (kind != TerminalGraphics::Sixel) return pictureGeometry(columns, rows, cw, ch, kind);
    // The user's limit, else the terminal's; xterm, which may not tell, draws
    // nothing beyond its default 1000 x 1000; other terminals take the window.
    bool xterm = replies_.xterm() || (!replies_.sixel() && place_.outsideXterm);
    int maxWidth = sixelLimitWidth_        ? sixelLimitWidth_
                   : replies_.sixelWidth() ? replies_.sixelWidth()
                   : xterm                 ? kSixelLimit
                                           : 0;
    int maxHeight = sixelLimitHeight_        ? sixelLimitHeight_
                    : replies_.sixelHeight() ? replies_.sixelHeight()
                    : xterm                  ? kSixelLimit
                                             : 0;
    return pictureGeometry(columns, rows, cw, ch, kind, maxWidth, maxHeight);
}

std::string TerminalPictures::wrapped(std::string picture) const {
    // tmux that does not show sixel itself passes a picture on when it comes
    // in its own DCS, every ESC in it doubled.
    bool through = place_.tmux && place_.passthrough && !(protocol() == TerminalGraphics::Sixel && replies_.sixel());
    if (!through || picture.empty()) return picture;
    std::string out = "\x1bPtmux;";
    out.reserve(picture.size() + 64);
    for (char c : picture) {
        if (c == '\x1b') out.push_back('\x1b');
        out.push_back(c);
    }
    return out + "\x1b\\";
}

std::string TerminalPictures::frame(const std::vector<uint32_t>& pixels, int columns, int rows, bool whole) {
    TerminalGraphics kind = protocol();
    PictureGeometry g = geometry(kind, columns, rows);
    constexpr int W = 640, H = 350;
    if (pixels.size() < size_t(W) * H) return {};
    if (!whole && shown_ && g == shownGeometry_ && shownPixels_ == pixels) return {};
    std::string out;
    // A new size (a resize while a frame was on its way): the old picture goes first.
    if (!whole && shown_ && !(g == shownGeometry_)) {
        out = clear() + "\x1b[0m\x1b[2J";
        whole = true;
    }
    IndexedPicture source = indexedPicture(pixels, W, H);
    if (kind == TerminalGraphics::Kitty) {
        // The whole screen at its own pixels; the terminal scales it into the cells.
        std::string control = "i=1,p=1,q=2,C=1,c=" + std::to_string(g.columns) + ",r=" + std::to_string(g.rows);
        out += "\x1b[H" + wrapped(kittyImage(source, control));
    } else {
        // The changed rectangle of the screen, widened to whole cells of the scaled picture.
        int x0 = 0, y0 = 0, x1 = g.width, y1 = g.height;  // output pixels, end exclusive
        if (!whole && shown_ && g == shownGeometry_ && shownPixels_.size() == pixels.size()) {
            int sx0 = W, sy0 = H, sx1 = -1, sy1 = -1;
            for (int y = 0; y < H; ++y) {
                const uint32_t* a = pixels.data() + size_t(y) * W;
                const uint32_t* b = shownPixels_.data() + size_t(y) * W;
                if (std::equal(a, a + W, b)) continue;
                sy0 = std::min(sy0, y);
                sy1 = y;
                int first = 0, last = W - 1;
                while (a[first] == b[first]) ++first;
                while (a[last] == b[last]) --last;
                sx0 = std::min(sx0, first);
                sx1 = std::max(sx1, last);
            }
            if (sy1 < 0) return {};
            // Output pixel X shows source pixel X * W / width: the first X at or past each edge.
            auto firstOut = [](int s, int outSize, int srcSize) {
                return int((int64_t(s) * outSize + srcSize - 1) / srcSize);
            };
            x0 = firstOut(sx0, g.width, W);
            x1 = firstOut(sx1 + 1, g.width, W);
            y0 = firstOut(sy0, g.height, H);
            y1 = firstOut(sy1 + 1, g.height, H);
            x0 = x0 / g.cellWidth * g.cellWidth;
            x1 = std::min(g.width, (x1 + g.cellWidth - 1) / g.cellWidth * g.cellWidth);
            // Rows in steps that are whole cell rows and whole six-pixel bands
            // at once, from a row that is both: a part ends on a cell row or at
            // the picture's bottom (a terminal blanks the rest of a cell row
            // that a picture ends inside), and no band paints below it.
            int step = std::lcm(g.cellHeight, 6);
            y0 = y0 / step * step;
            y1 = std::min(g.height, y0 + (y1 - y0 + step - 1) / step * step);
            if (x1 <= x0 || y1 <= y0) return {};
        }
        IndexedPicture part = scaledPart(source, g.width, g.height, x0, y0, x1 - x0, y1 - y0);
        out += "\x1b[" + std::to_string(y0 / g.cellHeight + 1) + ";" + std::to_string(x0 / g.cellWidth + 1) + "H" +
               wrapped(sixelImage(part));
    }
    shown_ = true;
    shownKind_ = kind;
    shownGeometry_ = g;
    shownPixels_ = pixels;
    return out;
}

std::string TerminalPictures::clear() {
    bool was = shown_;
    shown_ = false;
    shownPixels_.clear();
    // Sixel pictures go with the cells under them; kitty's are taken away by id.
    if (was && shownKind_ == TerminalGraphics::Kitty) return wrapped("\x1b_Ga=d,d=I,i=1,q=2\x1b\\");
    return {};
}

std::string TerminalPictures::lasting(const std::vector<uint32_t>& pixels, int columns, int rows) {
    TerminalGraphics kind = protocol();
    if (kind == TerminalGraphics::Blocks || pixels.size() < size_t(640) * 350) return {};
    // Two rows are left under it, for the shell's prompt and a line before it, so that it stays whole on the screen.
    PictureGeometry g = geometry(kind, columns, std::max(1, rows - 2));
    IndexedPicture source = indexedPicture(pixels, 640, 350);
    if (kind == TerminalGraphics::Kitty)
        // No id: it is the terminal's now, and stays when pcbox has gone.
        return wrapped(kittyImage(source, "q=2,c=" + std::to_string(g.columns) + ",r=" + std::to_string(g.rows))) +
               "\r\n";
    return wrapped(sixelImage(scaledPart(source, g.width, g.height, 0, 0, g.width, g.height))) + "\r\n";
}

void TerminalPictures::queue(std::string bytes) {
    if (bytes.empty()) return;
    if (!busy()) {
        pending_.clear();
        sent_ = 0;
    }
    pending_ += bytes;
    gInFlight = protocol() == TerminalGraphics::Kitty ? 2 : 1;
}

bool TerminalPictures::pump(int fd) {
    if (!busy()) return true;
    int flags = fcntl(fd, F_GETFL);
    bool nonBlocking = flags >= 0 && (flags & O_NONBLOCK);
    if (flags >= 0 && !nonBlocking) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    bool ok = true;
    while (busy()) {
        ssize_t n = ::write(fd, pending_.data() + sent_, pending_.size() - sent_);
        if (n > 0) {
            sent_ += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            ok = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            break;
        }
    }
    if (flags >= 0 && !nonBlocking) fcntl(fd, F_SETFL, flags);
    if (!ok) sent_ = pending_.size();
    if (!busy()) {
        gInFlight = 0;
        pending_.clear();
        sent_ = 0;
    }
    return ok;
}

bool TerminalPictures::finish(int fd) {
    while (busy()) {
        if (!pump(fd)) return false;
        if (!busy()) break;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 1000) < 0 && errno != EINTR) return false;
    }
    return true;
}

void TerminalPictures::askAfterFrame(std::string& bytes, Clock::time_point now) {
    // Only of a terminal that answered them in time, or may yet.
    if (bytes.empty() || (!replies_.waiting() && !replies_.answered())) return;
    bytes += kDeviceAttributesQuery;
    ++asked_;
    askedAt_ = now;
}

bool TerminalPictures::owed(Clock::time_point now) const {
    constexpr auto kGiveUpAfter = std::chrono::seconds(60);
    return replies_.answered() && asked_ > replies_.deviceAnswers() && now - askedAt_ < kGiveUpAfter;
}

std::string TerminalPictures::notice() {
    if (noticeGiven_ || replies_.waiting() || asked_ == 0) return {};
    if (choice_ != TerminalGraphics::Kitty && choice_ != TerminalGraphics::Sixel) return {};
    bool kitty = choice_ == TerminalGraphics::Kitty;
    bool shows = place_.tmux ? place_.passthrough && place_.outside == choice_
                 : kitty     ? replies_.kitty()
                             : replies_.sixel();
    if (kitty && place_.tmux && !place_.passthrough) shows = false;
    noticeGiven_ = true;
    if (shows) return {};
    return std::string("the terminal did not answer as one that shows ") + (kitty ? "kitty" : "sixel") +
           " pictures; drawing them as asked";
}

namespace {

// A few bytes, waiting at most a second for a terminal that takes them slowly.
void writeWithin(int fd, std::string_view bytes) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!bytes.empty() && std::chrono::steady_clock::now() < deadline) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(size_t(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 50);
        } else {
            return;
        }
    }
}

}  // namespace

bool TerminalPictures::cut(int fd) {
    if (!busy()) return false;
    std::string_view done(pending_.data(), sent_);
    size_t end = done.rfind("\x1b\\");
    std::string close;
    // A sixel image (or tmux's wrapping) begun and not ended: ST ends it.
    size_t dcs = done.rfind("\x1bP");
    if (dcs != std::string_view::npos && (end == std::string_view::npos || dcs > end)) close = "\x1b\\";
    // A kitty image: the chunk begun is ended, and the image if more chunks were to come.
    size_t apc = done.rfind("\x1b_G");
    if (close.empty() && apc != std::string_view::npos) {
        bool open = end == std::string_view::npos || apc > end;
        std::string_view chunk = done.substr(apc, done.find(';', apc) - apc);
        if (open) close = "\x1b\\";
        if (chunk.find("m=1") != std::string_view::npos) close += "\x1b_Gm=0;\x1b\\";
    }
    gInFlight = 0;
    pending_.clear();
    sent_ = 0;
    forgetOwed();
    writeWithin(fd, close);
    return true;
}

void endPictureInFlight(int fd) {
    int kind = gInFlight;
    if (!kind) return;
    gInFlight = 0;
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // ST ends the sixel or APC; kitty then hears that the chunked image is over.
    static constexpr char kSixelEnd[] = "\x1b\\";
    static constexpr char kKittyEnd[] = "\x1b\\\x1b_Gm=0;\x1b\\";
    ssize_t ignored =
        kind == 2 ? ::write(fd, kKittyEnd, sizeof kKittyEnd - 1) : ::write(fd, kSixelEnd, sizeof kSixelEnd - 1);
    (void)ignored;
}

}  // namespace pcbox
