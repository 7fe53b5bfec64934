// What the page shows and hears of the PC: frames on the canvas (text modes
// with their blinking cursor and characters, mode 10h), the text screen as
// text, the speaker's tone; and the host keys it hands over as scan codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

namespace pcbox {

class WebScreen {
public:
    explicit WebScreen(Machine& machine);

    enum class Draw {
        IfDue,      // when the picture changed and a frame is due (about 60 a second): during work
        IfChanged,  // when the picture changed: before the run waits
        Always,
    };
    // Draws the frame and the text screen as asked; also passes on the tone.
    void update(Draw when);
    // The scan codes of the host key events that arrived, in order.
    void takeHostKeys(std::vector<uint8_t>& scanCodes);
    // Milliseconds until the blink phase next changes the picture (text modes).
    double msUntilBlinkChange() const;

private:
    Machine& machine_;
    std::vector<uint32_t> rgb_;
    std::vector<uint32_t> rgba_;
    double lastFrameMs_ = -1e9;
    uint64_t shownChanges_ = ~uint64_t(0);
    int shownPhase_ = -1;
    int shownCursor_ = -1;
    std::string shownText_;
    bool shownGraphics_ = false;
    bool textShown_ = false;
    int shownTone_ = -1;
};

}  // namespace pcbox
