// Small PCX pictures for the tests, built from a header and raw code bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/pcx.h"

namespace pcxprint::test {

inline pcsys::PcxHeader header(int16_t bytesPerLine, uint8_t planes, int16_t ymin, int16_t ymax) {
    pcsys::PcxHeader h;
    h.manufacturer = 10;
    h.version = 5;
    h.encoding = 1;
    h.bitsperpixel = 1;
    h.xmin = 0;
    h.xmax = int16_t(bytesPerLine * 8 - 1);
    h.ymin = ymin;
    h.ymax = ymax;
    h.hres = 640;
    h.vres = 350;
    h.colorplanes = planes;
    h.bytesperline = bytesPerLine;
    for (int i = 0; i < 48; ++i) h.palette[i] = uint8_t(i * 5);
    h.filler[0] = 1;
    h.filler[59] = 0x77;
    return h;
}

inline std::vector<uint8_t> picture(const pcsys::PcxHeader& h, const std::vector<uint8_t>& codes) {
    // Sized first: g++ 12 warns falsely on inserting into a vector made from an array.
    auto head = pcsys::formatPcxHeader(h);
    std::vector<uint8_t> file(head.size() + codes.size());
    std::copy(head.begin(), head.end(), file.begin());
    std::copy(codes.begin(), codes.end(), file.begin() + std::ptrdiff_t(head.size()));
    return file;
}

// Codes of whole rows, each plane line coded by itself.
inline std::vector<uint8_t> encodedRows(const std::vector<std::vector<uint8_t>>& planeLines) {
    std::vector<uint8_t> codes;
    for (const auto& line : planeLines) pcsys::encodePcxLine(line, codes);
    return codes;
}

inline std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline std::vector<uint8_t> rowCommand(int n, const std::vector<uint8_t>& data) {
    auto out = bytes("\x1B*b0m" + std::to_string(n) + "W");
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace pcxprint::test
