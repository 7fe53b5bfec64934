// Any bytes as a picture for the full-size reader and its palette: header
// checks, then scan lines as the display takes them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/pcx_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pctoolkit;
    if (size < pcsys::kPcxHeaderSize) return 0;
    pcsys::PcxHeader h = pcsys::parsePcxHeader(data);
    for (int i = 0; i < 16; ++i) {
        uint8_t v = paletteRegisterFor(Rgb{h.palette[3 * i], h.palette[3 * i + 1], h.palette[3 * i + 2]});
        if (v > 63) __builtin_trap();
    }
    if (h.manufacturer != 10 || !isShowableKind(h)) return 0;
    PictureShape shape;
    if (pictureShape(h, shape) != kOk) return 0;
    std::vector<uint8_t> line(size_t(shape.lineBytes));
    pcsys::BufferedReader source(std::span(data + pcsys::kPcxHeaderSize, size - pcsys::kPcxHeaderSize));
    pcsys::PcxLineDecoder decoder = scanLineDecoder(shape);
    for (int32_t r = 0; r < shape.height && r < 350; ++r)
        if (!decoder.nextLine(source, (r & 1) ? nullptr : line.data())) break;
    return 0;
}
