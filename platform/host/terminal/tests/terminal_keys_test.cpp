#include "platform/host/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include "platform/host/keys/key_script.h"

namespace pcbox {
namespace {

struct KeyCase {
    const char* bytes;
    std::vector<std::string> keys;
};

class TerminalKeysTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TerminalKeysTest, DecodesToKeyNames) {
    const KeyCase& c = GetParam();
    TerminalKeyDecoder decoder;
    std::vector<std::string> keys;
    decoder.feed(c.bytes, keys);
    decoder.flush(keys);
    EXPECT_EQ(keys, c.keys);
    for (const auto& k : keys) {
        std::vector<uint8_t> codes;
        // Text beyond ASCII and pasted text are typed by the run engine, not by a key name.
        if (static_cast<unsigned char>(k[0]) < 0x80 && !k.starts_with(kPastedText)) {
            EXPECT_TRUE(keyNameScanCodes(k, codes)) << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TerminalKeysTest,
    ::testing::Values(
        KeyCase{"aZ1!", {"a", "Shift+z", "1", "!"}}, KeyCase{"\r\n", {"Enter", "Enter"}},
        KeyCase{"\x7f\x08\t", {"Backspace", "Backspace", "Tab"}}, KeyCase{" {", {"Space", "{"}},
        KeyCase{"\x03\x1a", {"Ctrl+C", "Ctrl+Z"}}, KeyCase{"\x1b", {"Esc"}}, KeyCase{"\x1b\x1b", {"Esc", "Esc"}},
        KeyCase{"\x1b[A\x1b[B\x1b[C\x1b[D", {"Up", "Down", "Right", "Left"}},
        KeyCase{"\x1bOA\x1b[H\x1b[F", {"Up", "Home", "End"}},
        KeyCase{"\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[1~\x1b[4~", {"Ins", "Del", "PgUp", "PgDn", "Home", "End"}},
        KeyCase{"\x1bOP\x1bOQ\x1bOR\x1bOS", {"F1", "F2", "F3", "F4"}},
        KeyCase{"\x1b[11~\x1b[15~\x1b[18~\x1b[21~\x1b[23~\x1b[24~", {"F1", "F5", "F7", "F10", "F11", "F12"}},
        KeyCase{"\x1b[[A\x1b[[E", {"F1", "F5"}},
        KeyCase{"\x1b[18;3~\x1b[1;5A\x1b[1;2P", {"Alt+F7", "Ctrl+Up", "Shift+F1"}},
        KeyCase{"\x1bn\x1bN\x1b\r", {"Alt+n", "Alt+Shift+n", "Alt+Enter"}}, KeyCase{"\x1b\x03", {"Ctrl+Alt+C"}},
        KeyCase{"\x1b[Z", {"Shift+Tab"}},
        // A mouse report is no key; UTF-8 text comes as itself, for Alt+keypad entry.
        KeyCase{"\x1b[<0;10;5M\xc3\xa9x", {"\xc3\xa9", "x"}},
        // A broken UTF-8 sequence ends where its continuation bytes stop: the Enter after it stays a key.
        KeyCase{"\x9a\n\xc3\r", {"\x9a", "Enter", "\xc3", "Enter"}},
        // A parameter too long for any key neither overflows nor becomes a key.
        KeyCase{"\x1b[888888888888888888888~a", {"a"}},
        // A bracketed paste is one piece of text, escapes and line ends in it included.
        KeyCase{"x\x1b[200~ab\r\x1b[A\xe2\x82\xac\x1b[201~y", {"x", "\x1b[200~ab\r\x1b[A\xe2\x82\xac", "y"}}));

TEST(TerminalKeysSplit, PasteAcrossReadsIsOnePaste) {
    TerminalKeyDecoder decoder;
    std::vector<std::string> keys;
    decoder.feed("\x1b[20", keys);
    decoder.feed("0~abc\x1b", keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(decoder.pending());  // no lone Esc inside a paste
    decoder.flush(keys);
    EXPECT_TRUE(keys.empty());
    decoder.feed("[201~", keys);
    EXPECT_EQ(keys, std::vector<std::string>{"\x1b[200~abc"});
}

TEST(TerminalKeysSplit, SequenceAcrossReadsIsOneKey) {
    TerminalKeyDecoder decoder;
    std::vector<std::string> keys;
    decoder.feed("\x1b[1", keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(decoder.pending());
    decoder.feed("8~", keys);
    EXPECT_EQ(keys, std::vector<std::string>{"F7"});
    EXPECT_FALSE(decoder.pending());
}

TEST(TerminalKeysSplit, EscWaitsUntilFlushed) {
    TerminalKeyDecoder decoder;
    std::vector<std::string> keys;
    decoder.feed("\x1b", keys);
    EXPECT_TRUE(keys.empty());
    decoder.flush(keys);
    EXPECT_EQ(keys, std::vector<std::string>{"Esc"});
}

}  // namespace
}  // namespace pcbox
