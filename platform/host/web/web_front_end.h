// The page's front end: the host clock (at the rate the PIT is set to), the key
// script first and then the person's keys, the browser given its turn at every
// wait and every few milliseconds of work (Asyncify unwinds to it there).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/host/keys/key_script.h"
#include "platform/host/web/web_screen.h"
#include "platform/machine/machine.h"

namespace pcbox {

class WebFrontEnd final : public FrontEnd {
public:
    // dump is called at each {dump} of the script.
    WebFrontEnd(Machine& machine, std::vector<KeyStep> script, std::function<void()> dump);
    ~WebFrontEnd() override;

    void waitForInput(Machine& machine) override;
    void halt(Machine& machine) override;
    void safePoint(Machine& machine) override;
    void programChanged(const std::string& name) override;

private:
    // Raises the ticks the clock owes, passes on keys (the script's only when
    // the program waits for input) and draws; true when a key or a tick went in.
    bool pump(Machine& machine, bool forInput, WebScreen::Draw draw);
    void scriptStep(Machine& machine, bool& typed);
    double msUntilNextTick(Machine& machine) const;
    void setWaitingForKeys(bool waiting);

    WebScreen screen_;
    std::vector<KeyStep> script_;
    size_t scriptNext_ = 0;
    uint64_t scriptResumeTick_ = 0;
    std::function<void()> dump_;
    std::vector<uint8_t> heldKeys_;  // the person's keys while the script still types
    double lastClockMs_ = 0;
    double lastYieldMs_ = 0;
    double tickFraction_ = 0;
    uint64_t ticks_ = 0;
    uint64_t lastKeyTick_ = 0;
    bool waitingForKeys_ = false;
};

std::unique_ptr<FrontEnd> openWebFrontEnd(Machine& machine, std::vector<KeyStep> script, std::function<void()> dump);

}  // namespace pcbox
