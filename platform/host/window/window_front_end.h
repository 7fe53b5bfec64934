// The window: the virtual display in an SDL2 window at its 4:3 shape, host
// keys to the keyboard controller, the speaker through SDL audio, time from
// the host clock (about 18.2 ticks a second).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace pcbox {

class WindowFrontEnd final : public FrontEnd {
public:
    // nullptr when no window can be opened (no display).
    static std::unique_ptr<WindowFrontEnd> open(Machine& machine);
    ~WindowFrontEnd() override;
    WindowFrontEnd(const WindowFrontEnd&) = delete;
    WindowFrontEnd& operator=(const WindowFrontEnd&) = delete;

    void waitForInput(Machine& machine) override;
    void halt(Machine& machine) override;
    void safePoint(Machine& machine) override;
    void programChanged(const std::string& name) override;

    // Draws a frame now, as the window shows it, and reads the 640 x 350
    // picture back from the window's texture as 0xRRGGBB. False when the
    // renderer cannot read back.
    bool captureFrame(std::vector<uint32_t>& out);
    std::string title() const;

private:
    explicit WindowFrontEnd(Machine& machine);
    bool init();
    // Runs host events, sound and owed ticks; true when a key or a tick came.
    bool service(Machine& machine);
    int deliverTicks(Machine& machine);
    void handleKey(Machine& machine, int scancode, bool pressed, bool ctrlHeld);
    void presentIfDue(bool force);
    void draw();
    void composeFrame();
    // Host milliseconds until the next tick is owed.
    uint32_t msUntilNextTick() const;
    static void audioCallback(void* self, uint8_t* stream, int length);
    void waitForEvent();

    Machine& machine_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    uint32_t audioDevice_ = 0;
    int audioRate_ = 44100;
    std::atomic<int> frequency_{0};
    double phase_ = 0;  // audio thread only

    uint64_t startMs_ = 0;
    uint64_t ticksDelivered_ = 0;
    uint64_t lastServiceMs_ = 0;
    uint64_t lastFrameMs_ = 0;
    uint64_t lastChange_ = ~uint64_t(0);
    int lastPhase_ = -1;
    bool redraw_ = true;
    bool closed_ = false;
    bool inputArrived_ = false;
    std::vector<uint32_t> frame_;
};

// The window front end, or nullptr when no window can be opened.
std::unique_ptr<FrontEnd> openWindowFrontEnd(Machine& machine);

}  // namespace pcbox
