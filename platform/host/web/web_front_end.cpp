#include "platform/host/web/web_front_end.h"

#include <algorithm>

#include "platform/host/headless.h"
#include "platform/host/web/web_page.h"
#include "platform/machine/keyboard_controller.h"
#include "platform/machine/pit.h"
#include "platform/video/video.h"

namespace pcbox {

namespace {

// Work gives the browser a turn this often, so that the page draws and takes keys.
constexpr double kYieldEveryMs = 12;
// After a stall (a hidden tab) the clock jumps rather than racing through the backlog.
constexpr int kMostTicksAtOnce = 19;

}  // namespace

WebFrontEnd::WebFrontEnd(Machine& machine, std::vector<KeyStep> script, std::function<void()> dump)
    : screen_(machine), script_(std::move(script)), dump_(std::move(dump)) {
    lastClockMs_ = lastYieldMs_ = web::nowMs();
    screen_.update(WebScreen::Draw::Always);
}

WebFrontEnd::~WebFrontEnd() {
    // The last screen stays on the page; the speaker does not.
    screen_.update(WebScreen::Draw::Always);
    web::playTone(0);
    setWaitingForKeys(false);
}

void WebFrontEnd::setWaitingForKeys(bool waiting) {
    if (waiting == waitingForKeys_) return;
    waitingForKeys_ = waiting;
    web::showWaitingForKeys(waiting);
}

std::unique_ptr<FrontEnd> openWebFrontEnd(Machine& machine, std::vector<KeyStep> script, std::function<void()> dump) {
    return std::make_unique<WebFrontEnd>(machine, std::move(script), std::move(dump));
}

void WebFrontEnd::programChanged(const std::string& name) { web::showProgram(name); }

double WebFrontEnd::msUntilNextTick(Machine& machine) const {
    const int divisor = machine.pit().timerDivisor();
    const double tickMs = 1000.0 * double(divisor > 0 ? divisor : 65536) / double(Pit::kInputClock);
    return std::max(0.0, (1.0 - tickFraction_) * tickMs);
}

void WebFrontEnd::scriptStep(Machine& machine, bool& typed) {
    // Script keys come first, one per tick, while the program waits.
    while (scriptNext_ < script_.size() && ticks_ >= scriptResumeTick_ && ticks_ > lastKeyTick_) {
        const KeyStep& step = script_[scriptNext_++];
        if (step.kind == KeyStep::Kind::Dump) {
            if (dump_) dump_();
            continue;
        }
        if (step.kind == KeyStep::Kind::Ticks) {
            scriptResumeTick_ = ticks_ + uint64_t(std::max(0, step.ticks));
            return;
        }
        typeScanCodes(machine, step.scanCodes);
        setWaitingForKeys(false);
        lastKeyTick_ = ticks_;
        typed = true;
        return;
    }
}

bool WebFrontEnd::pump(Machine& machine, bool forInput, WebScreen::Draw draw) {
    // May run nested: a tick can open a pop-up (a resident's hook) that waits
    // for keys in here again, and it must see time and keys go on.
    const double now = web::nowMs();
    const int divisor = machine.pit().timerDivisor();
    tickFraction_ += (now - lastClockMs_) / 1000.0 * double(Pit::kInputClock) / double(divisor > 0 ? divisor : 65536);
    lastClockMs_ = now;
    int owed = std::min(int(tickFraction_), kMostTicksAtOnce);
    tickFraction_ -= int(tickFraction_);
    bool arrived = false;
    for (int i = 0; i < owed; ++i) {
        ++ticks_;
        machine.tick();
        arrived = true;
    }

    std::vector<uint8_t> keys;
    screen_.takeHostKeys(keys);
    const bool scriptTyping = scriptNext_ < script_.size();
    if (scriptTyping) {
        heldKeys_.insert(heldKeys_.end(), keys.begin(), keys.end());
    } else {
        if (!heldKeys_.empty()) keys.insert(keys.begin(), heldKeys_.begin(), heldKeys_.end());
        heldKeys_.clear();
        if (!keys.empty()) {
            typeScanCodes(machine, keys);
            setWaitingForKeys(false);
            arrived = true;
        }
    }
    if (forInput) scriptStep(machine, arrived);
    screen_.update(draw);
    return arrived;
}

void WebFrontEnd::safePoint(Machine& machine) {
    const double now = web::nowMs();
    if (now - lastYieldMs_ < kYieldEveryMs) return;
    pump(machine, false, WebScreen::Draw::IfDue);
    lastYieldMs_ = web::nowMs();
    web::waitForBrowser(0);
}

void WebFrontEnd::waitForInput(Machine& machine) {
    // Returns once a key went in or a tick passed: a poll that finds no key is a wait too.
    for (;;) {
        if (pump(machine, true, WebScreen::Draw::IfChanged)) return;
        // Only keys can make this program go on now, and the script has none left.
        if (scriptNext_ >= script_.size()) setWaitingForKeys(true);
        double timeout = msUntilNextTick(machine);
        if (!machine.video().graphicsMode()) timeout = std::min(timeout, screen_.msUntilBlinkChange());
        lastYieldMs_ = web::nowMs();
        web::waitForBrowser(std::max(1.0, timeout));
    }
}

void WebFrontEnd::halt(Machine& machine) {
    for (;;) {
        if (pump(machine, false, WebScreen::Draw::IfChanged)) return;
        lastYieldMs_ = web::nowMs();
        web::waitForBrowser(std::max(1.0, msUntilNextTick(machine)));
    }
}

}  // namespace pcbox
