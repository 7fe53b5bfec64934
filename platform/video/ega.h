// The display hardware: the EGA's four 64 KiB planes with their latches, the
// Graphics Controller, Sequencer, Attribute Controller, CRT controller and
// input status register. The CGA and MDA use the CRT controller and status
// register of this model only.
#pragma once

#include <array>
#include <cstdint>

namespace pcbox {

namespace gc {  // Graphics Controller register indexes (3CEh/3CFh)
inline constexpr uint8_t kSetReset = 0;
inline constexpr uint8_t kEnableSetReset = 1;
inline constexpr uint8_t kColorCompare = 2;
inline constexpr uint8_t kDataRotate = 3;
inline constexpr uint8_t kReadMapSelect = 4;
inline constexpr uint8_t kMode = 5;
inline constexpr uint8_t kMisc = 6;
inline constexpr uint8_t kColorDontCare = 7;
inline constexpr uint8_t kBitMask = 8;
inline constexpr int kCount = 9;
}  // namespace gc

namespace seq {  // Sequencer (3C4h/3C5h)
inline constexpr uint8_t kMapMask = 2;
inline constexpr uint8_t kMemoryMode = 4;
inline constexpr int kCount = 5;
}  // namespace seq

namespace ac {  // Attribute Controller (3C0h)
inline constexpr uint8_t kModeControl = 0x10;
inline constexpr uint8_t kOverscan = 0x11;
inline constexpr uint8_t kColorPlaneEnable = 0x12;
inline constexpr uint8_t kHorizontalPanning = 0x13;
inline constexpr int kCount = 0x14;
inline constexpr uint8_t kBlinkBit = 0x08;  // in the mode control register
}  // namespace ac

namespace crtc {  // CRT controller (3D4h/3D5h, 3B4h/3B5h)
inline constexpr uint8_t kCursorStart = 0x0A;
inline constexpr uint8_t kCursorEnd = 0x0B;
inline constexpr uint8_t kStartHigh = 0x0C;
inline constexpr uint8_t kStartLow = 0x0D;
inline constexpr uint8_t kCursorHigh = 0x0E;
inline constexpr uint8_t kCursorLow = 0x0F;
inline constexpr int kCount = 0x19;
}  // namespace crtc

class Ega {
public:
    static constexpr uint32_t kPlaneSize = 0x10000;

    Ega();

    // The processor's view of display memory at A000h: a read loads the
    // latches and answers by the read mode; a write goes through the write mode.
    uint8_t readMemory(uint32_t offset);
    void writeMemory(uint32_t offset, uint8_t value);

    // Ports.
    void writeGraphicsIndex(uint8_t v) { gcIndex_ = v; }
    uint8_t graphicsIndex() const { return gcIndex_; }
    void writeGraphicsData(uint8_t v) { setGraphics(gcIndex_, v); }
    uint8_t readGraphicsData() const { return graphics(gcIndex_); }
    void writeSequencerIndex(uint8_t v) { seqIndex_ = v; }
    uint8_t sequencerIndex() const { return seqIndex_; }
    void writeSequencerData(uint8_t v) { setSequencer(seqIndex_, v); }
    uint8_t readSequencerData() const { return sequencer(seqIndex_); }
    // 3C0h: index and data alternate; reading the input status resets to index.
    void writeAttributePort(uint8_t v);
    uint8_t attributeIndexByte() const { return attrIndex_; }
    void writeCrtcIndex(uint8_t v) { crtcIndex_ = v; }
    uint8_t crtcIndex() const { return crtcIndex_; }
    void writeCrtcData(uint8_t v) { setCrtc(crtcIndex_, v); }
    uint8_t readCrtcData() const { return crtc(crtcIndex_); }
    // 3DAh / 3BAh: bit 0 (display disabled / horizontal retrace) and bit 3
    // (vertical retrace) change from read to read, so that every wait for
    // either edge ends after a few reads.
    uint8_t readInputStatus();

    // Registers, by index; an index out of range reads 0 and ignores writes.
    uint8_t graphics(uint8_t index) const { return index < gc::kCount ? gc_[index] : 0; }
    void setGraphics(uint8_t index, uint8_t v);
    uint8_t sequencer(uint8_t index) const { return index < seq::kCount ? seq_[index] : 0; }
    void setSequencer(uint8_t index, uint8_t v);
    uint8_t attribute(uint8_t index) const { return index < ac::kCount ? attr_[index] : 0; }
    void setAttribute(uint8_t index, uint8_t v);
    uint8_t crtc(uint8_t index) const { return index < crtc::kCount ? crtc_[index] : 0; }
    // Inline: the BIOS sets the cursor address on every character it writes.
    void setCrtc(uint8_t index, uint8_t v) {
        if (index >= crtc::kCount) return;
        if (crtc_[index] != v && index >= crtc::kCursorStart && index <= crtc::kCursorLow) ++changes_;
        crtc_[index] = v;
    }
    uint8_t latch(int plane) const { return latches_[plane & 3]; }

    uint16_t startAddress() const { return uint16_t((crtc_[crtc::kStartHigh] << 8) | crtc_[crtc::kStartLow]); }
    uint16_t cursorAddress() const { return uint16_t((crtc_[crtc::kCursorHigh] << 8) | crtc_[crtc::kCursorLow]); }

    // Planes without the latches, for the BIOS and the display.
    uint8_t planeByte(int plane, uint32_t offset) const { return planes_[plane & 3][offset & (kPlaneSize - 1)]; }
    void setPlaneByte(int plane, uint32_t offset, uint8_t v);
    // The colour number of a pixel of a 640-wide screen starting at 'start'.
    uint8_t pixel(uint32_t start, int x, int y) const;
    // The colour numbers of `rows` rows of a 640-wide screen starting at
    // 'start', one byte a pixel, each masked with `planeMask`: one pass over
    // the planes, eight pixels a step.
    void colourNumbers(uint32_t start, int rows, uint8_t planeMask, uint8_t* out) const;
    void setPixel(uint32_t start, int x, int y, uint8_t colour);
    void clearPlanes();

    // Grows with every change that can alter the picture.
    uint64_t changeCount() const { return changes_; }

private:
    std::array<std::array<uint8_t, kPlaneSize>, 4> planes_{};
    std::array<uint8_t, 4> latches_{};
    std::array<uint8_t, gc::kCount> gc_{};
    std::array<uint8_t, seq::kCount> seq_{};
    std::array<uint8_t, ac::kCount> attr_{};
    std::array<uint8_t, crtc::kCount> crtc_{};
    uint8_t gcIndex_ = 0, seqIndex_ = 0, attrIndex_ = 0, crtcIndex_ = 0;
    bool attrExpectsData_ = false;
    uint8_t statusReads_ = 0;
    uint64_t changes_ = 0;
};

}  // namespace pcbox
