#include "platform/host/web/web_page.h"

#include <emscripten.h>

#include "platform/host/web/web_keys.h"

// Each function calls into Module.pcbox, which page.js sets up before the module starts.

EM_JS(double, pcbox_page_now, (), { return performance.now(); });

EM_ASYNC_JS(void, pcbox_page_wait, (double milliseconds), { await Module.pcbox.wait(milliseconds); });

// Writes the code of the next key event (at most `size` - 1 bytes) and its flags; 0 when none waits.
EM_JS(int, pcbox_page_next_key, (char* code, int size, int* flags), {
    const key = Module.pcbox.nextKey();
    if (!key) return 0;
    stringToUTF8(key.code, code, size);
    HEAP32[flags >> 2] = (key.pressed ? 1 : 0) | (key.ctrl ? 2 : 0);
    return 1;
});

EM_JS(void, pcbox_page_show_frame, (const uint8_t* rgba, int width, int height),
      { Module.pcbox.showFrame(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height); });

EM_JS(void, pcbox_page_show_text, (const char* lines, int graphics),
      { Module.pcbox.showText(UTF8ToString(lines), graphics != 0); });

EM_JS(void, pcbox_page_play_tone, (int frequency), { Module.pcbox.playTone(frequency); });

EM_JS(void, pcbox_page_show_waiting, (int waiting), { Module.pcbox.showWaiting(waiting != 0); });

EM_JS(void, pcbox_page_show_program, (const char* name), { Module.pcbox.showProgram(UTF8ToString(name)); });

namespace pcbox::web {

double nowMs() { return pcbox_page_now(); }

void waitForBrowser(double milliseconds) { pcbox_page_wait(milliseconds); }

bool nextHostKey(HostKey& key) {
    char code[32];
    int flags = 0;
    if (!pcbox_page_next_key(code, int(sizeof code), &flags)) return false;
    key.usage = usbUsageOfKeyCode(code);
    key.pressed = (flags & 1) != 0;
    key.ctrlHeld = (flags & 2) != 0;
    return true;
}

void showFrame(const uint8_t* rgba, int width, int height) { pcbox_page_show_frame(rgba, width, height); }

void showText(const std::string& lines, bool graphics) { pcbox_page_show_text(lines.c_str(), graphics ? 1 : 0); }

void playTone(int frequency) { pcbox_page_play_tone(frequency); }

void showWaitingForKeys(bool waiting) { pcbox_page_show_waiting(waiting ? 1 : 0); }

void showProgram(const std::string& name) { pcbox_page_show_program(name.c_str()); }

}  // namespace pcbox::web
