#include "platform/host/web/web_display.h"

#include <algorithm>

#include "platform/host/cursor_blink.h"
#include "platform/host/keys/key_script.h"
#include "platform/host/keys/usb_keys.h"
#include "platform/host/screen.h"
#include "platform/host/web/web_page.h"
#include "platform/machine/pit.h"
#include "platform/video/video.h"

namespace pcbox {

namespace {

constexpr double kFrameMs = 16;  // about 60 frames a second
// Work gives the browser a turn this often, so that the page draws and takes keys.
constexpr double kTurnEveryMs = 12;
// The Ctrl and Shift of the page's paste key are let go before the text, as in the window.
const std::vector<uint8_t> kReleasePasteModifiers = {0x9D, 0xAA, 0xB6};

}  // namespace

WebDisplay::WebDisplay(Machine& machine) : machine_(machine) {
    lastTurnMs_ = web::nowMs();
    draw(Draw::Always);
}

std::unique_ptr<Display> openWebDisplay(Machine& machine) { return std::make_unique<WebDisplay>(machine); }

void WebDisplay::service(RunEngine& engine) {
    engine_ = &engine;
    web::HostInput input;
    bool arrived = false;
    while (web::nextHostInput(input)) {
        arrived = true;
        switch (input.kind) {
            case web::HostInput::Kind::Paste:
                engine.queueKey(kReleasePasteModifiers);
                engine.queueText(input.text);
                continue;
            case web::HostInput::Kind::Text: engine.queueText(input.text); continue;
            case web::HostInput::Kind::Named: {
                std::vector<uint8_t> named;
                if (keyNameScanCodes(input.text, named)) engine.queueKey(std::move(named));
                continue;
            }
            case web::HostInput::Kind::StopScript: engine.stopScript(); continue;
            case web::HostInput::Kind::Key: break;
        }
        uint8_t codes[8];
        const int n = pcScanCodesOfUsbKey(input.usage, input.pressed, input.ctrlHeld, codes);
        if (n > 0) engine.queueKey(std::vector<uint8_t>(codes, codes + n));
    }
    if (arrived || !engine.scriptDone()) setWaitingForKeys(false);
    const size_t left = engine.scriptStepsLeft();
    if (left != shownScriptLeft_) {
        shownScriptLeft_ = left;
        web::showScriptLeft(left);
    }
}

void WebDisplay::sleep(int milliseconds) {
    draw(Draw::IfChanged);
    // Only keys can make the program go on now, and the script has none left.
    if (engine_ && engine_->scriptDone() && engine_->keysWaiting() == 0) setWaitingForKeys(true);
    double timeout = std::max(1, milliseconds);
    // Text modes blink: look again when the blink phase changes.
    if (!machine_.video().graphicsMode()) timeout = std::min(timeout, msUntilBlinkPhaseChanges(web::nowMs()));
    web::waitForBrowser(timeout);
    lastTurnMs_ = web::nowMs();
}

void WebDisplay::present(Machine&, bool force) {
    draw(force ? Draw::Always : Draw::IfDue);
    if (web::nowMs() - lastTurnMs_ < kTurnEveryMs) return;
    web::waitForBrowser(0);
    lastTurnMs_ = web::nowMs();
}

void WebDisplay::speaker(int frequency) {
    if (frequency == shownTone_) return;
    web::playTone(frequency);
    shownTone_ = frequency;
}

void WebDisplay::tonePlayed(const Tone& tone) { web::tonePlayed(tone.frequency, tone.ticks); }

void WebDisplay::programChanged(const std::string& name) { web::showProgram(name); }

void WebDisplay::printerJobEnded() { web::printerJobEnded(); }

void WebDisplay::runEnded(Machine&, const RunEnd&) {
    draw(Draw::Always);
    if (shownScriptLeft_ != 0) web::showScriptLeft(shownScriptLeft_ = 0);
    speaker(0);
    setWaitingForKeys(false);
}

void WebDisplay::setWaitingForKeys(bool waiting) {
    if (waiting == waitingForKeys_) return;
    waitingForKeys_ = waiting;
    web::showWaitingForKeys(waiting);
}

void WebDisplay::draw(Draw when) {
    const double now = web::nowMs();
    if (when == Draw::IfDue && now - lastFrameMs_ < kFrameMs) return;
    const Video& video = machine_.video();
    const bool graphics = video.graphicsMode();
    const int phase = graphics ? 0 : blinkPhase(now);
    const Video::TextView view = video.textView();
    const int cursor = graphics || !view.cursorVisible ? -1 : view.cursorRow * 256 + view.cursorColumn;
    const uint64_t changes = video.changeCount();
    if (when != Draw::Always && changes == shownChanges_ && phase == shownPhase_ && cursor == shownCursor_) return;

    video.renderRgb(rgb_, blinkRenderOptions(phase));
    rgba_.resize(rgb_.size());
    // Canvas pixels are R, G, B, A bytes in memory: 0xAABBGGRR as a little-endian word.
    for (size_t i = 0; i < rgb_.size(); ++i) {
        const uint32_t p = rgb_[i];
        rgba_[i] = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
    }
    web::showFrame(reinterpret_cast<const uint8_t*>(rgba_.data()), Video::kScreenWidth, Video::kScreenHeight);
    lastFrameMs_ = now;
    shownPhase_ = phase;
    shownCursor_ = cursor;

    if (changes != shownChanges_ || !textShown_) {
        std::string text = graphics ? std::string() : cellsAsUtf8(readTextScreen(machine_).cells);
        if (!textShown_ || graphics != shownGraphics_ || text != shownText_) {
            web::showText(text, graphics);
            shownText_ = std::move(text);
            shownGraphics_ = graphics;
            textShown_ = true;
        }
    }
    shownChanges_ = changes;
}

}  // namespace pcbox
