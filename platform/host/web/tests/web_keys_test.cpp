// KeyboardEvent.code names to the PC's scan codes, through the USB usages the
// window's SDL scancodes use too.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/keys/usb_keys.h"
#include "platform/host/web/web_keys.h"

namespace pcbox {
namespace {

struct CodeCase {
    std::string code;
    bool pressed;
    bool ctrl;
    std::vector<uint8_t> scanCodes;
};

std::vector<uint8_t> scanCodesOf(const std::string& code, bool pressed, bool ctrl) {
    uint8_t out[8] = {};
    const int n = pcScanCodesOfUsbKey(usbUsageOfKeyCode(code), pressed, ctrl, out);
    return std::vector<uint8_t>(out, out + n);
}

TEST(WebKeys, BrowserCodesGiveSetOneMakeAndBreakCodes) {
    const CodeCase cases[] = {
        {"KeyA", true, false, {0x1E}},
        {"KeyA", false, false, {0x9E}},
        {"KeyZ", true, false, {0x2C}},
        {"KeyQ", true, false, {0x10}},
        {"Digit1", true, false, {0x02}},
        {"Digit0", true, false, {0x0B}},
        {"Enter", true, false, {0x1C}},
        {"Escape", false, false, {0x81}},
        {"Backquote", true, false, {0x29}},
        {"Backslash", true, false, {0x2B}},
        {"IntlBackslash", true, false, {0x56}},
        {"F1", true, false, {0x3B}},
        {"F7", true, false, {0x41}},
        {"F10", false, false, {0xC4}},
        {"F11", true, false, {0x57}},
        {"F12", true, false, {0x58}},
        {"AltLeft", true, false, {0x38}},
        {"AltRight", true, false, {0xE0, 0x38}},
        {"ControlRight", false, false, {0xE0, 0x9D}},
        {"ShiftRight", true, false, {0x36}},
        {"ArrowUp", true, false, {0xE0, 0x48}},
        {"ArrowLeft", false, false, {0xE0, 0xCB}},
        {"PageDown", true, false, {0xE0, 0x51}},
        {"Delete", true, false, {0xE0, 0x53}},
        {"NumpadEnter", true, false, {0xE0, 0x1C}},
        {"NumpadDivide", true, false, {0xE0, 0x35}},
        {"Numpad8", true, false, {0x48}},  // the keypad's own Up
        {"Numpad0", true, false, {0x52}},
        {"NumpadDecimal", true, false, {0x53}},
        {"Pause", true, true, {0xE0, 0x46, 0xE0, 0xC6}},
        {"Pause", true, false, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
        {"Pause", false, false, {}},
        {"PrintScreen", true, false, {0xE0, 0x2A, 0xE0, 0x37}},
        // Keys the PC keyboard lacks, and names no browser sends.
        {"F13", true, false, {}},
        {"F0", true, false, {}},
        {"F01", true, false, {}},
        {"Lang1", true, false, {}},
        {"", true, false, {}},
        {"keya", true, false, {}},
        {"KeyAA", true, false, {}},
    };
    for (const CodeCase& c : cases)
        EXPECT_EQ(scanCodesOf(c.code, c.pressed, c.ctrl), c.scanCodes) << "'" << c.code << "' " << c.pressed;
}

TEST(WebKeys, EveryLetterAndDigitHasItsOwnKey) {
    std::vector<uint8_t> seen;
    for (char c = 'A'; c <= 'Z'; ++c) seen.push_back(scanCodesOf(std::string("Key") + c, true, false).at(0));
    for (char c = '0'; c <= '9'; ++c) seen.push_back(scanCodesOf(std::string("Digit") + c, true, false).at(0));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

}  // namespace
}  // namespace pcbox
