// Arbitrary terminal input: every byte sequence decodes to key names that the
// key layer accepts, to single characters beyond ASCII, or to the text of a
// bracketed paste, without reading past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/keys/key_script.h"
#include "platform/host/terminal/terminal_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pcbox::TerminalKeyDecoder decoder;
    std::vector<std::string> keys;
    // Split the input in two reads, as a terminal may deliver it.
    size_t half = size / 2;
    decoder.feed(std::string_view(reinterpret_cast<const char*>(data), half), keys);
    decoder.feed(std::string_view(reinterpret_cast<const char*>(data) + half, size - half), keys);
    decoder.flush(keys);
    if (decoder.pending()) std::abort();
    for (const auto& k : keys) {
        if (k.empty()) std::abort();
        // A paste's text, whatever it holds: the run engine types or refuses it as text.
        if (k.starts_with(pcbox::kPastedText)) continue;
        if (static_cast<unsigned char>(k[0]) >= 0x80) {
            // Text beyond ASCII: one UTF-8 character's bytes (or a stray byte), typed by the run engine.
            if (k.size() > 4) std::abort();
            for (unsigned char c : k)
                if (c < 0x80) std::abort();
            continue;
        }
        std::vector<uint8_t> codes;
        if (!pcbox::keyNameScanCodes(k, codes)) std::abort();  // every key name must be one the layer knows
    }
    return 0;
}
