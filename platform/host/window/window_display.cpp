#include "platform/host/window/window_display.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/cursor_blink.h"
#include "platform/host/window/sdl_library.h"
#include "platform/host/window/window_keys.h"
#include "platform/machine/pit.h"
#include "platform/video/video.h"

namespace pcbox {

namespace {

// Only reached once open() has found the library.
const SdlLibrary& sdl() { return *sdlLibrary(); }

constexpr int kWidth = Video::kScreenWidth;
constexpr int kHeight = Video::kScreenHeight;
constexpr uint32_t kFrameMs = 16;     // at most about 60 frames a second
constexpr uint64_t kNoticeMs = 3000;  // a notice stays in the title this long
constexpr int16_t kAmplitude = 3000;
constexpr int kBellHz = 880;
constexpr uint64_t kBellMs = 120;

// Standard error goes to /dev/null while this lives.
class QuietStandardError {
public:
    QuietStandardError() {
        std::fflush(stderr);
        saved_ = ::dup(2);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, 2);
        if (null >= 0) ::close(null);
    }
    ~QuietStandardError() {
        if (saved_ < 0) return;
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

static_assert(kHostScancodes == SDL_NUM_SCANCODES);

// The keys of the main block that type characters (letters, digits, blank, punctuation).
bool typesCharacter(int scancode) {
    return (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_0) ||
           (scancode >= SDL_SCANCODE_SPACE && scancode <= SDL_SCANCODE_SLASH) ||
           scancode == SDL_SCANCODE_NONUSBACKSLASH;
}

// A dead key has no character of its own: X11 gives it SDL's "unknown" keycode (the scancode
// flag alone), others the combining accent it puts on the next letter.
bool deadKeySymbol(int32_t symbol) {
    return (symbol & SDLK_SCANCODE_MASK) != 0 || (symbol >= 0x300 && symbol <= 0x36F);
}

constexpr int kModifierKeys[] = {SDL_SCANCODE_LCTRL, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_LALT,
                                 SDL_SCANCODE_RCTRL, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_RALT};

// Whether text is what the PC's US key at that place types, Shift as held (a letter in either case).
bool textOfUsKey(const char* text, int scancode, uint16_t modifiers) {
    if (!text[0] || text[1] || static_cast<unsigned char>(text[0]) < 0x20 || static_cast<unsigned char>(text[0]) > 0x7E)
        return false;
    std::vector<uint8_t> codes;
    if (!pcbox::characterKey(char32_t(text[0]), codes) || codes.empty()) return false;
    const bool shifted = codes[0] == 0x2A;
    const uint8_t make = shifted ? codes[1] : codes[0];
    uint8_t own[8];
    if (pcScanCodes(SDL_Scancode(scancode), true, false, own) != 1 || own[0] != make) return false;
    return std::isalpha(static_cast<unsigned char>(text[0])) || shifted == ((modifiers & KMOD_SHIFT) != 0);
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

WindowDisplay::WindowDisplay(Machine& machine, WindowSettings settings)
    : machine_(machine), settings_(std::move(settings)) {}

std::unique_ptr<WindowDisplay> WindowDisplay::open(Machine& machine, WindowSettings settings) {
    if (!sdlLibrary()) return nullptr;  // no SDL on this host: no window
    std::unique_ptr<WindowDisplay> front(new WindowDisplay(machine, std::move(settings)));
    if (!front->init()) return nullptr;
    return front;
}

std::unique_ptr<Display> openWindowDisplay(Machine& machine, WindowSettings settings) {
    return WindowDisplay::open(machine, std::move(settings));
}

bool WindowDisplay::init() {
    // What SDL, its video drivers and the sound libraries say while they look for a display or a
    // card (libwayland's "XDG_RUNTIME_DIR is invalid", a missing card) is kept off standard error:
    // pcbox says itself what it could not open, or falls back to the terminal without a word.
    QuietStandardError quiet;
    // Ctrl-C in the starting terminal keeps its usual meaning.
    sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl().InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // Without a display SDL may still come up on a driver that shows nobody anything;
    // that counts as no window unless it was asked for by name.
    const char* driver = sdl().GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
         std::strcmp(driver, "evdev") == 0) &&
        !(asked && std::strcmp(asked, driver) == 0))
        return false;

    int scale = 1;
    SDL_DisplayMode desktop;
    if (sdl().GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
        while (640 * (scale + 1) <= desktop.w * 9 / 10 && 480 * (scale + 1) <= desktop.h * 9 / 10) ++scale;
    }
    window_ = sdl().CreateWindow("pcbox", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640 * scale, 480 * scale,
                                 SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) return false;
    renderer_ = sdl().CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    // OpenGL done on the processor (Mesa's llvmpipe, as under Xvfb) wakes a pool of threads
    // for every frame; SDL's own software renderer draws the same frame on this thread.
    if (renderer_ && softwareOpenGl()) {
        sdl().DestroyRenderer(renderer_);
        renderer_ = nullptr;
        // ...and shows it through the X server's shared memory, not through that OpenGL again.
        sdl().SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    if (!renderer_) renderer_ = sdl().CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) return false;
    // Nearest-neighbour scaling keeps the pixels sharp.
    sdl().SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // Characters come as text too, for keys a US layout lacks (see keyEvent).
    sdl().StartTextInput();
    texture_ = sdl().CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
    if (!texture_) return false;
    sdl().SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);

    // Sound opens with the first tone and closes after a silence (see updateAudio).
    draw();
    return true;
}

// Whether the renderer draws through an OpenGL that runs on the processor.
bool WindowDisplay::softwareOpenGl() const {
    SDL_RendererInfo info{};
    if (sdl().GetRendererInfo(renderer_, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(sdl().GL_GetProcAddress("glGetString"));
    constexpr unsigned kGlRenderer = 0x1F01;
    const char* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
    if (!name) return false;
    const std::string renderer = name;
    return renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos ||
           renderer.find("Software Rasterizer") != std::string::npos ||
           renderer.find("SwiftShader") != std::string::npos;
}

void WindowDisplay::updateAudio() {
    const uint64_t now = sdl().GetTicks64();
    if (bellUntilMs_ && now >= bellUntilMs_) {
        bellUntilMs_ = 0;
        bellFrequency_.store(0, std::memory_order_relaxed);
    }
    if (frequency_.load(std::memory_order_relaxed) > 0 || bellFrequency_.load(std::memory_order_relaxed) > 0) {
        lastSoundMs_ = now;
        if (audioDevice_ != 0 || audioFailed_) return;
        // Sound is welcome but not needed: without an audio device the run goes on silent.
        QuietStandardError quiet;
        if (sdl().InitSubSystem(SDL_INIT_AUDIO) != 0) {
            audioFailed_ = true;
            return;
        }
        SDL_AudioSpec want{}, have{};
        want.freq = 44100;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 1024;
        want.callback = &WindowDisplay::audioCallback;
        want.userdata = this;
        audioDevice_ = sdl().OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (audioDevice_ == 0) {
            sdl().QuitSubSystem(SDL_INIT_AUDIO);
            audioFailed_ = true;
            return;
        }
        audioRate_ = have.freq;
        sdl().PauseAudioDevice(audioDevice_, 0);
    } else if (audioDevice_ != 0 && now - lastSoundMs_ >= kAudioIdleMs) {
        // SDL's audio thread and its device watcher wake all the time, silent or not.
        closeAudio();
    }
}

void WindowDisplay::closeAudio() {
    if (audioDevice_ == 0) return;
    sdl().CloseAudioDevice(audioDevice_);
    audioDevice_ = 0;
    sdl().QuitSubSystem(SDL_INIT_AUDIO);
}

// How long the window may sleep: until the next blink phase in text modes,
// the end of a notice in the title, or the closing of a silent audio device.
int WindowDisplay::sleepLimitMs(int milliseconds) const {
    const uint64_t now = sdl().GetTicks64();
    int64_t limit = milliseconds;
    if (!machine_.video().graphicsMode())
        limit = std::min<int64_t>(limit, int64_t(msUntilBlinkPhaseChanges(double(now))));
    if (noticeUntilMs_) limit = std::min<int64_t>(limit, int64_t(noticeUntilMs_) - int64_t(now) + 1);
    if (bellUntilMs_) limit = std::min<int64_t>(limit, int64_t(bellUntilMs_) - int64_t(now) + 1);
    if (audioDevice_ != 0 && frequency_.load(std::memory_order_relaxed) == 0)
        limit = std::min<int64_t>(limit, int64_t(lastSoundMs_ + kAudioIdleMs) - int64_t(now) + 1);
    return int(std::max<int64_t>(1, limit));
}

WindowDisplay::~WindowDisplay() {
    closeAudio();
    if (texture_) sdl().DestroyTexture(texture_);
    if (renderer_) sdl().DestroyRenderer(renderer_);
    if (window_) sdl().DestroyWindow(window_);
    // All of SDL goes, the session bus connection its video drivers opened too.
    sdl().Quit();
}

void WindowDisplay::audioCallback(void* self, uint8_t* stream, int length) {
    auto* front = static_cast<WindowDisplay*>(self);
    auto* samples = reinterpret_cast<int16_t*>(stream);
    const int count = length / int(sizeof(int16_t));
    int frequency = front->frequency_.load(std::memory_order_relaxed);
    if (frequency <= 0) frequency = front->bellFrequency_.load(std::memory_order_relaxed);
    if (frequency <= 0 || frequency >= front->audioRate_ / 2) {
        std::fill(samples, samples + count, int16_t(0));
        front->phase_ = 0;
        return;
    }
    const double step = double(frequency) / front->audioRate_;
    for (int i = 0; i < count; ++i) {
        samples[i] = front->phase_ < 0.5 ? kAmplitude : int16_t(-kAmplitude);
        front->phase_ += step;
        if (front->phase_ >= 1.0) front->phase_ -= std::floor(front->phase_);
    }
}

std::string WindowDisplay::title() const {
    const char* t = window_ ? sdl().GetWindowTitle(window_) : "";
    return t ? t : "";
}

void WindowDisplay::setTitle(const std::string& title) { sdl().SetWindowTitle(window_, title.c_str()); }

void WindowDisplay::programChanged(const std::string& name) {
    // The session prompt is pcbox itself; a program started from it is named.
    baseTitle_ = (name.empty() || name == "COMMAND") ? "pcbox" : "pcbox - " + name;
    if (sdl().GetTicks64() >= noticeUntilMs_) setTitle(baseTitle_);
}

bool WindowDisplay::fullScreen() const {
    return (sdl().GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void WindowDisplay::toggleFullScreen() {
    sdl().SetWindowFullscreen(window_, fullScreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    redraw_ = true;
}

void WindowDisplay::takeScreenshot() {
    std::string error, name;
    if (settings_.screenshot) {
        std::vector<uint32_t> pixels;
        if (!captureFrame(pixels)) {
            composeFrame();
            pixels = frame_;
            for (uint32_t& p : pixels) p &= 0xFFFFFFu;
        }
        name = settings_.screenshot(pixels, error);
    } else {
        error = "no place for screenshots";
    }
    setTitle(name.empty() ? "pcbox - screenshot failed: " + error : "pcbox - screenshot " + name);
    noticeUntilMs_ = sdl().GetTicks64() + kNoticeMs;
}

void WindowDisplay::notice(const std::string& text, bool bell) {
    setTitle("pcbox - " + text);
    noticeUntilMs_ = sdl().GetTicks64() + kNoticeMs;
    if (!bell) return;
    ++bellsRung_;
    bellUntilMs_ = sdl().GetTicks64() + kBellMs;
    bellFrequency_.store(kBellHz, std::memory_order_relaxed);
    updateAudio();
}

void WindowDisplay::paste(RunEngine* engine, bool primary) {
    if (!engine) return;
    // An SDL without the primary selection pastes the clipboard for it.
    const bool fromPrimary = primary && sdl().HasPrimarySelectionText && sdl().GetPrimarySelectionText;
    if (!(fromPrimary ? sdl().HasPrimarySelectionText() : sdl().HasClipboardText())) return;
    char* text = fromPrimary ? sdl().GetPrimarySelectionText() : sdl().GetClipboardText();
    if (!text) return;
    typeText(engine, text, TextSource::Pasted);
    sdl().free(text);
}

void WindowDisplay::typeText(RunEngine* engine, const char* text, TextSource source) {
    if (!engine || !*text) return;
    // Held modifiers are let go first, or the text would arrive as Ctrl, Shift or Alt keys; held again after.
    std::vector<uint8_t> release, press;
    for (int key : kModifierKeys) {
        if (!down_[size_t(key)]) continue;
        uint8_t codes[8];
        int n = pcScanCodes(SDL_Scancode(key), false, false, codes);
        release.insert(release.end(), codes, codes + n);
        n = pcScanCodes(SDL_Scancode(key), true, false, codes);
        press.insert(press.end(), codes, codes + n);
    }
    std::string refused;
    if (!release.empty()) engine->queueKey(release);
    if (!engine->queueText(text, source, &refused)) {
        if (!press.empty()) engine->queueKey(press);
        notice((source == TextSource::Pasted ? "paste not typed: " : "") + refused, true);
        return;
    }
    if (!press.empty()) engine->queueKey(press);
}

void WindowDisplay::sendKey(RunEngine* engine, int scancode, bool pressed, uint16_t modifiers) {
    if (scancode < 0 || size_t(scancode) >= down_.size()) return;
    // A release goes in only for a key whose press did.
    if (!pressed && !down_[size_t(scancode)]) return;
    down_[size_t(scancode)] = pressed;
    uint8_t codes[8];
    const int n = pcScanCodes(SDL_Scancode(scancode), pressed, (modifiers & KMOD_CTRL) != 0, codes);
    if (n > 0 && engine) engine->queueKey(std::vector<uint8_t>(codes, codes + n));
}

void WindowDisplay::settlePendingKey(RunEngine* engine) {
    if (pending_.scancode < 0) return;
    PendingKey key = pending_;
    pending_ = PendingKey{};
    if (!deadKeySymbol(key.symbol)) sendKey(engine, key.scancode, true, key.modifiers);
}

void WindowDisplay::keyEvent(RunEngine* engine, const SDL_Event& event) {
    const bool pressed = event.type == SDL_KEYDOWN;
    const int scancode = event.key.keysym.scancode;
    const uint16_t mod = event.key.keysym.mod;
    textIsPositionalKeys_ = false;
    if (!pressed) {
        if (pending_.scancode == scancode) settlePendingKey(engine);
        sendKey(engine, scancode, false, mod);
        return;
    }
    settlePendingKey(engine);
    // A character key waits for its text; with Ctrl, Alt or the logo key held it is a
    // command, typed by position (AltGr, the right Alt, makes characters on many layouts).
    if (typesCharacter(scancode) && !(mod & (KMOD_CTRL | KMOD_LALT | KMOD_GUI)) && sdl().IsTextInputActive()) {
        pending_ = PendingKey{scancode, mod, event.key.keysym.sym};
        return;
    }
    sendKey(engine, scancode, true, mod);
    textIsPositionalKeys_ = true;
}

void WindowDisplay::textEvent(RunEngine* engine, const char* text) {
    const bool positional = textIsPositionalKeys_;
    textIsPositionalKeys_ = false;
    if (pending_.scancode >= 0) {
        PendingKey key = pending_;
        pending_ = PendingKey{};
        if (textOfUsKey(text, key.scancode, key.modifiers)) sendKey(engine, key.scancode, true, key.modifiers);
        else typeText(engine, text, TextSource::Typed);  // its release then finds no press and stays out too
        return;
    }
    // The text of a key that went in by position (Alt+a, the keypad) is that key's;
    // any other is an input method's or a dead key's, with no key of its own.
    if (!positional) typeText(engine, text, TextSource::Typed);
}

bool WindowDisplay::hostShortcut(RunEngine* engine, int scancode, uint16_t mod) {
    const bool ctrl = mod & KMOD_CTRL, shift = mod & KMOD_SHIFT, alt = mod & KMOD_ALT;
    if (ctrl && shift && !alt && scancode == SDL_SCANCODE_V) {
        paste(engine, false);
        return true;
    }
    if (alt && !ctrl && !shift && (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER)) {
        toggleFullScreen();
        return true;
    }
    if (ctrl && !shift && !alt && scancode == SDL_SCANCODE_F5) {
        takeScreenshot();
        return true;
    }
    return false;
}

void WindowDisplay::handleEvent(RunEngine* engine, const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT: closed_ = true; break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                redraw_ = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_MIDDLE) paste(engine, true);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool pressed = event.type == SDL_KEYDOWN;
            const int scancode = event.key.keysym.scancode;
            if (ended_) {
                // Any key but a modifier on its own (the start of a shortcut) closes the window.
                const bool modifier = scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI;
                if (pressed && !modifier && !hostShortcut(nullptr, scancode, event.key.keysym.mod)) dismissed_ = true;
                break;
            }
            // The window's own keys: their press and release never reach the PC.
            if (hostShortcut(pressed ? engine : nullptr, scancode, event.key.keysym.mod)) break;
            keyEvent(engine, event);
            break;
        }
        case SDL_TEXTINPUT:
            if (!ended_) textEvent(engine, event.text.text);
            break;
        default: break;
    }
}

void WindowDisplay::service(RunEngine& engine) {
    updateAudio();
    SDL_Event event;
    while (sdl().PollEvent(&event)) handleEvent(&engine, event);
    if (closed_) throw HostClosed();
    if (noticeUntilMs_ && sdl().GetTicks64() >= noticeUntilMs_) {
        noticeUntilMs_ = 0;
        setTitle(baseTitle_);
    }
}

void WindowDisplay::speaker(int frequency) {
    frequency_.store(frequency, std::memory_order_relaxed);
    updateAudio();
}

void WindowDisplay::sleep(int milliseconds) {
    sdl().WaitEventTimeout(nullptr, sleepLimitMs(milliseconds));
    updateAudio();
}

void WindowDisplay::present(Machine&, bool force) {
    const uint64_t now = sdl().GetTicks64();
    if (!force && now - lastFrameMs_ < kFrameMs) return;
    const Video& video = machine_.video();
    const int phase = video.graphicsMode() ? 0 : blinkPhase(double(now));
    if (!force && !redraw_ && video.changeCount() == lastChange_ && phase == lastPhase_) return;
    draw();
}

void WindowDisplay::runEnded(Machine& machine, const RunEnd& end) {
    frequency_.store(0, std::memory_order_relaxed);
    if (end.kind == RunEnd::Kind::Closed || end.kind == RunEnd::Kind::Signal || closed_) return;
    // A run that a key script or piped answers drove to its end needs nobody to read it, and EXIT at
    // the prompt means close.
    const bool driven = (end.scriptGiven || end.answersGiven) && !end.personTyped;
    if (end.kind == RunEnd::Kind::Exited && (driven || end.program == "COMMAND")) return;
    std::string how =
        end.kind == RunEnd::Kind::Fault ? "stopped by a fault" : "ended with status " + std::to_string(end.status);
    // Named as the person named it; the prompt is pcbox itself.
    std::string what =
        end.program == "COMMAND" ? "pcbox" : "pcbox - " + (end.named.empty() ? lowerCase(end.program) : end.named);
    baseTitle_ = what + " " + how + " - press a key to close";
    setTitle(baseTitle_);
    ended_ = true;
    while (!dismissed_ && !closed_) {
        SDL_Event event;
        while (sdl().PollEvent(&event)) handleEvent(nullptr, event);
        if (noticeUntilMs_ && sdl().GetTicks64() >= noticeUntilMs_) {
            noticeUntilMs_ = 0;
            setTitle(baseTitle_);
        }
        present(machine, false);
        // Nothing runs any more: wake for a key, a blink or the notice's end.
        sdl().WaitEventTimeout(nullptr, sleepLimitMs(int(RunEngine::kIdleSleepMs)));
        updateAudio();
    }
}

void WindowDisplay::composeFrame() {
    const Video& video = machine_.video();
    const uint64_t now = sdl().GetTicks64();
    const int phase = blinkPhase(double(now));
    video.renderRgb(frame_, blinkRenderOptions(phase));
    for (uint32_t& p : frame_) p |= 0xFF000000u;
    lastChange_ = video.changeCount();
    lastPhase_ = video.graphicsMode() ? 0 : phase;
    sdl().UpdateTexture(texture_, nullptr, frame_.data(), kWidth * int(sizeof(uint32_t)));
}

void WindowDisplay::draw() {
    composeFrame();
    int w = 0, h = 0;
    sdl().GetRendererOutputSize(renderer_, &w, &h);
    // The display's 4:3 shape, as large as fits, centred on black.
    SDL_Rect dst{0, 0, w, h};
    if (int64_t(w) * 3 > int64_t(h) * 4) {
        dst.w = h * 4 / 3;
        dst.x = (w - dst.w) / 2;
    } else {
        dst.h = w * 3 / 4;
        dst.y = (h - dst.h) / 2;
    }
    sdl().SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl().RenderClear(renderer_);
    sdl().RenderCopy(renderer_, texture_, nullptr, &dst);
    sdl().RenderPresent(renderer_);
    lastFrameMs_ = sdl().GetTicks64();
    redraw_ = false;
}

bool WindowDisplay::captureFrame(std::vector<uint32_t>& out) {
    composeFrame();
    if (!sdl().RenderTargetSupported(renderer_)) return false;
    SDL_Texture* target =
        sdl().CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, kWidth, kHeight);
    if (!target) return false;
    out.assign(size_t(kWidth) * kHeight, 0);
    bool ok = sdl().SetRenderTarget(renderer_, target) == 0 &&
              sdl().RenderCopy(renderer_, texture_, nullptr, nullptr) == 0 &&
              sdl().RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(),
                                     kWidth * int(sizeof(uint32_t))) == 0;
    sdl().SetRenderTarget(renderer_, nullptr);
    sdl().DestroyTexture(target);
    for (uint32_t& p : out) p &= 0xFFFFFFu;
    draw();
    return ok;
}

}  // namespace pcbox
