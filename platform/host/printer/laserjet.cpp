#include "platform/host/printer/laserjet.h"

#include <algorithm>
#include <climits>

namespace pcbox::printer {

namespace {

// Positions are kept in 1/7200 inch, which every PCL unit divides.
constexpr int64_t kUnitsPerDot = 7200 / kDotsPerInch;
constexpr int64_t kColumn = 720;      // 10 characters per inch: a space is 30 dots
constexpr int64_t kLine = 1200;       // 6 lines per inch
constexpr int64_t kTopMargin = 3600;  // half an inch
constexpr int64_t kTabColumns = 8;

// The dots of a PCL byte at 1/scale of the device's resolution, as scale
// bytes in the page's bit order: each dot repeated scale times.
using Expansion = std::array<std::array<uint8_t, 4>, 256>;

Expansion makeExpansion(int scale) {
    Expansion table{};
    for (int v = 0; v < 256; ++v) {
        uint8_t bytes[4] = {0, 0, 0, 0};
        for (int dot = 0; dot < 8 * scale; ++dot) {
            if (!(v & (0x80 >> (dot / scale)))) continue;
            int bit = PageBitmap::kLowBitFirst ? dot % 8 : 7 - dot % 8;
            bytes[dot / 8] = uint8_t(bytes[dot / 8] | (1 << bit));
        }
        for (int k = 0; k < 4; ++k) table[size_t(v)][size_t(k)] = bytes[k];
    }
    return table;
}

const Expansion& expansion(int scale) {
    static const std::array<Expansion, 5> tables = {Expansion{}, makeExpansion(1), makeExpansion(2), makeExpansion(3),
                                                    makeExpansion(4)};
    return tables[size_t(scale)];
}

// Raster resolutions a LaserJet takes; others go to the next one up (300 at most).
int rasterResolution(int32_t asked) {
    for (int r : {75, 100, 150})
        if (asked <= r) return r;
    return 300;
}

bool isPrintable(uint8_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFE); }

}  // namespace

LaserJet::LaserJet(Paper paper, GlyphSource& glyphs, PageOutput& output)
    : geometry_(geometryOf(paper)), page_(geometry_), glyphs_(glyphs), output_(output), reader_(*this) {
    int64_t sheet = int64_t(geometry_.height) * kUnitsPerDot;
    // The cursor stands on the first line's baseline, 3/4 of a line below the top margin;
    // the text area ends half an inch above the bottom edge.
    topOfForm_ = kTopMargin + kLine * 3 / 4;
    int64_t lines = (sheet - 2 * kTopMargin) / kLine;
    lastLine_ = topOfForm_ + (lines - 1) * kLine;
    rightEdge_ = int64_t(geometry_.logicalWidth) * kUnitsPerDot;
    bottom_ = sheet;
    y_ = topOfForm_;
}

LaserJet::~LaserJet() = default;

bool LaserJet::feed(const uint8_t* bytes, size_t size) {
    if (failed_) return false;
    reader_.feed(bytes, size);
    return !failed_;
}

bool LaserJet::endJob() {
    if (failed_) return false;
    reader_.end();
    reset();
    return !failed_;
}

void LaserJet::reset() {
    endRaster();
    if (dirty_) eject();
    x_ = 0;
    y_ = topOfForm_;
    resolution_ = 75;
    mode_ = 0;
    inRow_ = false;
    row_.fill(0);
    rowUsed_ = 0;
}

void LaserJet::eject() {
    if (!failed_) {
        std::string error;
        if (output_.page(page_, error)) {
            ++pages_;
        } else {
            failed_ = true;
            error_ = error;
        }
    }
    page_.clear();
    dirty_ = false;
    y_ = topOfForm_;
}

void LaserJet::text(uint8_t c) {
    switch (c) {
        case '\r':
            endRaster();
            x_ = 0;
            return;
        case '\n':
            endRaster();
            lineFeed();
            return;
        case '\f':
            endRaster();
            eject();  // a form feed puts the page out even when it is blank
            return;
        case '\b':
            endRaster();
            x_ = std::max<int64_t>(0, x_ - kColumn);
            return;
        case '\t':
            endRaster();
            x_ = std::min(rightEdge_, (x_ / (kTabColumns * kColumn) + 1) * kTabColumns * kColumn);
            return;
        default:
            // Other control codes print nothing, as on a LaserJet.
            if (isPrintable(c)) {
                endRaster();
                printCharacter(c);
            }
    }
}

void LaserJet::printCharacter(uint8_t code) {
    // End-of-line wrap is off by default: a character past the right edge is dropped.
    if (x_ + kColumn > rightEdge_) return;
    if (const Glyph* g = glyphs_.glyph(code)) {
        int left = geometry_.logicalLeft + int(x_ / kUnitsPerDot) + g->left;
        int top = int(y_ / kUnitsPerDot) + g->top;
        for (int r = 0; r < g->height; ++r)
            page_.orBits(left, top + r, g->bits.data() + size_t(r) * size_t(g->stride), g->width);
    }
    x_ += kColumn;
    dirty_ = true;
}

void LaserJet::lineFeed() {
    y_ += kLine;
    // Perforation skip: past the text area the next line is on a new page.
    if (y_ > lastLine_) eject();
}

void LaserJet::escape(uint8_t letter) {
    if (letter == 'E') {
        reset();
        return;
    }
    unknown(std::string("ESC") + char(letter));
}

void LaserJet::command(const PclCommand& c) {
    auto is = [&c](char p, char g, char l) { return c.parameterized == p && c.group == g && c.letter == l; };
    if (is('*', 't', 'R')) {
        // Fixed while raster graphics are on.
        if (!rasterOn_) resolution_ = rasterResolution(c.value);
    } else if (is('*', 'r', 'A')) {
        startRaster(c.value == 1);
    } else if (is('*', 'r', 'B')) {
        endRaster();
    } else if (is('*', 'r', 'C')) {
        endRaster();
        mode_ = 0;
    } else if (is('*', 'b', 'M')) {
        mode_ = c.value;
    } else if (is('*', 'b', 'W')) {
        if (!rasterOn_) startRaster(false);
        rowCommand_ = c;
        inRow_ = true;
        beginRow();
    } else if (is('*', 'b', 'Y')) {
        // Skips rows; the seed row of delta mode becomes blank.
        if (!rasterOn_) startRaster(false);
        if (c.value > 0) y_ = std::min(y_ + int64_t(c.value) * (7200 / resolution_), bottom_);
        row_.fill(0);
        rowUsed_ = 0;
    } else {
        unknown(c.text());
    }
}

void LaserJet::startRaster(bool atCursor) {
    if (rasterOn_) return;  // a second start while on is ignored
    rasterOn_ = true;
    rasterLeft_ = atCursor ? x_ : 0;
    row_.fill(0);
    rowUsed_ = 0;
}

void LaserJet::endRaster() {
    if (!rasterOn_) return;
    rasterOn_ = false;
    // The cursor goes to the left graphics margin of the row after the last one.
    x_ = rasterLeft_;
}

void LaserJet::beginRow() {
    rowPos_ = 0;
    pendingCount_ = -1;
    literalLeft_ = repeatLeft_ = deltaLeft_ = 0;
    offsetMore_ = false;
    // Delta rows change the row before; the other modes start from blank.
    if (mode_ != 3) {
        std::fill(row_.begin(), row_.begin() + rowUsed_, uint8_t(0));
        rowUsed_ = 0;
    }
}

void LaserJet::putRowBytes(uint8_t b, int count) {
    // Bytes past the buffer are past the widest sheet: counted, not kept.
    if (rowPos_ < kRowBytes) {
        int n = std::min(count, kRowBytes - rowPos_);
        std::fill_n(row_.begin() + rowPos_, n, b);
        rowUsed_ = std::max(rowUsed_, rowPos_ + n);
    }
    rowPos_ = std::min(rowPos_ + count, INT_MAX / 2);
}

void LaserJet::data(const uint8_t* bytes, size_t size) {
    if (!inRow_ || failed_) return;
    if (mode_ == 0) {
        // Unencoded: the bytes are the row.
        if (rowPos_ < kRowBytes) {
            size_t n = std::min(size, size_t(kRowBytes - rowPos_));
            std::copy_n(bytes, n, row_.begin() + rowPos_);
            rowUsed_ = std::max(rowUsed_, rowPos_ + int(n));
        }
        rowPos_ = int(std::min<size_t>(size_t(rowPos_) + size, INT_MAX / 2));
        return;
    }
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = bytes[i];
        switch (mode_) {
            case 1:  // pairs: a repeat count less one, then the byte
                if (pendingCount_ < 0) {
                    pendingCount_ = b;
                } else {
                    putRowBytes(b, pendingCount_ + 1);
                    pendingCount_ = -1;
                }
                break;
            case 2:  // TIFF PackBits
                if (literalLeft_ > 0) {
                    putRowBytes(b, 1);
                    --literalLeft_;
                } else if (repeatLeft_ > 0) {
                    putRowBytes(b, repeatLeft_);
                    repeatLeft_ = 0;
                } else if (b < 128) {
                    literalLeft_ = b + 1;
                } else if (b > 128) {
                    repeatLeft_ = 257 - b;
                }
                break;
            case 3:  // delta row: replacements of the row before at offsets
                if (offsetMore_) {
                    rowPos_ = std::min(rowPos_ + b, INT_MAX / 2);
                    offsetMore_ = b == 255;
                } else if (deltaLeft_ > 0) {
                    putRowBytes(b, 1);
                    --deltaLeft_;
                } else {
                    deltaLeft_ = (b >> 5) + 1;
                    rowPos_ = std::min(rowPos_ + (b & 31), INT_MAX / 2);
                    offsetMore_ = (b & 31) == 31;
                }
                break;
            default: return;  // a mode it does not take: the row is skipped
        }
    }
}

void LaserJet::dataEnd(int32_t, int32_t) {
    if (!inRow_) return;
    inRow_ = false;
    auto where = [this] {
        return "mode " + std::to_string(mode_) + ", " + rowCommand_.text() + ", page " + std::to_string(pages_ + 1);
    };
    if (mode_ < 0 || mode_ > 3) {
        note(Note::UnknownMode, where());
    } else {
        bool damaged = (mode_ == 1 && pendingCount_ >= 0) || (mode_ == 2 && (literalLeft_ > 0 || repeatLeft_ > 0)) ||
                       (mode_ == 3 && (deltaLeft_ > 0 || offsetMore_));
        if (damaged) note(Note::DamagedRow, where());
        drawRow();
    }
    // Raster past the bottom is cut off, as on paper: no new page.
    y_ = std::min(y_ + 7200 / resolution_, bottom_);
    dirty_ = true;
}

void LaserJet::drawRow() {
    if (rowUsed_ == 0) return;
    int s = scale();
    int top = int(y_ / kUnitsPerDot);
    const PageBitmap::Clip& clip = page_.clip();
    if (top >= clip.bottom || top + s <= clip.top) return;
    deviceRow_.resize(size_t(rowUsed_) * size_t(s));
    if (s == 1) {
        std::transform(row_.begin(), row_.begin() + rowUsed_, deviceRow_.begin(), pageOrder);
    } else {
        const Expansion& table = expansion(s);
        for (int i = 0; i < rowUsed_; ++i)
            std::copy_n(table[row_[size_t(i)]].begin(), s, deviceRow_.begin() + ptrdiff_t(i) * s);
    }
    int left = geometry_.logicalLeft + int(rasterLeft_ / kUnitsPerDot);
    for (int k = 0; k < s; ++k) page_.orBits(left, top + k, deviceRow_.data(), rowUsed_ * 8 * s);
}

void LaserJet::problem(PclProblem p, const std::string& detail) {
    std::string where = detail + ", page " + std::to_string(pages_ + 1);
    switch (p) {
        case PclProblem::ValueTooLong: note(Note::ValueTooLong, where); break;
        case PclProblem::TooManyParameters: note(Note::TooManyParameters, where); break;
        case PclProblem::Broken: note(Note::Broken, where); break;
        case PclProblem::CountCut: note(Note::CountCut, where); break;
        case PclProblem::CutByEnd: note(Note::CutByEnd, where); break;
        case PclProblem::DataCutByEnd: note(Note::DataCutByEnd, where); break;
    }
}

void LaserJet::note(Note kind, const std::string& detail) {
    NoteCount& n = notes_[size_t(kind)];
    if (n.count == 0) n.first = detail;
    if (n.count < INT_MAX) ++n.count;
}

void LaserJet::unknown(const std::string& sequence) {
    if (unknownTotal_ < INT_MAX) ++unknownTotal_;
    for (auto& [text, count] : unknown_)
        if (text == sequence) {
            if (count < INT_MAX) ++count;
            return;
        }
    if (unknown_.size() < kUnknownKinds) unknown_.emplace_back(sequence, 1);
}

std::vector<std::string> LaserJet::notes() const {
    static const char* const kWords[] = {
        "cut an escape sequence whose value field runs past 32 characters",
        "cut an escape sequence of more than 64 parameters",
        "dropped a broken escape sequence",
        "cut a data count past 32767 to 32767 bytes",
        "dropped an escape sequence that the end of the job cut off",
        "took a command's data that the end of the job cut short as far as it went",
        "took a compressed raster row whose counts run past its data as far as it went",
        "skipped a raster row in a compression mode it does not take",
    };
    std::vector<std::string> lines;
    for (size_t k = 0; k < notes_.size(); ++k) {
        const NoteCount& n = notes_[k];
        if (n.count == 0) continue;
        std::string line = std::string("virtual printer: ") + kWords[k] + " (" + n.first;
        if (n.count > 1) line += "; " + std::to_string(n.count) + " times in all";
        lines.push_back(line + ")");
    }
    if (unknownTotal_ > 0) {
        std::string line = "virtual printer: skipped " + std::to_string(unknownTotal_) + " escape sequence" +
                           (unknownTotal_ == 1 ? "" : "s") + " it does not know:";
        int64_t listed = 0;
        for (const auto& [text, count] : unknown_) {
            line += (listed ? ", " : " ") + text;
            if (count > 1) line += " (" + std::to_string(count) + ")";
            listed += count;
        }
        if (listed < unknownTotal_) line += " and others";
        lines.push_back(line);
    }
    return lines;
}

}  // namespace pcbox::printer
