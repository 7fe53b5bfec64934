// Host keys by their USB HID usage (keyboard page), the numbering SDL's
// scancodes use and a browser's KeyboardEvent.code names, to the PC keyboard's
// set-1 scan codes: make codes on press, break codes (make | 80h) on release,
// E0 before the extended keys.
#pragma once

#include <cstdint>

namespace pcbox {

// The bytes one host key event sends, in order, into 'out' (room for 8);
// returns how many. 0 for a key the PC keyboard does not have.
// 'ctrlHeld': Ctrl is down, which turns Pause into Break (E0 46, E0 C6).
int pcScanCodesOfUsbKey(int usage, bool pressed, bool ctrlHeld, uint8_t out[8]);

namespace usb_key {
inline constexpr int kA = 0x04;
inline constexpr int kPrintScreen = 0x46;
inline constexpr int kPause = 0x48;
inline constexpr int kLeftControl = 0xE0;
}  // namespace usb_key

}  // namespace pcbox
