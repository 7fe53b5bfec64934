// The PCX toolkit that vellora links: reading, resizing and showing PCX
// pictures and saving the screen as one. Like any DOS library it works through
// the program's PC services: files by DOS calls, pictures drawn into the EGA's
// display memory at A000h through the Sequencer and Graphics Controller,
// off-screen images in DOS memory blocks.
//
// Every operation gives 0 or a negative number (the kErr... values of
// pcx_reader.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/pcservices.h"
#include "toolkit/pcx_reader.h"

namespace pctoolkit {

// The one display kind: EGA 640 x 350, 16 colours, video mode 10h, page 0 at
// the start of display memory. Its number is its mode number.
inline constexpr int kEga640x350x16 = 0x10;
inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 350;

inline constexpr int kConventionalMemory = 0;

// The toolkit's state: the services it runs on and the chosen display kind.
struct Toolkit {
    explicit Toolkit(pcsys::PcServices& services) : pc(services) {}
    pcsys::PcServices& pc;
    int displayKind = 0;  // 0 until chooseDisplayKind
};

// An image in the display's four-plane form, held in a DOS memory block laid
// out as the display services' saved rectangles are: the words width and
// height, then each row's four plane lines of (width + 7) / 8 bytes.
struct OffscreenImage {
    uint16_t segment = 0;  // 0: names no image
    int width = 0;
    int height = 0;
};

// 16 palette register values, then the border register.
using PaletteBuffer = std::array<uint8_t, 17>;

// A picture kept in memory instead of a file (a coded PCX, header included).
using PictureBytes = std::span<const uint8_t>;

int16_t chooseDisplayKind(Toolkit& tk, int kind);
// 1: the chosen kind's graphics mode, set only when it is not active already
// (then nothing changes); 0: back to 80 x 25 colour text.
int16_t enterGraphicsMode(Toolkit& tk, int mode);
int16_t clearScreenPage(Toolkit& tk, int colour, int page);

int16_t readPicturePalette(Toolkit& tk, int kind, const char* fileName, PaletteBuffer& palette);
int16_t readPicturePalette(Toolkit& tk, int kind, PictureBytes picture, PaletteBuffer& palette);
int16_t applyPalette(Toolkit& tk, const PaletteBuffer& palette);

int16_t showPictureFile(Toolkit& tk, const char* fileName, int x, int y, int page);
int16_t showPictureFile(Toolkit& tk, PictureBytes picture, int x, int y, int page);

int16_t createOffscreenImage(Toolkit& tk, int memoryKind, OffscreenImage& image, int kind, int width, int height);
int16_t loadPictureScaled(Toolkit& tk, const char* fileName, OffscreenImage& image);
// Copies the image from (imageX, imageY) on into the screen rectangle
// (x1, y1)-(x2, y2), as far as image, rectangle and screen all reach.
int16_t showOffscreenImage(Toolkit& tk, const OffscreenImage& image, int imageX, int imageY, int x1, int y1, int x2,
                           int y2, int page);
int16_t freeOffscreenImage(Toolkit& tk, OffscreenImage& image);

// Stores the rectangle as a four-plane PCX file. When `coded` is given it
// receives the same file's bytes, whether or not the file could be written.
int16_t saveScreenPicture(Toolkit& tk, const char* fileName, int x1, int y1, int x2, int y2, int page,
                          std::vector<uint8_t>* coded = nullptr);

// The palette that saved pictures carry: register values 0..7, 56..63 as RGB.
const std::array<Rgb, 16>& savedPictureColours();

// The file name that a slot-style text names: up to its first blank.
std::string pictureFileName(const char* text);

}  // namespace pctoolkit
