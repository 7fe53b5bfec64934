// Arbitrary terminal input: every byte sequence decodes to key names that the
// key layer accepts, without reading past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/keys/key_script.h"
#include "platform/host/terminal_keys.h"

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
        std::vector<uint8_t> codes;
        if (!pcbox::keyNameScanCodes(k, codes)) std::abort();  // every key name must be one the layer knows
    }
    return 0;
}
