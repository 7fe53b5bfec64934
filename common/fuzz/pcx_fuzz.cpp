// Round trips: any bytes coded as a plane line decode back to themselves
// within 2 x length codes; any 128 bytes parse and format back unchanged.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pcsys;
    std::vector<uint8_t> codes(2 * size);
    size_t n = encodePcxLine(data, size, codes.data());
    if (n > 2 * size) std::abort();
    std::vector<uint8_t> decoded;
    for (size_t at = 0; at < n;) {
        PcxCode c = decodePcxCode(codes.data() + at, n - at);
        if (c.used == 0 || c.count == 0) std::abort();  // the encoder never writes these
        decoded.insert(decoded.end(), c.count, c.value);
        at += c.used;
    }
    if (decoded.size() != size || (size && std::memcmp(decoded.data(), data, size) != 0)) std::abort();

    // The raw input as codes: decoding never reads past the end.
    for (size_t at = 0; at < size;) {
        PcxCode c = decodePcxCode(data + at, size - at);
        if (c.used == 0) break;
        at += c.used;
    }

    if (size >= kPcxHeaderSize) {
        uint8_t out[kPcxHeaderSize];
        formatPcxHeader(parsePcxHeader(data), out);
        if (std::memcmp(out, data, kPcxHeaderSize) != 0) std::abort();
    }
    return 0;
}
