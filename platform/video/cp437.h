// Code page 437 as the screen shows it, in Unicode: the dumps and the terminal
// print display memory with it.
#pragma once

#include <cstdint>
#include <string>

namespace pcbox {

// 00h shows as a blank, 01h-1Fh as the symbols the font draws there, 7Fh as a house.
char32_t cp437ToUnicode(uint8_t code);
std::string cp437ToUtf8(uint8_t code);
// Appends the UTF-8 form of one code point.
void appendUtf8(std::string& out, char32_t c);

}  // namespace pcbox
