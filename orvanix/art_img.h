// The First Publisher ART picture as orvanix reads it and the GEM IMG picture
// it writes: header words, derived row sizes and the row records. Pure
// functions over bytes; the program and its tests share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanix {

// The IMG header: eight big-endian words.
struct ImgHeader {
    uint16_t imgVersion = 1;
    uint16_t headerWords = 8;
    uint16_t planes = 1;
    uint16_t patternLength = 2;
    uint16_t pixelWidth = 383;   // micrometres
    uint16_t pixelHeight = 800;  // micrometres
    uint16_t lineWidth = 0;
    uint16_t lineCount = 0;
};

inline constexpr size_t kImgHeaderBytes = 16;
inline constexpr size_t kArtHeaderBytes = 8;
// A bit-string record counts its data bytes in one byte.
inline constexpr int kMaxRecordBytes = 255;
inline constexpr uint8_t kBitStringCode = 0x80;

// What the first bytes of an ART file say about its rows.
struct ArtGeometry {
    int16_t artWidth = -1;  // -1 when bytes 2..3 are not in the file
    int16_t artLines = -1;  // -1 when bytes 6..7 are not in the file
    int32_t rowPixels = 0;  // a multiple of 16; 0 for a negative width
    int32_t rowBytes = 0;
};

// got: how many of the 8 header bytes the file holds.
ArtGeometry artGeometry(const uint8_t* header, size_t got);

void formatImgHeader(const ImgHeader& header, uint8_t out[kImgHeaderBytes]);

// Bytes one row's records take: 2 per record plus the data.
size_t rowRecordSize(int32_t rowBytes);

// Writes one row as bit-string records (inverted bytes, at most 255 per
// record) into out, which has rowRecordSize(rowBytes) bytes; returns that size.
size_t formatRowRecords(const uint8_t* artRow, int32_t rowBytes, uint8_t* out);

// The whole conversion over bytes in memory, as the program does it on files.
std::vector<uint8_t> convertArtToImg(const uint8_t* art, size_t size);

}  // namespace orvanix
