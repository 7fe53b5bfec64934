// The window: the virtual display in an SDL2 window at its 4:3 shape, host
// keys handed to the run engine, the speaker through SDL audio.
#pragma once

#include <atomic>
#include <bitset>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/run_engine.h"
#include "platform/machine/machine.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

// As many as SDL has scancodes (SDL_NUM_SCANCODES), without its header here.
inline constexpr size_t kHostScancodes = 512;

namespace pcbox {

// Host keys the window keeps for itself (documented in the README):
// Ctrl+Shift+V types the clipboard's text, the middle mouse button the
// primary selection's (the text last selected), Alt+Enter toggles full
// screen, Ctrl+F5 writes a screenshot PNG.
struct WindowSettings {
    // Writes a screenshot of 640 x 350 pixels (0xRRGGBB); returns the file's
    // name or, on failure, an empty string and sets error.
    std::function<std::string(const std::vector<uint32_t>&, std::string&)> screenshot;
};

class WindowDisplay final : public Display {
public:
    // nullptr when no window can be opened (no display).
    static std::unique_ptr<WindowDisplay> open(Machine& machine, WindowSettings settings = {});
    ~WindowDisplay() override;
    WindowDisplay(const WindowDisplay&) = delete;
    WindowDisplay& operator=(const WindowDisplay&) = delete;

    bool realTime() const override { return true; }
    void service(RunEngine& engine) override;
    void sleep(int milliseconds) override;
    // Its sleep ends at the host's next key or event: it may sleep to the next tick.
    int longestSleepMs() const override { return 1000; }
    bool wakesOnHostEvents() const override { return true; }
    bool personTypes() const override { return true; }
    void present(Machine& machine, bool force) override;
    void speaker(int frequency) override;
    void programChanged(const std::string& name) override;
    // In the title for a while, and the bell (a short tone of the window's own, not the PC's).
    void notice(const std::string& text, bool bell) override;
    // The last screen stays, with the status in the title, until a key or a
    // close; a run that its key script drove alone closes at once.
    void runEnded(Machine& machine, const RunEnd& end) override;

    // Draws a frame now, as the window shows it, and reads the 640 x 350
    // picture back from the window's texture as 0xRRGGBB. False when the
    // renderer cannot read back.
    bool captureFrame(std::vector<uint32_t>& out);
    std::string title() const;
    bool fullScreen() const;
    int bellsRung() const { return bellsRung_; }

private:
    WindowDisplay(Machine& machine, WindowSettings settings);
    bool init();
    // Handles one event; true when it was a key the window keeps for itself.
    void handleEvent(RunEngine* engine, const SDL_Event& event);
    bool hostShortcut(RunEngine* engine, int scancode, uint16_t modifiers);
    void keyEvent(RunEngine* engine, const SDL_Event& event);
    void textEvent(RunEngine* engine, const char* text);
    void sendKey(RunEngine* engine, int scancode, bool pressed, uint16_t modifiers);
    // A key held back for its text that got none: a dead key is dropped, any other goes in as pressed.
    void settlePendingKey(RunEngine* engine);
    // Text typed as paste types it (Alt and the keypad for what a US key lacks), the
    // modifiers the PC holds let go around it. Text with a character the PC
    // cannot take is not typed: a notice names it, with the bell.
    void typeText(RunEngine* engine, const char* text, TextSource source);
    // The clipboard's text, or the primary selection's.
    void paste(RunEngine* engine, bool primary);
    void toggleFullScreen();
    void takeScreenshot();
    void setTitle(const std::string& title);
    void draw();
    void composeFrame();
    static void audioCallback(void* self, uint8_t* stream, int length);

    Machine& machine_;
    WindowSettings settings_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool softwareOpenGl() const;
    void updateAudio();
    void closeAudio();
    int sleepLimitMs(int milliseconds) const;

    // A silent audio device is closed after this long.
    static constexpr uint64_t kAudioIdleMs = 2000;
    uint32_t audioDevice_ = 0;
    bool audioFailed_ = false;  // no sound here: not tried again for every tone
    uint64_t lastSoundMs_ = 0;
    int audioRate_ = 44100;
    std::atomic<int> frequency_{0};
    std::atomic<int> bellFrequency_{0};  // the window's own bell, while bellUntilMs_
    uint64_t bellUntilMs_ = 0;
    int bellsRung_ = 0;
    double phase_ = 0;  // audio thread only

    std::string baseTitle_ = "pcbox";
    uint64_t noticeUntilMs_ = 0;  // a notice (a screenshot's name) shows in the title until then
    uint64_t lastFrameMs_ = 0;
    uint64_t lastChange_ = ~uint64_t(0);
    int lastPhase_ = -1;
    bool redraw_ = true;
    bool closed_ = false;
    bool ended_ = false;      // the run is over: a key closes the window
    bool dismissed_ = false;  // ...and it was pressed
    std::vector<uint32_t> frame_;

    // Keys. A character key comes with its text from SDL's text input: the
    // key goes in by its position when the text is what the US key gives,
    // else the text goes in (é, £, a dead key's ê, another layout's letters).
    struct PendingKey {
        int scancode = -1;
        uint16_t modifiers = 0;
        int32_t symbol = 0;
    } pending_;
    bool textIsPositionalKeys_ = false;  // the next text is a key's that went in by position
    std::bitset<kHostScancodes> down_;   // keys whose make code the PC got
};

// The window, or nullptr when no window can be opened.
std::unique_ptr<Display> openWindowDisplay(Machine& machine, WindowSettings settings = {});

}  // namespace pcbox
