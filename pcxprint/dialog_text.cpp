/*
 * Turns typed dialog answers into a margin and a file name, and formats the fatal-error line, as
 * plain text work with no shared state.
 */
#include <cstdio>

#include "pcxprint/pcxprint.h"

namespace pcxprint {

int16_t parseMargin(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    bool hex = false;
    if (i < s.size() && s[i] == '$') {
        hex = true;
        ++i;
    }
    // An empty answer, a lone sign and a lone "$" all end here.
    if (i == s.size()) return 0;  // no digits
    // Wrapping unsigned arithmetic keeps the low 16 bits right however long.
    uint32_t value = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return 0;
        }
        value = value * (hex ? 16u : 10u) + uint32_t(digit);
    }
    // Negated before the cut to 16 bits: "-40000" gives 25536, "$FFFF" gives -1.
    if (negative) value = 0u - value;
    return int16_t(uint16_t(value));
}

std::string completeInputName(std::string_view answer) {
    std::string name(answer.substr(0, kMaxText));
    if (name.find('.') == std::string::npos) name = (name + ".PCX").substr(0, kMaxText);
    // The prefix takes 9 of the 30 characters, so a name longer than 21 loses its end, extension
    // first. An empty answer becomes "C:\PAINT\.PCX".
    if (name.find('\\') == std::string::npos) name = ("C:\\PAINT\\" + name).substr(0, kMaxText);
    return name;
}

std::string fatalErrorLine(int code, std::string_view place) {
    char number[8];
    // Pads to three digits: 5 gives "005".
    std::snprintf(number, sizeof number, "%03d", code);
    return "Runtime error " + std::string(number) + " at " + std::string(place) + ".";
}

}  // namespace pcxprint
