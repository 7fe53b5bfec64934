// Key scripts: what a person types, as text (UTF-8). A character other than
// '{' is that key of a US keyboard (Shift held for upper case and shifted
// symbols); a code page 437 character that no US key types (é, £, ½, ░) is
// typed by Alt and its code on the keypad; {NAME} a named key with optional
// Alt+/Ctrl+/Shift+ modifiers; {tick N} lets N timer ticks pass; {dump} takes
// a screen dump at the next wait for input.
//
// In a key file CR and LF are ignored, so the file may end in a newline
// (Enter is {Enter}); a TAB character types the Tab key. Other control
// characters, characters that code page 437 lacks and bytes that are not
// UTF-8 are errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pcbox {

struct KeyStep {
    enum class Kind { Key, Ticks, Dump } kind = Kind::Key;
    std::vector<uint8_t> scanCodes;  // the whole make/break sequence, modifiers included
    int ticks = 0;
    std::string text;  // as written, for messages
};

// A checked key script, held as its text (a byte or so a key): its steps are
// decoded one at a time as they are typed, so a long script costs no more
// memory than its file.
class KeyScript {
public:
    KeyScript() = default;
    // False with `error` set on the first fault; the script is then empty.
    bool parse(std::string text, std::string& error);
    bool empty() const { return steps_ == 0; }
    bool done() const { return next_ >= text_.size(); }
    size_t steps() const { return steps_; }
    size_t stepsLeft() const { return steps_ - taken_; }
    // The next step into `step` (its buffers reused); false when done.
    bool next(KeyStep& step);
    // Drops what is left: the script is done.
    void stop();

private:
    std::string text_;
    size_t next_ = 0;
    size_t steps_ = 0;
    size_t taken_ = 0;
};

// Steps are appended to `steps`; false with `error` set on the first fault.
bool parseKeyScript(std::string_view script, std::vector<KeyStep>& steps, std::string& error);

// A key name as inside braces ("Alt+F7", "a", "Enter", "Ctrl+Break"): its
// make/break sequence, appended to `out`. False for a name that is no key.
bool keyNameScanCodes(std::string_view name, std::vector<uint8_t>& out);

// Alt held, the code's decimal digits on the keypad, Alt let go: appended to `out`.
void altKeypadScanCodes(uint8_t code, std::vector<uint8_t>& out);

// The make/break bytes that type one character, as a person would on a US
// keyboard, or by Alt and the keypad for the rest of code page 437. LF, CR
// are Enter, TAB Tab, BS and DEL Backspace, ESC Esc, other control bytes
// Ctrl and their letter. False for a character code page 437 lacks.
bool characterKey(char32_t c, std::vector<uint8_t>& out);

// A character as messages name it: '€' (U+20AC).
std::string describeCharacter(char32_t c);

}  // namespace pcbox
