// Code page 437 and UTF-8: the screen's symbols as Unicode, and text both ways.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/text/cp437.h"

namespace pcbox {
namespace {

TEST(Cp437, ScreenSymbolsAsUnicode) {
    EXPECT_EQ(cp437ToUnicode(0x00), U' ');
    EXPECT_EQ(cp437ToUnicode(0x01), U'\u263A');
    EXPECT_EQ(cp437ToUnicode(0x41), U'A');
    EXPECT_EQ(cp437ToUnicode(0x7F), U'\u2302');
    EXPECT_EQ(cp437ToUnicode(0xC9), U'\u2554');
    EXPECT_EQ(cp437ToUnicode(0xE1), U'\u00DF');
    EXPECT_EQ(cp437ToUtf8(0x41), "A");
    EXPECT_EQ(cp437ToUtf8(0xB0), "\u2591");
    EXPECT_EQ(cp437ToUtf8(0x82), "\u00E9");
}

// Names go both ways; what is no UTF-8, or no code page 437, does not.
TEST(Cp437, TextToUtf8AndBack) {
    std::string back;
    for (int code = 1; code < 256; ++code) {
        std::string one(1, char(code));
        ASSERT_TRUE(utf8TextToCp437(cp437TextToUtf8(one), back)) << code;
        EXPECT_EQ(back, one) << code;
    }
    EXPECT_EQ(cp437TextToUtf8("C\x90.PRN"), "C\u00c9.PRN");
    for (const char* bad :
         {"\x90", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\u20ac", "\u00c0"})
        EXPECT_FALSE(utf8TextToCp437(bad, back)) << bad;
    size_t i = 0;
    char32_t c = 0;
    EXPECT_FALSE(decodeUtf8("\xC0\xAF", i, c));
    EXPECT_EQ(i, 1u);
    EXPECT_EQ(c, U'\u00C0') << "the byte itself";
}

// Text read in pieces: a character the piece's end cuts short waits for the
// next piece; whole characters and bytes that start none stay.
TEST(Cp437, WholeLengthLeavesOutACharacterCutShort) {
    struct Case {
        std::string_view text;
        size_t whole;
    } const cases[] = {
        {"", 0},
        {"ab", 2},
        {"a\xC3", 1},
        {"a\xC3\xA9", 3},
        {"a\xE2\x96", 1},
        {"a\xE2\x96\x91", 4},
        {"a\xF0\x9F\x98", 1},
        {"a\xF0\x9F\x98\x80", 5},
        {"a\x80\x80\x80", 4},  // three stray continuation bytes: nothing to wait for
        {"\xF8", 1},           // starts no character
        {"\xC3\xA9\xA9", 3},   // a continuation byte too many
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8WholeLength(c.text), c.whole) << testing::PrintToString(std::string(c.text));
}

}  // namespace
}  // namespace pcbox
