// Round trips: any bytes coded as a plane line decode back to themselves
// within 2 x length codes; any 128 bytes parse and format back unchanged.
// Any bytes as codes decode into the same lines, and hand out the same codes,
// whether the line decoder gets them whole or in small pieces.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/pcx.h"
#include "common/pcx_code_by_code.h"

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

    if (size >= 3) {
        // Lines of up to 64 bytes, or up to 4096 to reach the 64-byte steps.
        size_t lineBytes = (data[0] & 0x20) ? 1 + (size_t(data[1]) << 4 | data[2] >> 4) : 1 + data[0] % 64;
        size_t keep = !(data[0] & 0x20) ? data[1] % (lineBytes + 1)
                      : (data[2] & 8)   ? lineBytes
                                        : std::min(lineBytes, size_t(data[1]) * 16);
        size_t piece = 1 + data[2] % 7;
        PcxRunAtLineEnd rule = (data[0] & 0x80) ? PcxRunAtLineEnd::Continues : PcxRunAtLineEnd::Ends;
        bool stored = data[0] & 0x40;  // encoding 0: rows as they are
        const uint8_t* codes = data + 3;
        size_t count = size - 3;
        struct Copy {
            std::vector<uint8_t> bytes;
            void put(uint8_t b) { bytes.push_back(b); }
            void put(const uint8_t* p, size_t k) { bytes.insert(bytes.end(), p, p + k); }
        };
        auto decodeAll = [&](size_t pieceSize, std::vector<uint8_t>& lines, Copy& copy) {
            PcxLineDecoder decoder(lineBytes, rule, stored);
            std::vector<uint8_t> line(keep);
            size_t at = 0;
            for (;;) {
                decoder.startLine(line.data(), keep);
                while (!decoder.lineDone() && at < count) {
                    size_t used = decoder.decode(codes + at, std::min(pieceSize, count - at), copy);
                    if (used > pieceSize) std::abort();
                    at += used;
                }
                if (!decoder.lineDone()) return at;
                lines.insert(lines.end(), line.begin(), line.end());
                if (at == count) return at;
            }
        };
        std::vector<uint8_t> whole, pieces;
        Copy wholeCopy, piecesCopy;
        size_t usedWhole = decodeAll(count, whole, wholeCopy);
        size_t usedPieces = decodeAll(piece, pieces, piecesCopy);
        if (usedWhole != usedPieces || whole != pieces || wholeCopy.bytes != piecesCopy.bytes) std::abort();
        // Every main loop the processor runs gives the same, and the same
        // lines as a decoder that takes one byte at a time.
        if (!stored) {
            std::vector<uint8_t> reference;
            for (const auto& line : test::decodeCodeByCode(codes, count, lineBytes, keep, rule, SIZE_MAX, true).lines)
                reference.insert(reference.end(), line.begin(), line.end());
            if (reference != whole) std::abort();
            for (const auto& expander : detail::pcxChunkExpanders()) {
                detail::pcxUseChunkExpander(expander);
                std::vector<uint8_t> lines;
                Copy copy;
                size_t used = decodeAll(piece * 97, lines, copy);
                if (used != usedWhole || lines != whole || copy.bytes != wholeCopy.bytes) std::abort();
            }
            detail::pcxUseDefaultChunkExpander();
        }
        if (wholeCopy.bytes.size() > usedWhole) std::abort();  // a copied code is never longer than its original
        // Stored rows are the bytes themselves, the copy their kept parts.
        if (stored && (whole.size() != usedWhole / lineBytes * keep || wholeCopy.bytes.size() < whole.size() ||
                       !std::equal(whole.begin(), whole.end(), wholeCopy.bytes.begin())))
            std::abort();
    }

    if (size >= kPcxHeaderSize) {
        uint8_t out[kPcxHeaderSize];
        formatPcxHeader(parsePcxHeader(data), out);
        if (std::memcmp(out, data, kPcxHeaderSize) != 0) std::abort();
    }
    return 0;
}
