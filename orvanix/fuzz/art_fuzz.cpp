// Random ART files through the reader and row writer: the IMG must have the
// size its header promises and every record must stay within it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "orvanix/art_img.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvanix::ArtGeometry g = orvanix::artGeometry(data, size < 8 ? size : 8);
    // Keep one input's output small enough to stay fast.
    if (int64_t(g.artLines) * g.rowBytes > 200000) return 0;
    auto img = orvanix::convertArtToImg(data, size);
    size_t rows = g.artLines > 0 ? size_t(g.artLines) : 0;
    if (img.size() != 16 + rows * orvanix::rowRecordSize(g.rowBytes)) abort();
    size_t at = 16;
    while (at < img.size()) {
        if (img[at] != 0x80 || at + 2 + img[at + 1] > img.size()) abort();
        at += 2 + img[at + 1];
    }
    return 0;
}
