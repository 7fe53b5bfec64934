// Runs vellora headless on drives made of temporary folders, and reads back
// the text cells, the pixels and the palette it leaves.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/session.h"
#include "platform/machine/machine.h"
#include "toolkit/tests/pcx_picture_builder.h"
#include "platform/video/video.h"
#include "tests/support/scratch_directory.h"
#include "vellora/vellora.h"

namespace vellora::test {

namespace fs = std::filesystem;
using pctoolkit::test::buildPcx;
using pctoolkit::test::PictureLayout;

// Writes input files into per-letter folders under a scratch directory, runs the program in a
// headless session with those folders mounted as drives C, A and B, then compares what is left on
// the screen. A test normally writes its files, calls run() with the keys, and then uses the
// readers and expect helpers. The session outlives the program's return, which is why cells,
// pixels and palette can still be read afterwards.
class VelloraRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The folders must exist before writeFile() is used, because opening an output stream does
        // not create directories.
        for (char d : std::string("CAB")) fs::create_directories(drive(d));
    }
    void TearDown() override { session_.reset(); }

    fs::path drive(char letter) const { return root_ / std::string(1, letter); }

    void writeFile(char letter, const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(drive(letter) / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::vector<uint8_t> readFile(char letter, const std::string& name) {
        std::ifstream in(drive(letter) / name, std::ios::binary);
        // A file that cannot be opened gives an empty vector, just as an empty file does.
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // Makes the session (so that a test can set drive faults), then runs.
    pcbox::Session& session(const std::string& keys) {
        pcbox::SessionOptions options;
        options.display = pcbox::DisplayChoice::Headless;
        options.drives = {{'C', drive('C')}, {'A', drive('A')}, {'B', drive('B')}};
        options.keys = keys;
        // A second call replaces the session, so references taken from the earlier one become
        // invalid.
        session_ = std::make_unique<pcbox::Session>(options);
        return *session_;
    }
    int run(const std::string& keys) {
        session(keys);
        return runPrepared();
    }
    // Needs session() first, as session_ is null until then.
    int runPrepared() { return session_->runProgram(vellora::program(), ""); }

    pcbox::Machine& machine() { return session_->machine(); }

    // Text mode: row and column from 1.
    pcsys::TextCell cell(int row, int column) {
        auto cells = session_->screenCells();
        // Cells lie row by row, 80 to a row: row 2, column 5 is index 84.
        return cells[size_t((row - 1) * 80 + (column - 1))];
    }
    std::string textAt(int row, int column, size_t length) {
        auto cells = session_->screenCells();
        std::string s;
        for (size_t i = 0; i < length; ++i)
            s.push_back(char(cells[size_t((row - 1) * 80 + (column - 1)) + i].character));
        return s;
    }
    // Every cell of the text, each in the attribute.
    void expectText(int row, int column, const std::string& text, uint8_t attribute) {
        EXPECT_EQ(textAt(row, column, text.size()), text) << "row " << row << " column " << column;
        for (size_t i = 0; i < text.size(); ++i)
            EXPECT_EQ(cell(row, column + int(i)).attribute, attribute) << "row " << row << " column " << column + i;
    }

    uint8_t videoMode() { return machine().video().mode(); }
    uint8_t pixel(int x, int y) { return machine().video().pixel(x, y); }
    std::vector<uint8_t> screenPixels() {
        // Row-major, one byte per pixel: x 3, y 2 is at index 1283.
        std::vector<uint8_t> p(640 * 350);
        for (int y = 0; y < 350; ++y)
            for (int x = 0; x < 640; ++x) p[size_t(y * 640 + x)] = pixel(x, y);
        return p;
    }
    std::vector<uint8_t> paletteRegisters() {
        std::vector<uint8_t> p(16);
        for (int i = 0; i < 16; ++i) p[size_t(i)] = machine().video().paletteRegister(i);
        return p;
    }

    // Graphics mode: the 8 x 14 cells of a text, the glyphs from the font
    // behind vector 43h in the colour, the rest of each cell colour 0.
    void expectGraphicsText(int row, int column, const std::string& text, uint8_t colour) {
        uint32_t font = machine().vector(0x43).linear();
        for (size_t i = 0; i < text.size(); ++i) {
            // Row 2, column 3 starts at pixel x 16, y 14.
            int x0 = 8 * (column - 1 + int(i)), y0 = 14 * (row - 1);
            for (int r = 0; r < 14; ++r) {
                // Each glyph takes 14 bytes, so 'A' (65) starts at offset 910. The uint8_t cast
                // keeps characters above 127 from giving a negative index.
                uint8_t bits = machine().peek8(font + uint32_t(uint8_t(text[i])) * 14 + uint32_t(r));
                for (int c = 0; c < 8; ++c) {
                    // Bit 7 is the leftmost pixel.
                    uint8_t expected = (bits & (0x80 >> c)) ? colour : 0;
                    // The first wrong pixel ends this helper, but the calling test carries on.
                    ASSERT_EQ(pixel(x0 + c, y0 + r), expected)
                        << "text '" << text << "' character " << i << " at " << x0 + c << "," << y0 + r;
                }
            }
        }
    }

    pcbox::test::ScratchDirectory scratch_{"vellora-test"};
    // Initialised from scratch_, so it must stay declared after it.
    fs::path root_ = scratch_.path();
    std::unique_ptr<pcbox::Session> session_;
};

}  // namespace vellora::test
