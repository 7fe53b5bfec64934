// The display: the adapter's hardware (ega.h) and what the front ends and
// dumps read back: the mode, the text page, the pixels and palette, and the
// screen as RGB (screen_render.cpp). The video BIOS (video_bios.h) drives it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/video/ega.h"

namespace pcbox {

class Video : public MachinePart {
public:
    static constexpr int kScreenWidth = 640;
    static constexpr int kScreenHeight = 350;
    static constexpr uint32_t kGraphicsBase = 0xA0000;
    static constexpr uint32_t kColourTextBase = 0xB8000;
    static constexpr uint32_t kMonoTextBase = 0xB0000;
    // The 8x14 font in the ROM segment, clear of the native handlers that the
    // machine places upward from F000:0000.
    static constexpr FarPtr kFontAddress{0xC000, Machine::kRomSegment};

    // Maps the adapter's ports and display memory on the machine.
    explicit Video(Machine& machine);
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;

    DisplayAdapter adapter() const { return adapter_; }
    uint8_t mode() const { return mode_; }
    bool graphicsMode() const { return mode_ == 0x10; }
    // The CRT controller sits at 3B4h: a monochrome display.
    bool monochrome() const { return mode_ == 7; }

    struct TextView {
        int columns;
        int rows;
        uint32_t base;  // linear address of the page the display shows (page 0 unless paged)
        int cursorRow;  // 0-based, on that page
        int cursorColumn;
        bool cursorVisible;
    };
    TextView textView() const;

    // The screen as the window shows it, 640 x 350 of 0xRRGGBB: blinking
    // characters shown, no cursor.
    void renderRgb(std::vector<uint32_t>& out) const;
    struct RenderOptions {
        bool blinkPhaseOff = false;  // hide characters whose attribute blinks
        bool cursor = false;         // draw the text cursor
    };
    void renderRgb(std::vector<uint32_t>& out, const RenderOptions& options) const;

    // In mode 10h: the screen's colour numbers, 640 x 350 one byte a pixel,
    // straight from the planes, and the colour each number shows; false (and
    // nothing made) in a text mode.
    bool renderColourNumbers(std::vector<uint8_t>& numbers, uint32_t (&colours)[16]) const;

    // The colour number of a pixel of the displayed page in mode 10h.
    uint8_t pixel(int x, int y) const;
    uint8_t paletteRegister(int index) const;
    uint8_t borderRegister() const;
    // Bits 0-2 blue, green, red at 170; bits 3-5 the same at 85.
    static uint32_t rgbOfRegisterValue(uint8_t value);
    // The EGA's start-up palette: 0, 1, 2, 3, 4, 5, 20, 7, 56 ... 63.
    static uint8_t defaultPaletteValue(int index);
    // Grows with every change of display memory, palette, mode or cursor.
    uint64_t changeCount() const { return ega_.changeCount() + textChanges_ + modeChanges_; }
    bool blinkEnabled() const;
    // Text-mode cursor lines within the 14-line cell, after mapping the
    // 8-line values that colour programs give.
    void cursorLines(int& start, int& end) const;

    Ega& ega() { return ega_; }
    const Ega& ega() const { return ega_; }
    Machine& machine() { return machine_; }

    // Told by the video BIOS just before text leaves the visible page for good,
    // so that a transcript of the screen can keep it: its top `rows` rows
    // scrolled off (a scroll of the whole page), or kWholePage when the page
    // is cleared or a mode set replaces it. Unset: nobody keeps a transcript.
    static constexpr int kWholePage = -1;
    std::function<void(int rows)> onTextLeaving;

    // What the video BIOS sets. The mode the display shows (the CGA and MDA
    // mode control and colour select registers take that mode's values):
    void setMode(uint8_t mode);
    // The CRT controller's start address: the page the display shows.
    void setDisplayStart(uint16_t start);
    // The CGA's colour select register (3D9h): the border in text modes.
    uint8_t colourSelect() const { return colourSelect_; }
    void setColourSelect(uint8_t value);
    // Text display memory as the BIOS writes it: plain memory, counted.
    void storeText(uint32_t linear, uint8_t value) {
        uint8_t& b = machine_.memory()[linear & (Machine::kMemorySize - 1)];
        if (b != value) {
            b = value;
            ++textChanges_;
        }
    }
    // A run of cells as INT 10h 09h and 0Ah write them: the character in
    // each, and the attribute too when withAttribute; counted as storeText.
    void storeTextRun(uint32_t linear, uint8_t character, uint8_t attribute, bool withAttribute, int count) {
        uint8_t* memory = machine_.memory();
        uint64_t changes = 0;
        for (int i = 0; i < count; ++i, linear += 2) {
            uint8_t& c = memory[linear & (Machine::kMemorySize - 1)];
            changes += c != character;
            c = character;
            if (withAttribute) {
                uint8_t& a = memory[(linear + 1) & (Machine::kMemorySize - 1)];
                changes += a != attribute;
                a = attribute;
            }
        }
        textChanges_ += changes;
    }

private:
    void mapHardware();

    Machine& machine_;
    DisplayAdapter adapter_;
    Ega ega_;
    uint8_t mode_ = 3;
    // CGA/MDA mode control (3D8h/3B8h) and CGA colour select (3D9h).
    uint8_t modeControl_ = 0x29;
    uint8_t colourSelect_ = 0;
    uint64_t textChanges_ = 0;
    uint64_t modeChanges_ = 0;
};

// Installs the display hardware on the machine, which owns it and returns it
// from Machine::video().
Video& installVideo(Machine& machine);

}  // namespace pcbox
