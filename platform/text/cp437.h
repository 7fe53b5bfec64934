// Code page 437 as the screen shows it, in Unicode: the dumps and the terminal
// print display memory with it, and DOS's file names meet the host's UTF-8
// names through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pcbox {

// 00h shows as a blank, 01h-1Fh as the symbols the font draws there, 7Fh as a house.
char32_t cp437ToUnicode(uint8_t code);
std::string cp437ToUtf8(uint8_t code);
// Appends the UTF-8 form of one code point.
void appendUtf8(std::string& out, char32_t c);
// Decodes the UTF-8 character at text[i] and moves i past it. False for a
// byte that starts no well-formed character (i then moves by one and c is
// that byte).
bool decodeUtf8(std::string_view text, size_t& i, char32_t& c);
// A byte inside a character, after its first (10xxxxxx).
constexpr bool isUtf8Continuation(uint8_t b) { return (b & 0xC0) == 0x80; }
// The bytes of the character that `first` starts, as its high bits say: 1
// for ASCII, 2 to 4 for a lead byte, 0 for a byte that starts none (a
// continuation byte, F8h-FFh).
constexpr size_t utf8SequenceLength(uint8_t first) {
    return first < 0x80 ? 1 : (first >> 5) == 6 ? 2 : (first >> 4) == 14 ? 3 : (first >> 3) == 30 ? 4 : 0;
}
// The length of text without the character its end cuts short, if any (a
// lead byte whose continuation bytes are still to come).
size_t utf8WholeLength(std::string_view text);

// The code that shows c (20h for the blank, never 00h); false for a
// character the code page has not.
bool unicodeToCp437(char32_t c, uint8_t& code);
// Whole names: code page 437 bytes as UTF-8, and back; false when the UTF-8
// is not well formed or holds a character code page 437 cannot show.
std::string cp437TextToUtf8(std::string_view cp437);
bool utf8TextToCp437(std::string_view utf8, std::string& cp437);

}  // namespace pcbox
