// The line decoder's yardstick, beside its loops (pcx_decode_detail.h): lines
// decoded one code at a time, with the codes a copy of each kept part gets,
// the plain statement of what every loop and vector step must give. Not used
// by the programs: the tests and the fuzz target hold every step the
// processor has against it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/pcx.h"

namespace pcsys::test {

struct Decoded {
    std::vector<std::vector<uint8_t>> lines;  // the kept part of each line that was completed
    std::vector<uint8_t> copy;                // the codes handed out for the kept parts
    bool endedShort = false;                  // the codes ran out inside a line
    size_t used = 0;
};

// At most `maxLines` lines of `lineBytes`, of which the first `keep` bytes
// are kept. With `stopWhenUsedUp` no line is begun once the codes are used
// up (a run that continues past the last line is then not given).
inline Decoded decodeCodeByCode(const uint8_t* codes, size_t size, size_t lineBytes, size_t keep, PcxRunAtLineEnd rule,
                                size_t maxLines, bool stopWhenUsedUp = false) {
    Decoded d;
    size_t at = 0, runLeft = 0;
    uint8_t runValue = 0;
    for (size_t n = 0; n < maxLines; ++n) {
        std::vector<uint8_t> line;
        size_t filled = 0;
        auto give = [&](uint8_t value, size_t length) {
            size_t take = std::min(length, lineBytes - filled);
            for (size_t i = 0; i < take; ++i, ++filled)
                if (filled < keep) line.push_back(value);
            return length - take;
        };
        runLeft = give(runValue, runLeft);
        while (filled < lineBytes) {
            PcxCode code = decodePcxCode(codes + at, size - at);
            if (code.used == 0) {
                d.endedShort = true;
                d.used = size;
                return d;
            }
            if (filled < keep) {
                size_t length = std::min<size_t>(code.count, keep - filled);
                if (code.used == 2) d.copy.push_back(pcxCountByte(uint8_t(length)));
                d.copy.push_back(code.value);
            }
            at += code.used;
            runValue = code.value;
            runLeft = give(code.value, code.count);
            if (rule == PcxRunAtLineEnd::Ends) runLeft = 0;
        }
        d.lines.push_back(std::move(line));
        if (stopWhenUsedUp && at == size) break;
    }
    d.used = at;
    return d;
}

}  // namespace pcsys::test
