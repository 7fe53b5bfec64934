#include "common/pcx.h"

#include <gtest/gtest.h>

#include "common/byte_reader.h"
#include "common/pcx_code_by_code.h"

#include <numeric>
#include <string>
#include <vector>

namespace pcsys {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes repeat(uint8_t value, size_t n) { return Bytes(n, value); }

// A case's description as a test name: letters and digits, the rest '_'.
std::string testName(std::string name) {
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

Bytes encode(const Bytes& line) {
    Bytes codes;
    encodePcxLine(line, codes);
    return codes;
}

struct EncodeCase {
    const char* what;
    Bytes line;
    Bytes codes;
};

class PcxEncode : public testing::TestWithParam<EncodeCase> {};

TEST_P(PcxEncode, GivesTheCodes) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(encode(c.line), c.codes);
    // The raw form writes the same into a buffer of the worst-case size.
    Bytes buffer(2 * c.line.size() + 1, 0xEE);
    size_t n = encodePcxLine(c.line.data(), c.line.size(), buffer.data());
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + long(n)), c.codes);
    EXPECT_EQ(buffer[2 * c.line.size()], 0xEE) << "wrote past 2 x length";
}

INSTANTIATE_TEST_SUITE_P(Rules, PcxEncode,
                         testing::Values(EncodeCase{"80 x 55h", repeat(0x55, 80), {0xFF, 0x55, 0xD1, 0x55}},
                                         EncodeCase{"64 x 55h", repeat(0x55, 64), {0xFF, 0x55, 0x55}},
                                         EncodeCase{"64 x E0h", repeat(0xE0, 64), {0xFF, 0xE0, 0xC1, 0xE0}},
                                         EncodeCase{"63 x 00h", repeat(0x00, 63), {0xFF, 0x00}},
                                         EncodeCase{"126 x 00h", repeat(0x00, 126), {0xFF, 0x00, 0xFF, 0x00}},
                                         EncodeCase{"single C0h", {0xC0}, {0xC1, 0xC0}},
                                         EncodeCase{"two C5h", {0xC5, 0xC5}, {0xC2, 0xC5}},
                                         EncodeCase{"single BFh", {0xBF}, {0xBF}},
                                         EncodeCase{"literals", {0x01, 0x02, 0x02, 0x03}, {0x01, 0xC2, 0x02, 0x03}},
                                         EncodeCase{"alternating high",
                                                    {0xC0, 0xFF, 0xC0, 0xFF},
                                                    {0xC1, 0xC0, 0xC1, 0xFF, 0xC1, 0xC0, 0xC1, 0xFF}},
                                         EncodeCase{"empty", {}, {}}),
                         [](const testing::TestParamInfo<EncodeCase>& info) { return testName(info.param.what); });

TEST(PcxEncode, AlternatingHighBytesTakeTwiceTheLength) {
    Bytes line(80);
    for (size_t i = 0; i < line.size(); ++i) line[i] = (i % 2) ? 0xC7 : 0xFE;
    EXPECT_EQ(encode(line).size(), 160u);
}

TEST(PcxEncode, PlaneLinesNeverShareARun) {
    // Two plane lines of the same bytes, coded one after the other, each
    // begin with a fresh code even though the bytes at the seam are equal.
    Bytes plane = repeat(0x00, 80);
    Bytes codes;
    encodePcxLine(plane, codes);
    encodePcxLine(plane, codes);
    EXPECT_EQ(codes, (Bytes{0xFF, 0x00, 0xD1, 0x00, 0xFF, 0x00, 0xD1, 0x00}));
}

struct DecodeCase {
    const char* what;
    Bytes data;
    PcxCode expected;
};

class PcxDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(PcxDecode, GivesTheRun) {
    const DecodeCase& c = GetParam();
    PcxCode got = decodePcxCode(c.data.data(), c.data.size());
    EXPECT_EQ(got.value, c.expected.value);
    EXPECT_EQ(got.count, c.expected.count);
    EXPECT_EQ(got.used, c.expected.used);
    if (c.expected.used != 0) {
        PcxCode streamed = decodePcxCode(c.data[0], c.data.size() > 1 ? c.data[1] : uint8_t(0));
        EXPECT_EQ(streamed.value, got.value);
        EXPECT_EQ(streamed.count, got.count);
        EXPECT_EQ(streamed.used, got.used);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, PcxDecode,
                         testing::Values(DecodeCase{"pair of one", {0xC1, 0x05}, {0x05, 1, 2}},
                                         DecodeCase{"plain byte", {0x05, 0xC3}, {0x05, 1, 1}},
                                         DecodeCase{"plain BFh", {0xBF}, {0xBF, 1, 1}},
                                         DecodeCase{"count zero", {0xC0, 0x77, 0x01}, {0x77, 0, 2}},
                                         DecodeCase{"count 63", {0xFF, 0xAA}, {0xAA, 63, 2}},
                                         DecodeCase{"count byte last", {0xC5}, {0, 0, 0}},
                                         DecodeCase{"no data", {}, {0, 0, 0}}),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return testName(info.param.what); });

// Decodes a whole buffer of codes as a reader would.
Bytes decodeAll(const Bytes& codes) {
    Bytes out;
    size_t at = 0;
    while (at < codes.size()) {
        PcxCode c = decodePcxCode(codes.data() + at, codes.size() - at);
        if (c.used == 0) break;
        out.insert(out.end(), c.count, c.value);
        at += c.used;
    }
    return out;
}

TEST(PcxRoundTrip, EveryByteValueAndRunLength) {
    Bytes line;
    for (int v = 0; v < 256; ++v) line.insert(line.end(), size_t(v % 70 + 1), uint8_t(v));
    EXPECT_EQ(decodeAll(encode(line)), line);
}

// ---- The line decoder

struct CodeCopy {
    Bytes bytes;
    void put(uint8_t b) { bytes.push_back(b); }
    void put(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
};

using test::Decoded;

// Lines decoded from codes handed over `piece` bytes at a time, as a read
// buffer of that size would give them.
// With a `pieceSeed`, the pieces are of random sizes from 1 to 2 x piece.
// With `slack` the line buffer has the decoder's slack after the kept part,
// for it to overwrite; the guard bytes come after that.
Decoded decodeInPieces(const Bytes& codes, size_t lineBytes, size_t keep, PcxRunAtLineEnd rule, size_t maxLines,
                       size_t piece, uint32_t pieceSeed = 0, bool slack = false) {
    Decoded d;
    auto nextPiece = [&] {
        if (pieceSeed == 0) return piece;
        pieceSeed = pieceSeed * 1664525u + 1013904223u;
        return 1 + (pieceSeed >> 8) % (2 * piece);
    };
    CodeCopy copy;
    PcxLineDecoder decoder(lineBytes, rule);
    for (size_t n = 0; n < maxLines; ++n) {
        const size_t guarded = keep + (slack ? kPcxLineSlack : 0);
        Bytes line(guarded + 4, 0xEE);  // guard bytes after the kept part and the slack
        decoder.startLine(line.data(), keep, slack);
        while (!decoder.lineDone() && d.used < codes.size()) {
            size_t size = std::min(nextPiece(), codes.size() - d.used);
            d.used += decoder.decode(codes.data() + d.used, size, copy);
        }
        for (size_t k = guarded; k < line.size(); ++k) EXPECT_EQ(line[k], 0xEE) << "wrote past the kept part";
        if (!decoder.lineDone()) {
            d.endedShort = true;
            break;
        }
        line.resize(keep);
        d.lines.push_back(line);
    }
    d.copy = copy.bytes;
    return d;
}

struct LineCase {
    const char* what;
    Bytes codes;
    size_t lineBytes, keep;
    PcxRunAtLineEnd rule;
    std::vector<Bytes> lines;  // kept parts of the lines that decode whole
    bool endsShort;            // the line after them does not
    Bytes copy;                // the codes of the kept parts
};

class PcxLines : public testing::TestWithParam<LineCase> {};

TEST_P(PcxLines, DecodeAlikeInPiecesOfAnySize) {
    const LineCase& c = GetParam();
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(64)}) {
        Decoded d = decodeInPieces(c.codes, c.lineBytes, c.keep, c.rule, c.lines.size() + (c.endsShort ? 1 : 0), piece);
        EXPECT_EQ(d.lines, c.lines) << "pieces of " << piece;
        EXPECT_EQ(d.endedShort, c.endsShort) << "pieces of " << piece;
        EXPECT_EQ(d.copy, c.copy) << "pieces of " << piece;
    }
}

constexpr auto kContinues = PcxRunAtLineEnd::Continues;
constexpr auto kEnds = PcxRunAtLineEnd::Ends;

INSTANTIATE_TEST_SUITE_P(
    Codes, PcxLines,
    testing::Values(
        LineCase{"plain", {1, 2, 3, 4}, 2, 2, kContinues, {{1, 2}, {3, 4}}, true, {1, 2, 3, 4}},
        LineCase{"runs", {0xC3, 7, 0xC1, 0xC5}, 4, 4, kContinues, {{7, 7, 7, 0xC5}}, true, {0xC3, 7, 0xC1, 0xC5}},
        LineCase{"count zero gives nothing", {0xC0, 9, 5, 6}, 2, 2, kContinues, {{5, 6}}, true, {0xC0, 9, 5, 6}},
        // A run longer than its line goes on into the next line...
        LineCase{"run continues", {0xC5, 8, 1}, 3, 3, kContinues, {{8, 8, 8}, {8, 8, 1}}, true, {0xC3, 8, 1}},
        LineCase{"run fills the next line", {0xC6, 8}, 3, 3, kContinues, {{8, 8, 8}, {8, 8, 8}}, true, {0xC3, 8}},
        // ... or ends with it.
        LineCase{"run ends", {0xC5, 8, 1, 2, 3}, 3, 3, kEnds, {{8, 8, 8}, {1, 2, 3}}, true, {0xC3, 8, 1, 2, 3}},
        LineCase{"ends inside a line", {1, 2, 3}, 2, 2, kContinues, {{1, 2}}, true, {1, 2, 3}},
        LineCase{"count byte without value", {1, 2, 0xC4}, 2, 2, kEnds, {{1, 2}}, true, {1, 2, 0xC2}},
        LineCase{"no data", {}, 2, 2, kContinues, {}, true, {}},
        // Kept part of 4 in lines of 8: a run over its end is copied cut,
        // its rest counts in the dropped part.
        LineCase{"run over the kept part",
                 {0x01, 0x02, 0xC4, 0x0F, 0x03, 0x04, 0x09},
                 8,
                 4,
                 kEnds,
                 {{1, 2, 0x0F, 0x0F}},
                 true,
                 {1, 2, 0xC2, 0x0F, 0x09}},
        LineCase{"codes of the dropped part not copied",
                 {0x11, 0x22, 0xC0, 0x33, 0xC6, 0x44, 0x55},
                 4,
                 2,
                 kEnds,
                 {{0x11, 0x22}},
                 true,
                 {0x11, 0x22, 0x55}},
        LineCase{"count zero in the kept part copied",
                 {0xC0, 0x99, 0x0A, 0xC3, 0x0B},
                 4,
                 2,
                 kEnds,
                 {{0x0A, 0x0B}},
                 false,
                 {0xC0, 0x99, 0x0A, 0xC1, 0x0B}},
        LineCase{"nothing kept", {0xC3, 1, 2, 3}, 2, 0, kEnds, {{}, {}}, false, {}}),
    [](const testing::TestParamInfo<LineCase>& info) { return testName(info.param.what); });

// The decoder reads long lines 64 and eight code bytes a step; lines against a
// decoder that takes one code at a time, on random codes of every kind (runs
// of 0 to 63, values that look like count bytes, runs across the end of the
// kept part and of the line), in pieces of several sizes.
Decoded referenceDecode(const Bytes& codes, size_t lineBytes, size_t keep, PcxRunAtLineEnd rule, size_t maxLines) {
    return test::decodeCodeByCode(codes.data(), codes.size(), lineBytes, keep, rule, maxLines);
}

// Every main loop this processor runs (the vector one and the plain one),
// each against the same code-by-code decoder.
class PcxExpanders : public testing::TestWithParam<detail::PcxChunkExpander> {
protected:
    void SetUp() override { detail::pcxUseChunkExpander(GetParam()); }
    void TearDown() override { detail::pcxUseDefaultChunkExpander(); }
};

TEST_P(PcxExpanders, LongLinesDecodeAsCodeByCode) {
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 60; ++round) {
        // Also lines shorter than a step of 64 code bytes, which end inside one.
        const size_t lineBytes = round % 3 == 2 ? 1 + next() % 200 : 520 + next() % 1600;
        const size_t keeps[] = {lineBytes, lineBytes / 2 + 1, 0};
        Bytes codes;
        const int noise = int(next() % 5);  // from mostly plain to mostly runs
        // In some rounds run values are mostly count bytes themselves: long
        // series of such bytes, alternately code and value.
        const bool countValues = round % 4 == 1;
        // In others runs are rare: long stretches of plain bytes, copied in blocks.
        const bool sparse = round % 5 == 3;
        while (codes.size() < 6 * lineBytes) {
            uint32_t r = next();
            if (sparse ? r % 40 == 0 : int(r % 4) <= noise) {
                codes.push_back(uint8_t(0xC0 | (r >> 4) % 64));  // a run, also of 0 or 63
                codes.push_back(uint8_t(countValues && (r >> 20) % 8 != 0 ? 0xC0 | (r >> 12) : r >> 12));
            } else {
                codes.push_back(uint8_t((r >> 4) % 0xC0));
            }
        }
        for (size_t keep : keeps)
            for (PcxRunAtLineEnd rule : {kContinues, kEnds}) {
                Decoded want = referenceDecode(codes, lineBytes, keep, rule, 5);
                for (size_t piece : {size_t(1), size_t(9), size_t(700), size_t(16384)})
                    for (uint32_t pieceSeed : {0u, uint32_t(round + 1)})
                        for (bool slack : {false, true}) {
                            Decoded d = decodeInPieces(codes, lineBytes, keep, rule, 5, piece, pieceSeed, slack);
                            const std::string where = "round " + std::to_string(round) + " keep " +
                                                      std::to_string(keep) + " piece " + std::to_string(piece) +
                                                      (slack ? " with slack" : "");
                            ASSERT_EQ(d.lines, want.lines) << where;
                            ASSERT_EQ(d.copy, want.copy) << where;
                            ASSERT_EQ(d.used, want.used) << where;
                        }
            }
    }
}

// The stripes of pcxprint's benchmark picture and the codes the encoder
// writes for them (runs of six, single high bytes as C1 xx), with data cut
// at every point of one stretch: a code may be split anywhere.
TEST_P(PcxExpanders, EncodedStripesAndCutDataDecodeAsCodeByCode) {
    uint32_t seed = 7;
    const size_t lineBytes = 2000;
    Bytes codes, line(lineBytes);
    for (size_t y = 0; y < 6; ++y) {
        for (size_t k = 0; k < lineBytes; ++k) {
            seed = seed * 1664525u + 1013904223u;
            size_t band = (k + y) % 24;
            line[k] = band < 6 ? 0x00 : band < 12 ? 0xFF : uint8_t(seed >> 24);
        }
        encodePcxLine(line, codes);
    }
    for (size_t keep : {lineBytes, size_t(1000), size_t(63), size_t(0)})
        for (PcxRunAtLineEnd rule : {kContinues, kEnds}) {
            Decoded want = referenceDecode(codes, lineBytes, keep, rule, 6);
            Decoded d = decodeInPieces(codes, lineBytes, keep, rule, 6, 16384);
            ASSERT_EQ(d.lines, want.lines) << "keep " << keep;
            ASSERT_EQ(d.copy, want.copy) << "keep " << keep;
        }
    for (size_t cut = codes.size() - 200; cut <= codes.size(); ++cut) {
        Bytes part(codes.begin(), codes.begin() + ptrdiff_t(cut));
        Decoded want = referenceDecode(part, lineBytes, lineBytes, kEnds, 6);
        Decoded d = decodeInPieces(part, lineBytes, lineBytes, kEnds, 6, 4096);
        ASSERT_EQ(d.lines, want.lines) << "cut at " << cut;
        ASSERT_EQ(d.endedShort, want.endedShort) << "cut at " << cut;
        // A count byte that ends the data is handed out before its value is missed.
        ASSERT_LE(d.copy.size() - want.copy.size(), 1u) << "cut at " << cut;
        ASSERT_TRUE(std::equal(want.copy.begin(), want.copy.end(), d.copy.begin())) << "cut at " << cut;
    }
}

// Runs of 0 right where the kept part is full belong to the dropped part:
// they are not handed to the copy (nor are those inside it left out). The
// kept part may also end in a run of four, so that it and the runs of 0
// after it end one step of 64 code bytes together.
TEST_P(PcxExpanders, RunsOfZeroAtTheEndOfTheKeptPart) {
    const size_t lineBytes = 300;
    for (size_t keep : {size_t(1), size_t(17), size_t(64), size_t(70), size_t(100), size_t(299)})
        for (size_t zeros : {size_t(1), size_t(2), size_t(5)})
            for (bool endRun : {false, true}) {
                if (endRun && keep < 4) continue;
                Bytes codes;
                for (size_t n = 0; n < 2; ++n) {
                    const size_t plain = endRun ? keep - 4 : keep;
                    for (size_t k = 0; k < plain; ++k) codes.push_back(uint8_t(k % 0xC0));
                    if (endRun) codes.insert(codes.end(), {0xC4, 0xD5});
                    for (size_t z = 0; z < zeros; ++z) codes.insert(codes.end(), {0xC0, uint8_t(0xC0 + z)});
                    for (size_t k = keep; k < lineBytes; ++k) codes.push_back(uint8_t(k % 0xC0));
                }
                for (size_t piece : {size_t(1), size_t(7), codes.size()}) {
                    Decoded want = referenceDecode(codes, lineBytes, keep, kEnds, 2);
                    Decoded d = decodeInPieces(codes, lineBytes, keep, kEnds, 2, piece);
                    ASSERT_EQ(d.lines, want.lines)
                        << "keep " << keep << " zeros " << zeros << " run " << endRun << " piece " << piece;
                    ASSERT_EQ(d.copy, want.copy)
                        << "keep " << keep << " zeros " << zeros << " run " << endRun << " piece " << piece;
                }
            }
}

// Tests and benches pick a step by its name; each name the processor has is
// found, and a name it has not ends the run with a message instead of
// running another step in its place.
TEST(PcxSteps, EveryStepIsFoundByItsName) {
    const auto& steps = detail::pcxChunkExpanders();
    ASSERT_FALSE(steps.empty());
    EXPECT_STREQ(steps.back().name, "runs");  // the plain one is there everywhere, last
    for (const auto& step : steps) {
        const detail::PcxChunkExpander* found = detail::pcxFindChunkExpander(step.name);
        ASSERT_NE(found, nullptr) << step.name;
        EXPECT_EQ(found->expand, step.expand) << step.name;
        EXPECT_EQ(found->skip, step.skip) << step.name;
    }
    EXPECT_EQ(detail::pcxFindChunkExpander("nosuch"), nullptr);
    EXPECT_EQ(detail::pcxFindChunkExpander(""), nullptr);
}

#if GTEST_HAS_DEATH_TEST  // not in the web build
TEST(PcxStepsDeathTest, AnUnknownNameInTheEnvironmentEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PCBOX_PCX_STEP", "nosuch", 1);
            detail::pcxUseDefaultChunkExpander();
        },
        testing::ExitedWithCode(2), "PCBOX_PCX_STEP=nosuch: this processor has no such PCX decoder step");
}
#endif

INSTANTIATE_TEST_SUITE_P(Loops, PcxExpanders, testing::ValuesIn(detail::pcxChunkExpanders()),
                         [](const testing::TestParamInfo<detail::PcxChunkExpander>& info) {
                             return std::string(info.param.name);
                         });

TEST(PcxLines, SkippedLinesKeepTheStreamInStep) {
    // Decoded: 1 1 1 1 2 3 4 5 6 6.
    Bytes codes = {0xC4, 1, 2, 3, 4, 5, 0xC2, 6};
    BufferedReader reader(codes);
    PcxLineDecoder decoder(3, PcxRunAtLineEnd::Continues);
    ASSERT_TRUE(decoder.nextLine(reader, nullptr));
    Bytes line(3);
    ASSERT_TRUE(decoder.nextLine(reader, line.data()));
    EXPECT_EQ(line, (Bytes{1, 2, 3}));
    ASSERT_TRUE(decoder.nextLine(reader, nullptr));
    EXPECT_FALSE(decoder.nextLine(reader, line.data()));
}

TEST(PcxLines, KeptPartIsReadBeforeTheRest) {
    // Lines of 4, of which 2 kept: the kept part is whole as soon as its codes
    // are in, the rest comes with a further read.
    Bytes codes = {0x01, 0x02, 0xC2, 0x03};
    BufferedReader reader(codes);
    PcxLineDecoder decoder(4, PcxRunAtLineEnd::Ends);
    Bytes kept(2);
    decoder.startLine(kept.data(), kept.size());
    ASSERT_TRUE(decoder.readKeptPart(reader));
    EXPECT_EQ(kept, (Bytes{0x01, 0x02}));
    EXPECT_FALSE(decoder.lineDone());
    EXPECT_EQ(reader.consumed(), 2);
    ASSERT_TRUE(decoder.readLine(reader));
    EXPECT_EQ(reader.consumed(), 4);
}

// Encoding 0: every byte is one decoded byte, count bytes and all; the copy
// of the kept part is those bytes, and the codes may come a byte at a time.
TEST(PcxLines, StoredRowsAreTakenByteForByte) {
    const Bytes data = {0xC3, 0x05, 0xFF, 0xC0, 0xC1, 0x00, 0x11, 0x22};
    for (PcxRunAtLineEnd rule : {PcxRunAtLineEnd::Continues, PcxRunAtLineEnd::Ends}) {
        struct Copy {
            Bytes bytes;
            void put(uint8_t b) { bytes.push_back(b); }
            void put(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
        } copy;
        PcxLineDecoder decoder(4, rule, true);
        Bytes kept(3), whole(4);
        size_t at = 0;
        decoder.startLine(kept.data(), kept.size());
        while (!decoder.lineDone()) at += decoder.decode(data.data() + at, 1, copy);
        EXPECT_EQ(at, 4u);
        EXPECT_EQ(kept, (Bytes{0xC3, 0x05, 0xFF}));
        EXPECT_EQ(copy.bytes, kept);
        BufferedReader reader{std::span(data).subspan(at)};
        ASSERT_TRUE(decoder.nextLine(reader, whole.data()));
        EXPECT_EQ(whole, (Bytes{0xC1, 0x00, 0x11, 0x22}));
        EXPECT_FALSE(decoder.nextLine(reader, whole.data())) << "the data end";
    }
}

TEST(PcxRoundTrip, EncodedPlaneLinesDecodeLineByLine) {
    std::vector<Bytes> planes;
    uint32_t seed = 7;
    for (int n = 0; n < 12; ++n) {
        Bytes line(37);
        for (auto& v : line) {
            seed = seed * 1103515245u + 12345u;
            v = (seed >> 16) % 4 == 0 ? uint8_t(seed >> 24) : uint8_t(0xC0 + n % 3);
        }
        planes.push_back(line);
    }
    Bytes codes;
    for (const auto& line : planes) encodePcxLine(line, codes);
    Decoded d = decodeInPieces(codes, 37, 37, PcxRunAtLineEnd::Ends, planes.size(), 5);
    EXPECT_EQ(d.lines, planes);
    EXPECT_EQ(d.copy, codes);
    EXPECT_EQ(d.used, codes.size());
}

PcxHeader tambrixHeader() {
    PcxHeader h;
    h.manufacturer = 10;
    h.version = 3;
    h.encoding = 1;
    h.bitsperpixel = 1;
    h.xmax = 639;
    h.ymax = 349;
    h.hres = 640;
    h.vres = 350;
    h.colorplanes = 4;
    h.bytesperline = 80;
    return h;
}

TEST(PcxHeaderFormat, TheCaptureHeaderBytes) {
    Bytes expected = {0x0A, 0x03, 0x01, 0x01, 0, 0, 0, 0, 0x7F, 0x02, 0x5D, 0x01, 0x80, 0x02, 0x5E, 0x01};
    expected.resize(64, 0);
    expected.push_back(0x00);
    expected.push_back(0x04);
    expected.push_back(80);
    expected.push_back(0);
    expected.resize(128, 0);
    auto bytes = formatPcxHeader(tambrixHeader());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
}

TEST(PcxHeaderParse, ZeroBytesGiveZeroFields) {
    std::array<uint8_t, kPcxHeaderSize> zero{};
    PcxHeader h = parsePcxHeader(zero);
    EXPECT_EQ(formatPcxHeader(h), zero);
    EXPECT_EQ(h.manufacturer | h.version | h.encoding | h.bitsperpixel | h.reserved | h.colorplanes, 0);
    EXPECT_EQ(h.xmin | h.ymin | h.xmax | h.ymax | h.hres | h.vres | h.bytesperline, 0);
}

TEST(PcxHeaderParse, FieldsByPositionLittleEndianSigned) {
    std::array<uint8_t, kPcxHeaderSize> b{};
    std::iota(b.begin(), b.end(), uint8_t(0));
    b[8] = 0xFE;  // xmax = -2
    b[9] = 0xFF;
    PcxHeader h = parsePcxHeader(b);
    EXPECT_EQ(h.manufacturer, 0);
    EXPECT_EQ(h.bitsperpixel, 3);
    EXPECT_EQ(h.xmin, 0x0504);
    EXPECT_EQ(h.xmax, -2);
    EXPECT_EQ(h.vres, 0x0F0E);
    EXPECT_EQ(h.palette[0], 16);
    EXPECT_EQ(h.palette[47], 63);
    EXPECT_EQ(h.reserved, 64);
    EXPECT_EQ(h.colorplanes, 65);
    EXPECT_EQ(h.bytesperline, 0x4342);
    EXPECT_EQ(h.filler[0], 68);
    EXPECT_EQ(h.filler[59], 127);
    EXPECT_EQ(formatPcxHeader(h), b);
}

}  // namespace
}  // namespace pcsys
