#include "platform/host/window/window_keys.h"

#include "platform/host/keys/usb_keys.h"

namespace pcbox {

// SDL numbers its scancodes by the USB usages.
static_assert(SDL_SCANCODE_A == usb_key::kA && SDL_SCANCODE_PAUSE == usb_key::kPause &&
              SDL_SCANCODE_PRINTSCREEN == usb_key::kPrintScreen && SDL_SCANCODE_LCTRL == usb_key::kLeftControl);

int pcScanCodes(SDL_Scancode key, bool pressed, bool ctrlHeld, uint8_t out[8]) {
    return pcScanCodesOfUsbKey(int(key), pressed, ctrlHeld, out);
}

}  // namespace pcbox
