// The front end of runs without a screen: virtual time and a key script.
// Time passes only when the program waits or halts, or when the script says so.
#pragma once

#include <functional>
#include <vector>

#include "platform/host/keys/key_script.h"
#include "platform/machine/machine.h"

namespace pcbox {

// Types one key: its make and break codes (with modifiers around them) go to
// the keyboard controller and are delivered while interrupts allow.
void typeScanCodes(Machine& machine, const std::vector<uint8_t>& scanCodes);

class HeadlessFrontEnd : public FrontEnd {
public:
    // dump is called at each {dump}, in order.
    HeadlessFrontEnd(std::vector<KeyStep> steps, std::function<void()> dump);

    // The next step: a key (one tick passes, then it is typed), {tick N}
    // (N ticks), {dump} (taken now, then the next step in the same wait).
    // Throws InputExhausted when no step is left.
    void waitForInput(Machine& machine) override;
    void halt(Machine& machine) override;

    bool exhausted() const { return next_ >= steps_.size(); }

private:
    std::vector<KeyStep> steps_;
    size_t next_ = 0;
    std::function<void()> dump_;
};

}  // namespace pcbox
