#include "orvanix/art_img.h"

#include <algorithm>

namespace orvanix {

namespace {
int16_t wordAt(const uint8_t* bytes, size_t got, size_t at) {
    if (at + 2 > got) return -1;
    return int16_t(uint16_t(bytes[at] | (bytes[at + 1] << 8)));
}
void putBigEndian(uint8_t* out, uint16_t v) {
    out[0] = uint8_t(v >> 8);
    out[1] = uint8_t(v);
}
}  // namespace

ArtGeometry artGeometry(const uint8_t* header, size_t got) {
    ArtGeometry g;
    g.artWidth = wordAt(header, got, 2);
    g.artLines = wordAt(header, got, 6);
    // Width -1 (and every width down to -16) gives 0 pixels in 16-bit
    // arithmetic; any other negative width is taken the same way, so that no
    // negative size ever reaches the file. Widths 32752..32767 give 32768
    // pixels, kept as such instead of wrapping to a negative value.
    if (g.artWidth < 0) {
        g.rowPixels = 0;
    } else {
        g.rowPixels = (int32_t(g.artWidth) & 0xFFF0) + 16;
    }
    g.rowBytes = g.rowPixels / 8;
    return g;
}

void formatImgHeader(const ImgHeader& h, uint8_t out[kImgHeaderBytes]) {
    const uint16_t words[8] = {h.imgVersion, h.headerWords, h.planes,    h.patternLength,
                               h.pixelWidth, h.pixelHeight, h.lineWidth, h.lineCount};
    for (int i = 0; i < 8; ++i) putBigEndian(out + 2 * i, words[i]);
}

size_t rowRecordSize(int32_t rowBytes) {
    if (rowBytes <= 0) return 2;  // one record with no data, as for width -1
    size_t records = (size_t(rowBytes) + kMaxRecordBytes - 1) / kMaxRecordBytes;
    return size_t(rowBytes) + 2 * records;
}

size_t formatRowRecords(const uint8_t* artRow, int32_t rowBytes, uint8_t* out) {
    size_t o = 0;
    if (rowBytes <= 0) {
        out[o++] = kBitStringCode;
        out[o++] = 0;
        return o;
    }
    // Rows wider than one record's 255 bytes go out as several records of
    // the same scan line, so every pixel is kept.
    int32_t done = 0;
    while (done < rowBytes) {
        int32_t n = std::min<int32_t>(kMaxRecordBytes, rowBytes - done);
        out[o++] = kBitStringCode;
        out[o++] = uint8_t(n);
        for (int32_t i = 0; i < n; ++i) out[o++] = uint8_t(~artRow[done + i]);
        done += n;
    }
    return o;
}

std::vector<uint8_t> convertArtToImg(const uint8_t* art, size_t size) {
    ArtGeometry g = artGeometry(art, std::min(size, kArtHeaderBytes));
    ImgHeader h;
    h.lineWidth = uint16_t(g.rowPixels);
    h.lineCount = uint16_t(g.artLines);
    std::vector<uint8_t> img(kImgHeaderBytes);
    formatImgHeader(h, img.data());
    if (g.artLines < 1) return img;
    size_t recordSize = rowRecordSize(g.rowBytes);
    img.resize(kImgHeaderBytes + size_t(g.artLines) * recordSize);
    // Bytes past the end of the ART data read as 0xFF, white once inverted.
    std::vector<uint8_t> row(size_t(std::max<int32_t>(g.rowBytes, 0)), 0xFF);
    size_t at = kArtHeaderBytes;
    uint8_t* out = img.data() + kImgHeaderBytes;
    for (int r = 0; r < g.artLines; ++r) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = at < size ? art[at++] : 0xFF;
        out += formatRowRecords(row.data(), g.rowBytes, out);
    }
    return img;
}

}  // namespace orvanix
