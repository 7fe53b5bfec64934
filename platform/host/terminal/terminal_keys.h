// Turns the bytes a terminal sends for keys (xterm, VT and Linux console forms)
// into key names as keyNameScanCodes takes them ("a", "Shift+a", "Enter",
// "Alt+F7"), which then become PC scan codes. A character beyond ASCII comes
// as its own UTF-8 bytes (never a key name: those are ASCII).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pcbox {

// A bracketed paste (the terminal marks it with ESC [ 200 ~ ... ESC [ 201 ~,
// once asked to by ESC [ ? 2004 h) comes as one "key": this prefix, then the
// text as pasted.
inline constexpr std::string_view kPastedText = "\x1b[200~";

class TerminalKeyDecoder {
public:
    // Appends every key completed by these bytes.
    void feed(std::string_view bytes, std::vector<std::string>& keys);
    // No byte came for a while: an ESC waiting for more is the Esc key
    // (or, with a sequence cut short, whatever it has become).
    void flush(std::vector<std::string>& keys);
    // Bytes wait that may still become a longer key.
    bool pending() const { return !buffer_.empty() && !pasting_; }

private:
    // In a paste: its text up to the end marker; false while the marker has not come.
    bool takePaste(std::vector<std::string>& keys, bool final);
    bool pasting_ = false;
    // Decodes one key from the front of buffer_; 0 when more bytes are needed.
    size_t decodeOne(std::string_view b, std::vector<std::string>& keys, bool final);

    std::string buffer_;
};

}  // namespace pcbox
