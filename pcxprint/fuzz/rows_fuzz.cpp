// Random pictures through the row loop: every printer row must carry
// bytesperline bytes (or none), and the one-plane copy must decode back to
// exactly those rows, inverted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pcxprint/rows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < pcsys::kPcxHeaderSize) return 0;
    pcsys::PcxHeader h = pcsys::parsePcxHeader(data);
    // Bound the work of one input: rows times row width.
    int64_t rows = int64_t(h.ymax) - h.ymin + 1;
    if (rows > 0 && rows * (h.bytesperline > 0 ? h.bytesperline : 1) > 4000000) return 0;
    pcxprint::Conversion c = pcxprint::convertInMemory(data, size, int16_t(h.hres), h.vres & 1, true);
    if (c.bytesRead > size) abort();
    if (!c.complete) return 0;

    pcsys::PcxHeader one = pcsys::parsePcxHeader(c.mono.data());
    if (one.colorplanes != 1) abort();
    pcsys::BufferedReader mono(std::span(c.mono).subspan(128));
    pcxprint::RowShape shape = pcxprint::rowShape(one);
    pcsys::PcxLineDecoder decoder = pcxprint::scanLineDecoder(shape);
    std::vector<uint8_t> row(pcxprint::rowBufferSize(one));
    pcxprint::VectorSink again;
    std::string start = pcxprint::streamStart(int16_t(h.hres), h.vres & 1);
    again.put(reinterpret_cast<const uint8_t*>(start.data()), start.size());
    for (int32_t y = h.ymin; y <= h.ymax; ++y) {
        int32_t n = 0;
        if (!pcxprint::decodePlaneZero(shape, decoder, mono, row.data(), n) ||
            !pcxprint::skipOtherPlanes(decoder, mono))
            abort();
        if (n != (h.bytesperline > 0 ? h.bytesperline : 0)) abort();
        pcxprint::sendRow(again, row.data(), n);
    }
    if (size_t(mono.consumed()) != c.mono.size() - 128) abort();
    again.put(reinterpret_cast<const uint8_t*>(pcxprint::kStreamEnd), 4);
    if (again.bytes != c.stream) abort();
    return 0;
}
