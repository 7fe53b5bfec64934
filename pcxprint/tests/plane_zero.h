// What pcxprint sends for a picture, worked out on its own from the PCX
// rules: plane 0 of each complete scan line, inverted. For the tests that
// print the sample pictures.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/pcx.h"
#include "tests/support/source_tree.h"

namespace pcxprint::test {

inline std::filesystem::path samples() { return pcbox::test::samplesDirectory(); }

// Plane 0 of each scan line of a PCX file whose plane 0 is whole, inverted:
// the raster rows that pcxprint sends (a row goes out once its plane 0 is
// decoded, also when the picture ends in a later plane).
inline std::vector<std::vector<uint8_t>> invertedPlaneZero(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    pcsys::PcxHeader h = pcsys::parsePcxHeader(bytes.data());
    size_t bpl = size_t(h.bytesperline), line = bpl * h.colorplanes;
    std::vector<std::vector<uint8_t>> rows;
    size_t at = pcsys::kPcxHeaderSize;
    for (int y = h.ymin; y <= h.ymax; ++y) {
        std::vector<uint8_t> scan;
        bool ended = false;
        while (scan.size() < line && !ended) {
            pcsys::PcxCode c = pcsys::decodePcxCode(bytes.data() + at, bytes.size() - at);
            ended = c.used == 0;  // the picture ends here
            at += c.used;
            scan.insert(scan.end(), std::min<size_t>(c.count, line - scan.size()), c.value);
        }
        if (scan.size() < bpl) return rows;
        std::vector<uint8_t> row(scan.begin(), scan.begin() + ptrdiff_t(bpl));
        for (uint8_t& b : row) b = uint8_t(~b);
        rows.push_back(row);
        if (ended) return rows;
    }
    return rows;
}

inline int planesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> head(pcsys::kPcxHeaderSize);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    return pcsys::parsePcxHeader(head.data()).colorplanes;
}

}  // namespace pcxprint::test
