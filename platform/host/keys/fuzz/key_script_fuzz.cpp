// Any bytes: the parser either fails with a message or gives steps whose key
// sequences are whole (every make has its break, nothing left held down).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/keys/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view script(reinterpret_cast<const char*>(data), size);
    std::vector<pcbox::KeyStep> steps;
    std::string error;
    if (!pcbox::parseKeyScript(script, steps, error)) {
        if (error.empty() || !steps.empty()) std::abort();
        return 0;
    }
    for (const pcbox::KeyStep& step : steps) {
        if (step.text.empty()) std::abort();
        if (step.kind != pcbox::KeyStep::Kind::Key) {
            if (!step.scanCodes.empty() || step.ticks < 0) std::abort();
            continue;
        }
        int down[256] = {};
        bool grey = false;
        for (uint8_t c : step.scanCodes) {
            if (c == 0xE0) {
                grey = true;
                continue;
            }
            int key = (c & 0x7F) | (grey ? 0x80 : 0);
            down[key] += (c & 0x80) ? -1 : 1;
            if (down[key] < 0) std::abort();
            grey = false;
        }
        for (int d : down)
            if (d != 0) std::abort();
    }
    return 0;
}
