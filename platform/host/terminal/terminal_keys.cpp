#include "platform/host/terminal/terminal_keys.h"

#include <algorithm>
#include <cctype>

#include "platform/text/cp437.h"

namespace pcbox {

namespace {

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
std::string modifierPrefix(int param) {
    if (param < 2) return "";
    int bits = param - 1;
    std::string p;
    if (bits & 4) p += "Ctrl+";
    if (bits & 2) p += "Alt+";
    if (bits & 1) p += "Shift+";
    return p;
}

// Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on chained operator+.
std::string named(const std::string& prefix, const std::string& name) {
    std::string key;
    key.reserve(prefix.size() + name.size());
    key.append(prefix).append(name);
    return key;
}

// A plain byte as a key, with a modifier prefix (Alt from an ESC before it).
bool plainKey(unsigned char c, const std::string& prefix, std::string& key) {
    if (c == 0x0D || c == 0x0A) {
        key = named(prefix, "Enter");
    } else if (c == 0x7F || c == 0x08) {
        key = named(prefix, "Backspace");
    } else if (c == 0x09) {
        key = named(prefix, "Tab");
    } else if (c == 0x1B) {
        key = named(prefix, "Esc");
    } else if (c >= 0x01 && c <= 0x1A) {
        key = named(named("Ctrl+", prefix), std::string(1, char('A' + c - 1)));
    } else if (c == 0x20) {
        key = named(prefix, "Space");
    } else if (c > 0x20 && c < 0x7F) {
        // A letter names its key whatever the case, so upper case is Shift and the letter.
        if (std::isupper(c)) key = named(named(prefix, "Shift+"), std::string(1, char(std::tolower(c))));
        else key = named(prefix, std::string(1, char(c)));
    } else {
        return false;  // no PC key types it
    }
    return true;
}

const char* tildeKey(int code) {
    switch (code) {
        case 1:
        case 7: return "Home";
        case 2: return "Ins";
        case 3: return "Del";
        case 4:
        case 8: return "End";
        case 5: return "PgUp";
        case 6: return "PgDn";
        case 11: return "F1";
        case 12: return "F2";
        case 13: return "F3";
        case 14: return "F4";
        case 15: return "F5";
        case 17: return "F6";
        case 18: return "F7";
        case 19: return "F8";
        case 20: return "F9";
        case 21: return "F10";
        case 23: return "F11";
        case 24: return "F12";
        default: return nullptr;
    }
}

const char* letterKey(char final) {
    switch (final) {
        case 'A': return "Up";
        case 'B': return "Down";
        case 'C': return "Right";
        case 'D': return "Left";
        case 'H': return "Home";
        case 'F': return "End";
        case 'P': return "F1";
        case 'Q': return "F2";
        case 'R': return "F3";
        case 'S': return "F4";
        case 'M': return "Enter";  // keypad Enter in application mode
        default: return nullptr;
    }
}

// ---- One function per kind of sequence; each takes the bytes from the front
// of the buffer and returns how many it used (0: more are needed).

using KeyList = std::vector<std::string>;

unsigned char byteAt(std::string_view b, size_t i) { return static_cast<unsigned char>(b[i]); }

// A UTF-8 character: no US PC key types it, so it is handed on as itself (the
// run engine types it by Alt and the keypad). A stray continuation byte stands
// alone; F8h-FFh, which start no character, take up to three continuation bytes.
size_t decodeUtf8(std::string_view b, KeyList& keys, bool final) {
    unsigned char c = byteAt(b, 0);
    size_t len = c >= 0xF8 ? 4 : std::max<size_t>(1, utf8SequenceLength(c));
    // Only continuation bytes belong to it: a broken sequence ends where they stop.
    size_t have = 1;
    while (have < len && have < b.size() && isUtf8Continuation(byteAt(b, have))) ++have;
    if (have < len && have == b.size() && !final) return 0;
    keys.emplace_back(b.substr(0, have));
    return have;
}

size_t decodePlain(std::string_view b, KeyList& keys, bool) {
    std::string key;
    if (plainKey(byteAt(b, 0), "", key)) keys.push_back(key);
    return 1;
}

// ESC alone, or ESC ESC (Esc pressed twice: the first is a key of its own).
size_t decodeEsc(std::string_view b, KeyList& keys, bool final) {
    if (b.size() < 2 && !final) return 0;
    keys.push_back("Esc");
    return 1;
}

// Linux console: ESC [ [ A..E are F1..F5.
size_t decodeLinuxFunction(std::string_view b, KeyList& keys, bool final) {
    if (b.size() < 4) {
        if (!final) return 0;
        keys.push_back(named("Alt+", "["));
        return 2;
    }
    char f = b[3];
    if (f >= 'A' && f <= 'E') keys.push_back("F" + std::to_string(f - 'A' + 1));
    return 4;
}

// "1;5" as numbers; an empty field is 1, xterm's default.
std::vector<int> sequenceNumbers(std::string_view params) {
    std::vector<int> nums;
    int v = 0;
    bool any = false;
    for (char p : params) {
        if (p >= '0' && p <= '9') {
            if (v < 100000) v = v * 10 + (p - '0');  // no key code is this long; stop growing
            any = true;
        } else if (p == ';') {
            nums.push_back(any ? v : 1);
            v = 0;
            any = false;
        }
    }
    if (any || !params.empty()) nums.push_back(any ? v : 1);
    return nums;
}

// The key of a whole CSI or SS3 sequence (introducer ESC [ or ESC O), if any:
// mouse reports, focus events and terminal answers are none.
void controlSequenceKey(char introducer, std::string_view params, char fin, KeyList& keys) {
    bool privateForm =
        !params.empty() && (params[0] == '<' || params[0] == '=' || params[0] == '>' || params[0] == '?');
    if (privateForm || (introducer == '[' && fin == 'M')) return;
    std::vector<int> nums = sequenceNumbers(params);
    std::string prefix = modifierPrefix(nums.size() >= 2 ? nums[1] : 1);
    if (fin == '~') {
        if (const char* name = tildeKey(nums.empty() ? 0 : nums[0])) keys.push_back(named(prefix, name));
    } else if (fin == 'Z') {
        keys.push_back("Shift+Tab");
    } else if (const char* name = letterKey(fin)) {
        // SS3 forms carry the modifier as their only parameter (ESC O 5 P).
        if (introducer == 'O' && nums.size() == 1) prefix = modifierPrefix(nums[0]);
        keys.push_back(named(prefix, name));
    }
}

// CSI or SS3: parameters, then a final byte 40h..7Eh.
size_t decodeControlSequence(std::string_view b, KeyList& keys, bool final) {
    char introducer = b[1];
    size_t i = 2;
    while (i < b.size() && byteAt(b, i) >= 0x20 && byteAt(b, i) < 0x40) ++i;
    if (i >= b.size()) {
        if (!final) return 0;
        // Cut short: what came was Alt+[ or Alt+O and ordinary characters.
        keys.push_back(introducer == '[' ? named("Alt+", "[") : named("Alt+Shift+", "o"));
        return 2;
    }
    std::string_view params = b.substr(2, i - 2);
    if (introducer == '[' && b[i] == 'M' && params.empty()) {
        // An old-style mouse report: three raw bytes follow.
        if (b.size() < i + 4 && !final) return 0;
        return std::min(b.size(), i + 4);
    }
    controlSequenceKey(introducer, params, b[i], keys);
    return i + 1;
}

// ESC and a key: that key with Alt.
size_t decodeAlt(std::string_view b, KeyList& keys, bool) {
    std::string key;
    if (plainKey(byteAt(b, 1), "Alt+", key)) keys.push_back(key);
    return 2;
}

// Which kind the front of the buffer is, first match; a new kind is one row.
struct SequenceKind {
    bool (*starts)(std::string_view b);
    size_t (*decode)(std::string_view b, KeyList& keys, bool final);
};
// clang-format off
constexpr SequenceKind kSequenceKinds[] = {
    {[](std::string_view b) { return byteAt(b, 0) >= 0x80; }, decodeUtf8},
    {[](std::string_view b) { return b[0] != '\x1b'; }, decodePlain},
    {[](std::string_view b) { return b.size() < 2 || b[1] == '\x1b'; }, decodeEsc},
    {[](std::string_view b) { return b.substr(1, 2) == "[["; }, decodeLinuxFunction},
    {[](std::string_view b) { return b[1] == '[' || b[1] == 'O'; }, decodeControlSequence},
    {[](std::string_view) { return true; }, decodeAlt},
};
// clang-format on

}  // namespace

namespace {

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
// A paste whose end marker does not come is handed on in pieces this large.
constexpr size_t kLongestHeldPaste = 1u << 20;

}  // namespace

bool TerminalKeyDecoder::takePaste(std::vector<std::string>& keys, bool final) {
    size_t end = buffer_.find(kPasteEnd);
    if (end == std::string::npos && !final && buffer_.size() < kLongestHeldPaste) return false;
    size_t taken = end == std::string::npos ? buffer_.size() : end;
    if (taken > 0) keys.push_back(std::string(kPastedText) + buffer_.substr(0, taken));
    buffer_.erase(0, end == std::string::npos ? taken : end + kPasteEnd.size());
    pasting_ = end == std::string::npos;
    return true;
}

void TerminalKeyDecoder::feed(std::string_view bytes, std::vector<std::string>& keys) {
    buffer_.append(bytes);
    while (!buffer_.empty()) {
        if (pasting_) {
            if (!takePaste(keys, false)) return;
            continue;
        }
        size_t used = decodeOne(buffer_, keys, false);
        if (used == 0) return;
        buffer_.erase(0, used);
    }
}

void TerminalKeyDecoder::flush(std::vector<std::string>& keys) {
    if (pasting_) return;  // a paste ends at its marker, however long it takes
    while (!buffer_.empty()) {
        size_t used = decodeOne(buffer_, keys, true);
        if (used == 0) used = 1;
        buffer_.erase(0, used);
    }
}

size_t TerminalKeyDecoder::decodeOne(std::string_view b, std::vector<std::string>& keys, bool final) {
    // A bracketed paste's start: its text follows, up to the end marker.
    if (b.substr(0, kPasteStart.size()) == kPasteStart) {
        pasting_ = true;
        return kPasteStart.size();
    }
    for (const SequenceKind& kind : kSequenceKinds)
        if (kind.starts(b)) return kind.decode(b, keys, final);
    return 1;  // not reached: the last kind takes anything
}

}  // namespace pcbox
