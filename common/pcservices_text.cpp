// Video modes and the text screen: INT 10h for modes, the cursor and
// characters; display memory for whole-screen copies.
#include <algorithm>

#include "common/pcservices.h"
#include "common/pcservices_internal.h"

namespace pcsys {

using namespace detail;

namespace {
constexpr uint16_t kColourTextSegment = 0xB800;
constexpr uint16_t kMonoTextSegment = 0xB000;
constexpr uint16_t kMonoCrtPort = 0x3B4;
constexpr uint16_t kStatusPort = 0x3DA;
// A CGA shows retrace many times per frame; a status port that never does
// (no adapter there) must not hang the copy, so the wait gives up.
constexpr int kRetracePollLimit = 100000;

bool isTextMode(uint8_t mode) { return mode <= 3 || mode == 7; }
}  // namespace

// ---- Video modes

VideoModeInfo PcServices::getVideoMode() {
    Regs r = regsAx(0x0F00);
    cpu_.interrupt(0x10, r);
    return VideoModeInfo{uint8_t(r.al() & 0x7F), r.ah(), r.bh()};
}

void PcServices::setVideoMode(uint8_t mode) {
    Regs r = regsAx(mode);
    cpu_.interrupt(0x10, r);
}

void PcServices::restoreStartupMode() { setVideoMode(startupMode_); }

bool PcServices::inTextMode() { return isTextMode(getVideoMode().mode); }

// ---- Cursor and cells

TextPosition PcServices::getCursor() { return getCursorOnPage(getVideoMode().page); }

TextPosition PcServices::getCursorOnPage(uint8_t page) {
    Regs r = regsAx(0x0300);
    r.setBh(page);
    cpu_.interrupt(0x10, r);
    return TextPosition{r.dh() + 1, r.dl() + 1};
}

void PcServices::setCursor(int row, int column) { setCursorOnPage(getVideoMode().page, row, column); }

// In line in the crt and write families, which make these two calls for every character.
[[gnu::always_inline]] inline void PcServices::setCursorOnPage(uint8_t page, int row, int column) {
    Regs r = regsAx(0x0200);
    r.setBh(page);
    r.setDh(uint8_t(row - 1));
    r.setDl(uint8_t(column - 1));
    cpu_.interrupt(0x10, r);
}

CursorShape PcServices::getCursorShape() {
    Regs r = regsAx(0x0300);
    r.setBh(getVideoMode().page);
    cpu_.interrupt(0x10, r);
    return CursorShape{r.ch(), r.cl()};
}

void PcServices::setCursorShape(uint8_t start, uint8_t end) {
    Regs r = regsAx(0x0100);
    r.setCh(start);
    r.setCl(end);
    cpu_.interrupt(0x10, r);
}

TextCell PcServices::readCellAtCursor() {
    Regs r = regsAx(0x0800);
    r.setBh(getVideoMode().page);
    cpu_.interrupt(0x10, r);
    return TextCell{r.al(), r.ah()};
}

[[gnu::always_inline]] inline void PcServices::biosWriteCharacter(uint8_t page, uint8_t ch, uint8_t attribute) {
    Regs r = regsAx(uint16_t(0x0900 | ch));
    r.setBh(page);
    r.setBl(attribute);
    r.cx = 1;
    cpu_.interrupt(0x10, r);
}

// ---- The write family

void PcServices::setTextPosition(int row, int column) {
    int columns = getVideoMode().columns;
    if (columns <= 0) columns = kTextColumns;
    textRow_ = std::clamp(row, 1, kTextRows);
    textColumn_ = std::clamp(column, 1, columns);
    setCursor(textRow_, textColumn_);
}

void PcServices::setTextColour(int colour) { textColour_ = colour; }

void PcServices::writeText(std::string_view text) {
    VideoModeInfo mode = getVideoMode();
    int columns = mode.columns ? mode.columns : kTextColumns;
    uint8_t attribute;
    if (isTextMode(mode.mode)) {
        // 16..31 are colours 0..15 blinking; the background is colour 0.
        int colour = textColour_ & 0x1F;
        attribute = uint8_t((colour & 0x0F) | (colour & 0x10 ? 0x80 : 0));
    } else {
        // In graphics BIOS 09h paints the whole cell, the rest in colour 0;
        // bit 7 would mean XOR, so only the colour number goes in.
        attribute = uint8_t(textColour_ & 0x0F);
    }
    for (char ch : text) {
        // Past the last column the text goes on in the next row, as display
        // memory does; past the last row it is dropped.
        if (textColumn_ > columns) {
            textColumn_ = 1;
            ++textRow_;
        }
        if (textRow_ > kTextRows) break;
        setCursorOnPage(mode.page, textRow_, textColumn_);
        biosWriteCharacter(mode.page, uint8_t(ch), attribute);
        ++textColumn_;
    }
    if (textRow_ <= kTextRows && textColumn_ <= columns) setCursorOnPage(mode.page, textRow_, textColumn_);
    checkBreak();
}

// ---- The crt family

VideoModeInfo PcServices::crtEnsureTextMode() {
    VideoModeInfo mode = getVideoMode();
    if (isTextMode(mode.mode)) return mode;
    setVideoMode(3);
    return getVideoMode();
}

void PcServices::crtLineFeed(int& row, int columns) {
    if (row < kTextRows) {
        ++row;
        return;
    }
    Regs r = regsAx(0x0601);  // scroll up one row
    r.setBh(crtAttribute_);
    r.cx = 0;
    r.setDh(uint8_t(kTextRows - 1));
    r.setDl(uint8_t(columns - 1));
    cpu_.interrupt(0x10, r);
}

void PcServices::crtPutCharacter(uint8_t page, uint8_t ch, int& row, int& column, int columns) {
    switch (ch) {
        case '\r': column = 1; return;
        case '\n': crtLineFeed(row, columns); return;
        case '\b':
            if (column > 1) --column;
            return;
        case 7: {
            Regs r = regsAx(0x0E07);  // the BIOS rings the bell
            cpu_.interrupt(0x10, r);
            return;
        }
        default: break;
    }
    setCursorOnPage(page, row, column);
    biosWriteCharacter(page, ch, crtAttribute_);
    if (++column > columns) {
        column = 1;
        crtLineFeed(row, columns);
    }
}

namespace {
bool isCrtControl(char ch) { return ch == '\r' || ch == '\n' || ch == '\b' || ch == 7; }
}  // namespace

bool PcServices::crtWriteStretch(uint8_t page, std::string_view stretch, int row, int column) {
    // Past the bytes a DTA would take, should a program have put its DTA here.
    constexpr uint16_t kTextOffset = 0x80;
    if (!ensureTransfer() || transferBytes_ < kTextOffset + stretch.size()) return false;
    const FarPtr text{uint16_t(transfer_.offset + kTextOffset), transfer_.segment};
    cpu_.writeBlock(text, stretch.data(), uint16_t(stretch.size()));
    Regs r = regsAx(0x1301);  // write string, the cursor moving with it
    r.setBh(page);
    r.setBl(crtAttribute_);
    r.cx = uint16_t(stretch.size());
    r.setDh(uint8_t(row - 1));
    r.setDl(uint8_t(column - 1));
    r.es = text.segment;
    r.bp = text.offset;
    cpu_.interrupt(0x10, r);
    return true;
}

void PcServices::crtOutput(std::string_view text) {
    const VideoModeInfo mode = crtEnsureTextMode();
    int columns = mode.columns;
    if (columns <= 0) columns = kTextColumns;
    TextPosition at = getCursorOnPage(mode.page);
    int row = std::clamp(at.row, 1, kTextRows);
    int column = std::clamp(at.column, 1, columns);
    // The BIOS leaves the cursor after a stretch it wrote: no call to set it
    // again when the text ends with one (a progress line a row, for one).
    bool cursorThere = false;
    for (size_t i = 0; i < text.size();) {
        // Printable characters that end before the last column are one BIOS
        // call, and look as if written one by one: the same cells, the same
        // cursor. Control characters and the wrap go character by character.
        size_t n = 0;
        const size_t room = size_t(columns - column);
        while (n < room && i + n < text.size() && !isCrtControl(text[i + n])) ++n;
        if (n >= 2 && crtWriteStretch(mode.page, text.substr(i, n), row, column)) {
            column += int(n);
            i += n;
            cursorThere = true;
            continue;
        }
        crtPutCharacter(mode.page, uint8_t(text[i]), row, column, columns);
        ++i;
        cursorThere = false;
    }
    if (!cursorThere) setCursorOnPage(mode.page, row, column);
}

void PcServices::crtWrite(std::string_view text) {
    crtOutput(text);
    checkBreak();
}

void PcServices::crtClear() {
    int columns = crtEnsureTextMode().columns;
    if (columns <= 0) columns = kTextColumns;
    Regs r = regsAx(0x0600);  // scroll by 0: blank the window
    r.setBh(crtAttribute_);
    r.cx = 0;
    r.setDh(uint8_t(kTextRows - 1));
    r.setDl(uint8_t(columns - 1));
    cpu_.interrupt(0x10, r);
    setCursor(1, 1);
    checkBreak();
}

TextPosition PcServices::crtGetCursor() { return getCursor(); }

void PcServices::crtSetCursor(int column, int row) {
    const VideoModeInfo mode = getVideoMode();
    const int columns = mode.columns > 0 ? mode.columns : kTextColumns;
    if (column < 1 || column > columns || row < 1 || row > kTextRows) return;
    setCursorOnPage(mode.page, row, column);
}

void PcServices::writeBreakNotice() { crtOutput("^C\r\n"); }

// ---- Whole-screen copies

uint16_t PcServices::textSegment() {
    return cpu_.readWord(bda::at(bda::kCrtPort)) == kMonoCrtPort ? kMonoTextSegment : kColourTextSegment;
}

bool PcServices::retraceWaitNeeded() {
    if (textSegment() == kMonoTextSegment) return false;
    Regs r = regsAx(0x1200);
    r.bx = 0x0010;  // EGA information: an EGA BIOS changes BL
    cpu_.interrupt(0x10, r);
    return r.bl() == 0x10;
}

namespace {
void waitRetrace(Cpu& cpu) {
    for (int i = 0; i < kRetracePollLimit; ++i)
        if (cpu.in(kStatusPort)&0x01) return;
}
}  // namespace

void PcServices::copyTextScreenOut(TextCell* cells) {
    uint16_t segment = textSegment();
    uint16_t rowBytes = uint16_t(2 * cpu_.readWord(bda::at(bda::kColumns)));
    bool snow = retraceWaitNeeded();
    for (int row = 0; row < kTextRows; ++row)
        for (int column = 0; column < kTextColumns; ++column) {
            uint16_t offset = uint16_t(row * rowBytes + column * 2);
            TextCell& cell = cells[row * kTextColumns + column];
            if (snow) waitRetrace(cpu_);
            cell.character = cpu_.readByte(FarPtr{offset, segment});
            if (snow) waitRetrace(cpu_);
            cell.attribute = cpu_.readByte(FarPtr{uint16_t(offset + 1), segment});
        }
}

void PcServices::copyTextScreenIn(const TextCell* cells) {
    uint16_t segment = textSegment();
    uint16_t rowBytes = uint16_t(2 * cpu_.readWord(bda::at(bda::kColumns)));
    bool snow = retraceWaitNeeded();
    for (int row = 0; row < kTextRows; ++row)
        for (int column = 0; column < kTextColumns; ++column) {
            uint16_t offset = uint16_t(row * rowBytes + column * 2);
            const TextCell& cell = cells[row * kTextColumns + column];
            if (snow) waitRetrace(cpu_);
            cpu_.writeByte(FarPtr{offset, segment}, cell.character);
            if (snow) waitRetrace(cpu_);
            cpu_.writeByte(FarPtr{uint16_t(offset + 1), segment}, cell.attribute);
        }
}

}  // namespace pcsys
