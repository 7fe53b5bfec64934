// Host keys to PC keyboard set-1 scan codes, as the keyboard controller
// passes them on: make codes on press, break codes (make | 80h) on release,
// E0 before the extended keys.
#pragma once

#include <cstdint>

#include <SDL2/SDL_scancode.h>

namespace pcbox {

// The bytes one host key event sends, in order, into 'out' (room for 8);
// returns how many. 0 for a key the PC keyboard does not have.
// 'ctrlHeld': Ctrl is down, which turns Pause into Break (E0 46, E0 C6).
int pcScanCodes(SDL_Scancode key, bool pressed, bool ctrlHeld, uint8_t out[8]);

}  // namespace pcbox
