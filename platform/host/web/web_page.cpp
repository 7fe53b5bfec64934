#include "platform/host/web/web_page.h"

#include <emscripten.h>

#include <cstdlib>

#include "platform/host/web/web_keys.h"

// Each function calls into Module.pcbox, which pcbox.mjs sets up for each PC before it starts.

// The JavaScript in these blocks is not C++: clang-format would break its operators.
// clang-format off
EM_JS(double, pcbox_page_now, (), { return performance.now(); });

EM_ASYNC_JS(void, pcbox_page_wait, (double milliseconds), { await Module.pcbox.wait(milliseconds); });

// The next input: 1 a key event (its code, at most `size` - 1 bytes, and flags),
// 2 pasted text, 3 typed text, 4 a key by name (in a buffer the caller frees),
// 5 the stop of the key script. 0 when none waits.
EM_JS(int, pcbox_page_next_input, (char* code, int size, int* flags, char** text), {
    const input = Module.pcbox.nextInput();
    if (!input) return 0;
    if (input.stop) return 5;
    const words = input.text !== undefined ? input.text : input.name;
    if (words !== undefined) {
        const length = lengthBytesUTF8(words) + 1;
        const buffer = _malloc(length);
        stringToUTF8(words, buffer, length);
        HEAP32[text >> 2] = buffer;
        return input.name !== undefined ? 4 : input.typed ? 3 : 2;
    }
    stringToUTF8(input.code, code, size);
    HEAP32[flags >> 2] = (input.pressed ? 1 : 0) | (input.ctrl ? 2 : 0);
    return 1;
});

EM_JS(void, pcbox_page_show_frame, (const uint8_t* rgba, int width, int height),
      { Module.pcbox.showFrame(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height); });

EM_JS(void, pcbox_page_show_text, (const char* lines, int graphics),
      { Module.pcbox.showText(UTF8ToString(lines), graphics != 0); });

EM_JS(void, pcbox_page_play_tone, (int frequency), { Module.pcbox.playTone(frequency); });

EM_JS(void, pcbox_page_tone_played, (int frequency, int ticks), { Module.pcbox.tonePlayed(frequency, ticks); });

EM_JS(void, pcbox_page_show_waiting, (int waiting), { Module.pcbox.showWaiting(waiting != 0); });

EM_JS(void, pcbox_page_show_script_left, (double steps), { Module.pcbox.showScriptLeft(steps); });

EM_JS(void, pcbox_page_show_program, (const char* name), { Module.pcbox.showProgram(UTF8ToString(name)); });

EM_JS(void, pcbox_page_printer_job_ended, (), { Module.pcbox.printerJobEnded(); });
// clang-format on

namespace pcbox::web {

double nowMs() { return pcbox_page_now(); }

void waitForBrowser(double milliseconds) { pcbox_page_wait(milliseconds); }

bool nextHostInput(HostInput& input) {
    char code[32] = {};
    int flags = 0;
    char* text = nullptr;
    const int kind = pcbox_page_next_input(code, int(sizeof code), &flags, &text);
    if (kind == 0) return false;
    input = HostInput{};
    if (kind == 5) {
        input.kind = HostInput::Kind::StopScript;
        return true;
    }
    if (kind >= 2) {
        input.kind = kind == 2 ? HostInput::Kind::Paste : kind == 3 ? HostInput::Kind::Text : HostInput::Kind::Named;
        input.text = text;
        std::free(text);
        return true;
    }
    input.usage = usbUsageOfKeyCode(code);
    input.pressed = (flags & 1) != 0;
    input.ctrlHeld = (flags & 2) != 0;
    return true;
}

void showFrame(const uint8_t* rgba, int width, int height) { pcbox_page_show_frame(rgba, width, height); }

void showText(const std::string& lines, bool graphics) { pcbox_page_show_text(lines.c_str(), graphics ? 1 : 0); }

void playTone(int frequency) { pcbox_page_play_tone(frequency); }

void tonePlayed(int frequency, int ticks) { pcbox_page_tone_played(frequency, ticks); }

void showWaitingForKeys(bool waiting) { pcbox_page_show_waiting(waiting ? 1 : 0); }

void showScriptLeft(size_t steps) { pcbox_page_show_script_left(double(steps)); }

void showProgram(const std::string& name) { pcbox_page_show_program(name.c_str()); }

void printerJobEnded() { pcbox_page_printer_job_ended(); }

}  // namespace pcbox::web
