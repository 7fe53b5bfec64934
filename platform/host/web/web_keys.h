// A browser's KeyboardEvent.code ("KeyA", "ArrowUp", "NumpadEnter") names a
// key by its place on the keyboard, whatever the layout: its USB usage, which
// usb_keys.h turns into PC scan codes.
#pragma once

#include <string_view>

namespace pcbox {

// The USB usage of a KeyboardEvent.code, or -1 for a code the PC keyboard does not have.
int usbUsageOfKeyCode(std::string_view code);

}  // namespace pcbox
