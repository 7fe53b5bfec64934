// Any bytes as a picture file for the resize: it must refuse or finish
// without reading or writing out of bounds.
#include <cstddef>
#include <cstdint>

#include "toolkit/pcx_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pctoolkit;
    if (size < pcsys::kPcxHeaderSize) return 0;
    pcsys::PcxHeader h = pcsys::parsePcxHeader(data);
    const uint8_t* trailer = nullptr;
    if (size >= pcsys::kPcxHeaderSize + kVgaPaletteTrailer && data[size - kVgaPaletteTrailer] == kVgaPaletteMarker)
        trailer = data + size - kVgaPaletteTrailer;
    ColourMap map = colourMapFor(h, trailer);
    // The target size from two header bytes nothing else reads, so that
    // enlarging and reducing are both tried.
    int width = 1 + data[70] % 255, height = 1 + data[71] % 127;
    pcsys::BufferedReader source(std::span(data + pcsys::kPcxHeaderSize, size - pcsys::kPcxHeaderSize));
    unsigned sum = 0;
    resizePicture(h, map, source, width, height, [&](int, const uint8_t* colours) {
        for (int i = 0; i < width; ++i) sum += colours[i] > 15 ? 1000 : colours[i];
    });
    if (sum >= 1000u * 1000u * 1000u) __builtin_trap();  // a colour number beyond 15
    return 0;
}
