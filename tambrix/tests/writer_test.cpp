// The writer: the file it makes for known screens, its 512-byte pieces, and
// how it fails.
#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "tambrix/pcx_writer.h"
#include "tambrix/tests/support.h"

namespace tambrix {
namespace {

using pcsys::Regs;

// Watches INT 21h below the program: the sizes asked of each write and the
// name of each create.
struct DosSpy {
    std::vector<int> writeSizes;
    std::vector<std::string> created;
    std::vector<uint8_t> createdTerminator;

    // The hook refers to this spy and to the machine, so both must outlive the programs run in the
    // session. It reads the registers before the previous handler gets them, since that may
    // overwrite them with its results.
    void install(pcbox::Machine& m) {
        pcsys::FarPtr previous = m.vector(0x21);
        m.hookRomVector(0x21, [this, &m, previous](Regs& r) {
            if (r.ah() == 0x40) writeSizes.push_back(r.cx);
            if (r.ah() == 0x3C) {
                std::string name;
                // DS:DX points to the name, ended by a zero byte; the cap of 200 keeps a name
                // without its end from running on through memory.
                uint32_t at = pcsys::FarPtr{r.dx, r.ds}.linear();
                while (m.peek8(at) != 0 && name.size() < 200) name.push_back(char(m.peek8(at++)));
                created.push_back(name);
            }
            m.callAsInterrupt(previous, r);
        });
    }
};

// Sets byte `offset` of each plane in `planes` to `value` (write mode 0).
void putPlaneByte(pcsys::PcServices& pc, uint8_t planes, uint16_t offset, uint8_t value) {
    // Sequencer register 2 is the map mask: a write reaches just the planes whose bits are set. It
    // goes back to 0Fh so that later writes reach all four again.
    pc.writeSequencer(2, planes);
    pc.writeDisplayByte(offset, value);
    pc.writeSequencer(2, 0x0F);
}

struct WriterRun {
    // 99 is neither success (0) nor failure (-1), so a run that never gets to the writer fails
    // both kinds of check.
    int result = 99;
    std::vector<uint8_t> file;
    std::vector<std::array<uint8_t, 28000>> planes;  // display memory as it was saved
    DosSpy spy;
};

// Runs the writer over a screen that `draw` makes in mode 10h.
void runWriter(WriterRun& run, const std::function<void(pcsys::PcServices&)>& draw, std::string name = "OUT.PCX",
               std::function<void(pcbox::Session&)> prepare = {}) {
    pcbox::test::ScratchDirectory dir;
    pcbox::Session session(test::sessionOptions(dir));
    if (prepare) prepare(session);
    run.spy.install(session.machine());
    session.runProgram(
        test::testProgram("WRITE",
                          [&](pcsys::Cpu& cpu, uint16_t ds) {
                              pcsys::PcServices pc(cpu, pcsys::FarPtr{off::kTransferArea, ds}, off::kTransferBytes);
                              // As in the pop-up: a critical error fails the call without a prompt.
                              pc.setCriticalErrorAnswer(pcsys::CriticalErrorAnswer::ReturnQuietly);
                              pc.setVideoMode(0x10);
                              draw(pc);
                              run.planes.resize(4);
                              // Register 4 of the graphics controller selects the plane that reads
                              // return, so the copy takes four passes. It is made before the
                              // writer runs and so cannot depend on it.
                              for (int p = 0; p < 4; ++p) {
                                  pc.writeGraphicsController(4, uint8_t(p));
                                  for (uint16_t o = 0; o < 28000; ++o) run.planes[size_t(p)][o] = pc.readDisplayByte(o);
                              }
                              pc.writeGraphicsController(4, 0);
                              // Drops what the spy saw during the set-up, so that the lists hold
                              // the writer's own calls.
                              run.spy.writeSizes.clear();
                              run.spy.created.clear();
                              run.result = writeScreenPcx(pc, ds, name);
                              return 0;
                          }),
        "");
    // The file is looked up under the name without its padding. A name of blanks alone gives npos
    // + 1 = 0 and so an empty string; when nothing is found, run.file stays empty.
    std::string plain = name.substr(0, name.find_last_not_of(' ') + 1);
    if (auto p = dir.find(plain)) run.file = test::readFile(*p);
}

// Bytes not set here stay zero. Words go low byte first: 639 is 027Fh, stored as 7Fh 02h.
std::vector<uint8_t> expectedHeader() {
    std::vector<uint8_t> h(128, 0);
    h[0] = 0x0A;
    h[1] = 3;
    h[2] = 1;
    h[3] = 1;
    auto word = [&](int at, int v) {
        h[size_t(at)] = uint8_t(v);
        h[size_t(at + 1)] = uint8_t(v >> 8);
    };
    word(8, 639);
    word(10, 349);
    word(12, 640);
    word(14, 350);
    h[65] = 4;
    word(66, 80);
    return h;
}

// A plane line is 80 zero bytes and a run code (C0h + count) counts up to 63, so it takes FFh 00h
// for 63 bytes and D1h 00h for the other 17. That makes 350 * 4 * 4 = 5600 bytes, or 5728 with the
// header.
TEST(Writer, BlackScreenGivesFourCodesPerPlaneLine) {
    WriterRun run;
    runWriter(run, [](pcsys::PcServices&) {});
    ASSERT_EQ(run.result, 0);
    ASSERT_EQ(run.file.size(), 5728u);
    EXPECT_EQ(std::vector<uint8_t>(run.file.begin(), run.file.begin() + 128), expectedHeader());
    for (size_t i = 128; i < run.file.size(); i += 4) {
        ASSERT_EQ(run.file[i], 0xFF) << i;
        ASSERT_EQ(run.file[i + 1], 0x00) << i;
        ASSERT_EQ(run.file[i + 2], 0xD1) << i;
        ASSERT_EQ(run.file[i + 3], 0x00) << i;
    }
    // The header goes out alone; the 5600 bytes after it are ten pieces of 512 and a rest of 480.
    std::vector<int> pieces = {128};
    for (int i = 0; i < 10; ++i) pieces.push_back(512);
    pieces.push_back(480);
    EXPECT_EQ(run.spy.writeSizes, pieces);
}

TEST(Writer, ColourOneScreenSetsPlaneZeroOnly) {
    WriterRun run;
    runWriter(run, [](pcsys::PcServices& pc) {
        pc.setLineColour(1);
        pc.fillRectangle(0, 0, 639, 349);
    });
    ASSERT_EQ(run.result, 0);
    ASSERT_EQ(run.file.size(), 5728u);
    for (size_t line = 0; line < 1400; ++line) {
        size_t i = 128 + line * 4;
        // Plane lines are stored row by row with planes 0 to 3 in turn, so every fourth one
        // belongs to plane 0, the only plane that colour 1 sets.
        uint8_t v = line % 4 == 0 ? 0xFF : 0x00;
        ASSERT_EQ(run.file[i], 0xFF);
        ASSERT_EQ(run.file[i + 1], v) << "plane line " << line;
        ASSERT_EQ(run.file[i + 2], 0xD1);
        ASSERT_EQ(run.file[i + 3], v) << "plane line " << line;
    }
}

// Extra codes on top of the black screen's 5600, so that the last plane line
// takes the buffer to 512..515: every code still reaches the file.
class WriterPieces : public ::testing::TestWithParam<int> {};

TEST_P(WriterPieces, WritesWhole512BytePiecesAndTheRest) {
    int extra = GetParam();
    WriterRun run;
    runWriter(run, [extra](pcsys::PcServices& pc) {
        // A lone byte of C5h at the end of a plane line costs two codes more
        // (FF 00 D0 00 C1 C5), a lone 01h one more; the last rows take them.
        int twos = extra / 2, ones = extra % 2;
        // For extra = 33, sixteen C5h fill the four planes of rows 349 to 346 and the 01h lands in
        // plane 3 of row 345. With one changed byte per plane line the costs simply add up.
        int row = 349, plane = 3;
        for (int i = 0; i < twos + ones; ++i) {
            putPlaneByte(pc, uint8_t(1 << plane), uint16_t(row * 80 + 79), i < twos ? 0xC5 : 0x01);
            if (--plane < 0) {
                plane = 3;
                --row;
            }
        }
    });
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.file.size(), size_t(5728 + extra));
    int total = 0;
    for (size_t i = 0; i < run.spy.writeSizes.size(); ++i) {
        total += run.spy.writeSizes[i];
        if (i > 0 && i + 1 < run.spy.writeSizes.size()) {
            EXPECT_EQ(run.spy.writeSizes[i], 512) << "piece " << i;
        }
        EXPECT_LE(run.spy.writeSizes[i], 512);
        // With extra = 32 the data is exactly 11 * 512 bytes and nothing is left over; no empty
        // write may follow then.
        EXPECT_GT(run.spy.writeSizes[i], 0);
    }
    EXPECT_EQ(total, 5728 + extra);
    test::Picture pic = test::decodePicture(run.file);
    ASSERT_TRUE(pic.complete);
}

INSTANTIATE_TEST_SUITE_P(Table, WriterPieces, ::testing::Values(0, 32, 33, 34, 35, 36));

TEST(Writer, BusyScreenDecodesBackToDisplayMemory) {
    WriterRun run;
    runWriter(run, [](pcsys::PcServices& pc) {
        uint32_t seed = 12345;
        for (uint16_t o = 0; o < 28000; ++o) {
            seed = seed * 1103515245u + 12345u;
            // Long runs, lone bytes above C0h and runs across plane line ends.
            uint8_t v = (seed >> 16) % 3 == 0 ? uint8_t(seed >> 24) : uint8_t(o / 97 % 2 ? 0xE0 : 0x00);
            // Each byte goes to one plane, picked by bits 8 and 9 of the seed. The fixed starting
            // seed gives the same picture in each run.
            putPlaneByte(pc, uint8_t(1 << (seed >> 8 & 3)), o, v);
        }
    });
    ASSERT_EQ(run.result, 0);
    test::Picture pic = test::decodePicture(run.file);
    ASSERT_TRUE(pic.complete);
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) {
            int want = 0;
            for (int p = 0; p < 4; ++p)
                if (run.planes[size_t(p)][size_t(y * 80 + x / 8)] & (0x80 >> (x % 8))) want |= 1 << p;
            ASSERT_EQ(pic.at(x, y), want) << x << "," << y;
        }
}

TEST(Writer, LoneHighBytesEverywhereGiveTheLargestFile) {
    WriterRun run;
    runWriter(run, [](pcsys::PcServices& pc) {
        // Neighbours differ, so there are no runs, and a byte from C0h up would read as a count,
        // so each needs a C1h before it: 160 bytes for a line of 80. The map mask selects all
        // planes here, so the four get the same bytes.
        for (uint16_t o = 0; o < 28000; ++o) pc.writeDisplayByte(o, o % 2 ? 0xC0 : 0xC1);
    });
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.file.size(), size_t(128 + 1400 * 160));
}

TEST(Writer, TrailingBlanksAreNotPartOfTheName) {
    WriterRun run;
    runWriter(
        run, [](pcsys::PcServices&) {}, "PIC.PCX" + std::string(27, ' '));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.file.size(), 5728u);
    ASSERT_EQ(run.spy.created.size(), 1u);
    EXPECT_EQ(run.spy.created[0], "PIC.PCX");
}

TEST(Writer, NameIsCutTo65Characters) {
    WriterRun run;
    std::string name = std::string(70, 'D');
    runWriter(
        run, [](pcsys::PcServices&) {}, name);
    ASSERT_EQ(run.spy.created.size(), 1u);
    EXPECT_EQ(run.spy.created[0], std::string(65, 'D'));
}

struct FailureCase {
    const char* what;
    std::string name;
    std::function<void(pcbox::Session&)> prepare;
    bool fileMade;
};

class WriterFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WriterFailure, ReportsMinusOne) {
    WriterRun run;
    runWriter(
        run, [](pcsys::PcServices&) {}, GetParam().name, GetParam().prepare);
    EXPECT_EQ(run.result, -1) << GetParam().what;
    EXPECT_EQ(!run.file.empty(), GetParam().fileMade) << GetParam().what;
}

// With 3000 bytes free the header and five pieces take 2688, so the sixth piece of 512 finds only
// 312 left. With 100 free the 128-byte header already falls short. Both leave a partial file
// behind, while the other cases leave none.
INSTANTIATE_TEST_SUITE_P(
    Table, WriterFailure,
    ::testing::Values(FailureCase{"missing directory", "NOWHERE\\PIC.PCX", {}, false},
                      FailureCase{"blank name", std::string(34, ' '), {}, false},
                      // A full disk: DOS takes part of a piece and reports fewer bytes.
                      FailureCase{"disk full", "PIC.PCX",
                                  [](pcbox::Session& s) { s.dos().drive('C')->setFreeSpace(3000); }, true},
                      FailureCase{"header does not fit", "PIC.PCX",
                                  [](pcbox::Session& s) { s.dos().drive('C')->setFreeSpace(100); }, true},
                      FailureCase{"write protected", "PIC.PCX",
                                  [](pcbox::Session& s) { s.dos().drive('C')->setWriteProtected(true); }, false}));

}  // namespace
}  // namespace tambrix
