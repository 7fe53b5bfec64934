// The web page as the run engine's display: frames on the canvas (text modes
// with their blinking cursor and characters, and mode 10h), the text screen in
// #text-screen, the speaker through Web Audio, and the keys and pasted text
// the page caught handed to the engine. Under Asyncify every wait, and every
// few milliseconds of work, gives the browser its turn.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/run_engine.h"
#include "platform/machine/machine.h"

namespace pcbox {

class WebDisplay final : public Display {
public:
    explicit WebDisplay(Machine& machine);

    bool realTime() const override { return true; }
    void service(RunEngine& engine) override;
    // Draws what changed, then lets the browser run until a key or the time is up.
    void sleep(int milliseconds) override;
    // The page's wait ends at a key or any other input, so a wait may last
    // until the next tick, and an idle PC's wait until the next input (or the
    // text cursor's next blink).
    int longestSleepMs() const override { return 1000; }
    bool wakesOnHostEvents() const override { return true; }
    bool personTypes() const override { return true; }
    void present(Machine& machine, bool force) override;
    void speaker(int frequency) override;
    void tonePlayed(const Tone& tone) override;
    void programChanged(const std::string& name) override;
    void printerJobEnded() override;
    // The last screen stays on the page; the speaker stops.
    void runEnded(Machine& machine, const RunEnd& end) override;

private:
    enum class Draw {
        IfDue,      // when the picture changed and a frame is due (about 60 a second): during work
        IfChanged,  // when the picture changed: before the run sleeps
        Always,
    };
    void draw(Draw when);
    void setWaitingForKeys(bool waiting);

    Machine& machine_;
    RunEngine* engine_ = nullptr;
    std::vector<uint32_t> rgb_;
    std::vector<uint32_t> rgba_;
    double lastFrameMs_ = -1e9;
    double lastTurnMs_ = 0;
    uint64_t shownChanges_ = ~uint64_t(0);
    int shownPhase_ = -1;
    int shownCursor_ = -1;
    std::string shownText_;
    bool shownGraphics_ = false;
    bool textShown_ = false;
    int shownTone_ = -1;
    bool waitingForKeys_ = false;
    size_t shownScriptLeft_ = 0;
};

std::unique_ptr<Display> openWebDisplay(Machine& machine);

}  // namespace pcbox
