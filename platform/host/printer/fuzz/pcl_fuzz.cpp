// Any bytes as LPT1's PCL: the LaserJet must take them without reading past
// them or writing past its page, and give the same pages and notes whether
// they come at once or in pieces of any size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/printer/laserjet.h"

namespace {

using namespace pcbox::printer;

class BoxGlyphs : public GlyphSource {
public:
    BoxGlyphs() {
        box_.left = -3;  // reaches left of its cell, as some glyphs do
        box_.top = -40;
        box_.width = 40;
        box_.height = 52;
        box_.stride = 5;
        box_.bits.assign(size_t(box_.stride * box_.height), 0x5A);
    }
    const Glyph* glyph(uint8_t code) override { return code == ' ' ? nullptr : &box_; }

private:
    Glyph box_;
};

// Keeps a digest of each page, not the page.
struct Digests : PageOutput {
    std::vector<uint64_t> pages;
    bool page(const PageBitmap& page, std::string&) override {
        // The library's hash: a loop here would be traced for coverage dot by dot.
        std::string_view bits(reinterpret_cast<const char*>(page.data()),
                              size_t(page.stride()) * size_t(page.height()));
        pages.push_back(std::hash<std::string_view>{}(bits));
        return true;
    }
};

struct Run {
    std::vector<uint64_t> pages;
    std::vector<std::string> notes;
    bool operator==(const Run&) const = default;
};

// The input as two jobs (split at its first byte's share), fed in pieces of piece bytes.
Run print(const uint8_t* data, size_t size, size_t piece) {
    BoxGlyphs glyphs;
    Digests out;
    LaserJet laserJet(size && (data[0] & 1) ? Paper::A4 : Paper::Letter, glyphs, out);
    size_t split = size ? size * data[0] / 256 : 0;
    for (auto [from, to] : {std::pair{size_t(0), split}, std::pair{split, size}}) {
        for (size_t at = from; at < to; at += piece) {
            // Each piece in a buffer of its own size, so that a read past it is caught.
            size_t n = std::min(piece, to - at);
            std::vector<uint8_t> copy(data + at, data + at + n);
            if (!laserJet.feed(copy.data(), copy.size())) abort();
        }
        if (!laserJet.endJob()) abort();
    }
    return Run{out.pages, laserJet.notes()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Run whole = print(data, size, size ? size : 1);
    if (size > 0 && !(print(data, size, 1 + data[size - 1] % 7) == whole)) abort();
    return 0;
}
