// The browser side of a run, as the PC's module (pcbox.mjs) provides it: its
// clock, a wait that gives the browser its turn, the host keys it has caught,
// and where frames, the screen's text and the speaker go.
#pragma once

#include <cstdint>
#include <string>

namespace pcbox::web {

// Milliseconds of the page's clock (performance.now), as the engine's clock reads it.
double nowMs();
// Lets the browser run (draw, take events) for up to `milliseconds`; returns
// early when a host key arrives. 0 only gives the browser a turn.
void waitForBrowser(double milliseconds);

// A key event, text pasted or typed without key events (input methods, soft
// keyboards), a key of the page's key row by name, or the person's stop of the key script.
struct HostInput {
    enum class Kind { Key, Paste, Text, Named, StopScript } kind = Kind::Key;
    int usage = -1;  // Key: USB usage of the key (web_keys.h), -1 for none
    bool pressed = false;
    bool ctrlHeld = false;
    std::string text;  // Paste, Text: UTF-8; Named: a key script's key name ("Alt+F7")
};
// The next input the page caught, oldest first; false when none waits.
bool nextHostInput(HostInput& input);

// A 640 x 350 frame, RGBA bytes, to the canvas.
void showFrame(const uint8_t* rgba, int width, int height);
// The text screen's 25 lines (UTF-8, each ended by LF) to #text-screen; empty in a graphics mode.
void showText(const std::string& lines, bool graphics);
// The speaker: a square wave at this frequency, 0 for silence.
void playTone(int frequency);
// A tone that ended, as the tone log has it (window.pcboxPage.tones).
void tonePlayed(int frequency, int ticks);
// Whether the run waits for the person's key: the key script is used up and the
// program asks for the next key (main[data-waiting="keys"], for automated browsers).
void showWaitingForKeys(bool waiting);
// Steps of the key script still to come (0: the person types).
void showScriptLeft(size_t steps);
// The program now running, for the page's title.
void showProgram(const std::string& name);
// A printer job ended: LPT1.PRN as it is now holds it whole (the page's jobs, and a time to keep the file).
void printerJobEnded();

}  // namespace pcbox::web
