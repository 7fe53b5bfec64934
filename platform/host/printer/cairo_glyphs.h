// The virtual printer's font: the fixed-pitch face that cairo finds through
// fontconfig ("monospace"), at 12 points like a LaserJet's Courier, each
// glyph drawn once at 300 dpi and kept.
#pragma once

#include <array>
#include <memory>

#include "platform/host/printer/laserjet.h"

namespace pcbox::printer {

class CairoGlyphs : public GlyphSource {
public:
    const Glyph* glyph(uint8_t code) override;

private:
    std::array<std::unique_ptr<Glyph>, 256> glyphs_;
    std::array<bool, 256> drawn_{};
};

// The Unicode character of a Roman-8 code (PCL's default symbol set); 0 for
// one that has none.
char32_t roman8ToUnicode(uint8_t code);

}  // namespace pcbox::printer
