// A small LaserJet: it takes the PCL that arrives and makes pages of it, with
// the conventions of PCL 5 printers (logical page, top margin, 10 characters
// per inch and 6 lines per inch, raster graphics at 75 to 300 dpi). Pages
// go to a PageOutput one at a time; one page bitmap is kept.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/printer/page.h"
#include "platform/host/printer/pcl_reader.h"

namespace pcbox::printer {

// A character's dots, placed relative to the cursor, which stands on the
// character's baseline at its left edge.
struct Glyph {
    int left = 0, top = 0;  // of the bitmap's top left corner; top is negative above the baseline
    int width = 0, height = 0;
    int stride = 0;
    std::vector<uint8_t> bits;  // rows in the page's bit order
};

// The printer's font: the glyphs of its symbol set (Roman-8).
class GlyphSource {
public:
    virtual ~GlyphSource() = default;
    // nullptr when the character leaves no mark.
    virtual const Glyph* glyph(uint8_t code) = 0;
};

class PageOutput {
public:
    virtual ~PageOutput() = default;
    virtual bool page(const PageBitmap& page, std::string& error) = 0;
};

class LaserJet : private PclHandler {
public:
    LaserJet(Paper paper, GlyphSource& glyphs, PageOutput& output);
    ~LaserJet() override;

    // False once a page could not be put out (error() says why); from then
    // on everything is dropped.
    bool feed(const uint8_t* bytes, size_t size);
    // The end of a job: a sequence or row in progress is cut, the last page
    // comes out if anything is on it, and the printer is reset.
    bool endJob();

    const std::string& error() const { return error_; }
    int pagesPrinted() const { return pages_; }
    // Something is on the page that has not come out yet.
    bool pageInProgress() const { return dirty_; }
    // What it has to say about the PCL it got: skipped sequences, damaged data.
    std::vector<std::string> notes() const;

private:
    static constexpr int kRowBytes = 320;  // a row of the widest sheet at 300 dpi

    // PclHandler
    void text(uint8_t byte) override;
    void escape(uint8_t letter) override;
    void command(const PclCommand& command) override;
    void data(const uint8_t* bytes, size_t size) override;
    void dataEnd(int32_t received, int32_t announced) override;
    void problem(PclProblem problem, const std::string& detail) override;

    enum class Note {
        ValueTooLong,
        TooManyParameters,
        Broken,
        CountCut,
        CutByEnd,
        DataCutByEnd,
        DamagedRow,
        UnknownMode,
        Count
    };
    void note(Note kind, const std::string& detail);
    void unknown(const std::string& sequence);

    void reset();
    void eject();
    void printCharacter(uint8_t code);
    void lineFeed();
    void startRaster(bool atCursor);
    void endRaster();
    void beginRow();
    void putRowBytes(uint8_t b, int count);
    void finishRow(bool complete);
    void drawRow();
    int scale() const { return 300 / resolution_; }

    PageGeometry geometry_;
    PageBitmap page_;
    GlyphSource& glyphs_;
    PageOutput& output_;
    PclReader reader_;
    bool dirty_ = false;  // something was printed on the page
    int pages_ = 0;
    bool failed_ = false;
    std::string error_;

    // The cursor, in 1/7200 inch: x from the logical page's left edge, y from the sheet's top.
    int64_t x_ = 0, y_ = 0;
    int64_t topOfForm_ = 0, lastLine_ = 0, rightEdge_ = 0, bottom_ = 0;

    // Raster graphics.
    bool rasterOn_ = false;
    int resolution_ = 75;
    int64_t rasterLeft_ = 0;
    int mode_ = 0;
    bool inRow_ = false;                    // the data that arrives is a raster row
    PclCommand rowCommand_;                 // the row's ESC*b#W, for notes
    int rowPos_ = 0;                        // where the next byte of the row goes (may run past the buffer)
    int rowUsed_ = 0;                       // bytes of row_ that hold the row; the rest are zero
    std::array<uint8_t, kRowBytes> row_{};  // the current row; in delta mode the seed row too
    std::vector<uint8_t> deviceRow_;
    // Decoders of the compressed modes, kept across the pieces of a row.
    int pendingCount_ = -1;    // mode 1: the repeat count waiting for its byte
    int literalLeft_ = 0;      // mode 2: literal bytes to come
    int repeatLeft_ = 0;       // mode 2: repeats of the next byte
    int deltaLeft_ = 0;        // mode 3: replacement bytes to come
    bool offsetMore_ = false;  // mode 3: an offset continues in the next byte

    struct NoteCount {
        int count = 0;
        std::string first;
    };
    std::array<NoteCount, size_t(Note::Count)> notes_{};
    static constexpr size_t kUnknownKinds = 8;
    std::vector<std::pair<std::string, int>> unknown_;  // the first kinds, with their counts
    int unknownTotal_ = 0;
};

}  // namespace pcbox::printer
