// The selection screen and the slot choosers, driven by key scripts.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "toolkit/pcx_reader.h"
#include "vellora/tests/vellora_fixture.h"

namespace vellora::test {
namespace {

constexpr int kKeysRanOut = pcbox::Session::kKeysExhaustedStatus;

std::string listLine(const std::string& name, long size) {
    char line[32];
    std::snprintf(line, sizeof line, "%-13s%10ld", name.c_str(), size);
    return line;
}

std::vector<uint8_t> smallPicture(int seed) {
    PictureLayout layout;
    layout.width = 32 + seed;
    layout.height = 20;
    return buildPcx(layout);
}

class Selection : public VelloraRun {
protected:
    // Files named F01.PCX, F02.PCX, ... of different sizes.
    void makeFiles(int count) {
        for (int i = 1; i <= count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%02d.PCX", i % 100);
            auto bytes = smallPicture(i);
            writeFile('C', name, bytes);
            sizes_.push_back(long(bytes.size()));
        }
    }
    std::string fileLine(int i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.PCX", i % 100);
        return listLine(name, sizes_[size_t(i - 1)]);
    }
    std::vector<long> sizes_;
};

TEST_F(Selection, ScreenShowsInstructionsFramesAndList) {
    makeFiles(2);
    writeFile('C', "NOTES.TXT", {1, 2, 3});
    ASSERT_EQ(run(""), kKeysRanOut);
    expectText(2, 16, "The VELLORA will only view PCX pictures at", 0x0F);
    expectText(3, 16, "this time. To use this program just use the UP and", 0x0F);
    expectText(4, 16, "DOWN arrow keys to move to a name,  then press the", 0x0F);
    expectText(5, 16, "<SPACE>", 0x0E);
    expectText(5, 23, "  key. This will choose the picture, you can", 0x0F);
    expectText(6, 16, "pick up to 9 pictures or just choose one and press", 0x0F);
    expectText(7, 16, "the ", 0x0F);
    expectText(7, 20, "<ENTER>", 0x0E);
    expectText(7, 27, " key to view the pictures.  When your", 0x0F);
    expectText(8, 16, "finished, you can chose again or quit.", 0x0F);
    expectText(19, 47, "<SPACE>-Choose <ENTER>-View", 0x0E);
    expectText(20, 16, "F2 to change Drives: ", 0x05);
    expectText(20, 56, "<F10>-Quit", 0x03);
    EXPECT_EQ(textAt(22, 16, 4), "    ");
    EXPECT_NE(textAt(22, 20, 1), " ");
    EXPECT_EQ(cell(22, 20).attribute, 0x0F);
    EXPECT_EQ(cell(23, 16).attribute, 0x0F);

    // Frames in the console's standing attribute.
    struct Box {
        int top, left, bottom, right;
    };
    for (Box b : {Box{1, 1, 24, 79}, Box{9, 16, 19, 41}}) {
        EXPECT_EQ(cell(b.top, b.left).character, 201);
        EXPECT_EQ(cell(b.top, b.right).character, 187);
        EXPECT_EQ(cell(b.bottom, b.left).character, 200);
        EXPECT_EQ(cell(b.bottom, b.right).character, 188);
        for (int c = b.left + 1; c < b.right; ++c) {
            EXPECT_EQ(cell(b.top, c).character, 205) << c;
            EXPECT_EQ(cell(b.bottom, c).character, 205) << c;
        }
        for (int r = b.top + 1; r < b.bottom; ++r) {
            EXPECT_EQ(cell(r, b.left).character, 186) << r;
            EXPECT_EQ(cell(r, b.right).character, 186) << r;
        }
        EXPECT_EQ(cell(b.top, b.left).attribute, 0x07);
    }
    EXPECT_EQ(textAt(25, 1, 80), std::string(80, ' '));
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(cell(r, 80).character, ' ') << r;

    // The list: both files in green, no highlight, the other rows blank.
    expectText(10, 17, fileLine(1), 0x02);
    expectText(11, 17, fileLine(2), 0x02);
    for (int r = 12; r <= 18; ++r) EXPECT_EQ(textAt(r, 17, 24), std::string(24, ' '));
}

struct ScrollCase {
    const char* name;
    const char* keys;
    int firstShown;  // the entry on row 10
    int cursor;      // the entry in red, 0 for none
};

class Scrolling : public Selection, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(Scrolling, TenFilesScrollByOneEntry) {
    makeFiles(10);
    const ScrollCase& c = GetParam();
    ASSERT_EQ(run(c.keys), kKeysRanOut);
    for (int r = 10; r <= 18; ++r) {
        int entry = c.firstShown + r - 10;
        expectText(r, 17, fileLine(entry), entry == c.cursor ? 0x04 : 0x02);
    }
}

const std::string kDown8 = "{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}";
const std::string kUp8 = "{Up}{Up}{Up}{Up}{Up}{Up}{Up}{Up}";
const std::string kDown9 = kDown8 + "{Down}";
const std::string kDown10 = kDown9 + "{Down}";
const std::string kBackUp8 = kDown10 + kUp8;
const std::string kBackUp9 = kBackUp8 + "{Up}";
const std::string kBackUp10 = kBackUp9 + "{Up}";
const std::string kLetters = "PPH";

INSTANTIATE_TEST_SUITE_P(Keys, Scrolling,
                         ::testing::Values(ScrollCase{"atStart", "", 1, 0},
                                           ScrollCase{"eightDownsToRow18", kDown8.c_str(), 1, 9},
                                           ScrollCase{"ninthDownScrolls", kDown9.c_str(), 2, 10},
                                           ScrollCase{"tenthDownDoesNothing", kDown10.c_str(), 2, 10},
                                           ScrollCase{"eightUpsToRow10", kBackUp8.c_str(), 2, 2},
                                           ScrollCase{"ninthUpScrollsBack", kBackUp9.c_str(), 1, 1},
                                           ScrollCase{"furtherUpDoesNothing", kBackUp10.c_str(), 1, 1},
                                           ScrollCase{"lettersMoveLikeArrows", kLetters.c_str(), 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Selection, SpaceNineTimesFillsEverySlotAndShowsTheNotice) {
    makeFiles(1);
    ASSERT_EQ(run("{Space}{Space}{Space}{Space}{Space}{Space}{Space}{Space}{Space}"), kKeysRanOut);
    for (int k = 1; k <= 9; ++k) {
        expectText(9 + k, 43, "Picture #" + std::to_string(k) + ": ", 0x04);
        expectText(9 + k, 55, fileLine(1), 0x02);
    }
    expectText(12, 4, " ONLY 9", 0x81);
    expectText(13, 4, "PICTURES", 0x81);
    expectText(14, 4, "AT A TIME", 0x81);
    // The single file is never highlighted.
    expectText(10, 17, fileLine(1), 0x02);
}

TEST_F(Selection, EscInSlotOneShowsItsLabelAndWaitsForAKey) {
    makeFiles(3);
    ASSERT_EQ(run("{Down}{Esc}"), kKeysRanOut);
    expectText(10, 43, "Picture #1: ", 0x04);
    expectText(10, 55, fileLine(2), 0x02);
    EXPECT_EQ(videoMode(), 3);
    // Any key then builds the menu; an extended key's scan code stays for the menu.
    ASSERT_EQ(run("{Esc}x"), kKeysRanOut);
    EXPECT_EQ(videoMode(), 0x10);
}

// The key after ESC in the first chooser only opens the menu; of an extended
// key the scan code is the menu's first key.
struct AfterEscCase {
    const char* name;
    const char* keys;
    bool helpBox;  // the box that "H" (scan code of Up) opens
};

class AfterEsc : public Selection, public ::testing::WithParamInterface<AfterEscCase> {};

TEST_P(AfterEsc, OneKeyOpensTheMenu) {
    makeFiles(2);
    ASSERT_EQ(run(GetParam().keys), kKeysRanOut);
    ASSERT_EQ(videoMode(), 0x10);  // "q" was not taken as the menu's quit
    EXPECT_EQ(pixel(5, 22) == 12 && pixel(190, 240) == 12, GetParam().helpBox);
    if (GetParam().helpBox) expectGraphicsText(3, 3, "To use this program", 15);
}

INSTANTIATE_TEST_SUITE_P(Keys, AfterEsc,
                         ::testing::Values(AfterEscCase{"plainKey", "{Esc}q", false},
                                           AfterEscCase{"upArrowLeavesItsScanCode", "{Esc}{Up}", true},
                                           AfterEscCase{"letterH", "{Esc}H", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Host names beyond 8.3 are listed, kept and opened by their alias.
TEST_F(Selection, LongNamesAreListedAndOpenedByTheirAlias) {
    auto garden = smallPicture(3), small = smallPicture(4);
    writeFile('C', "my garden picture.pcx", garden);
    writeFile('C', "small.pcx", small);
    ASSERT_EQ(run("{Space}{Down}"), kKeysRanOut);
    expectText(10, 17, listLine("MYGARD~1.PCX", long(garden.size())), 0x02);
    expectText(11, 17, listLine("SMALL.PCX", long(small.size())), 0x04);
    expectText(10, 55, listLine("MYGARD~1.PCX", long(garden.size())), 0x02);
    ASSERT_EQ(run("{Space}{Down}{Enter}"), kKeysRanOut);
    // Both cells show their picture, (x + y) & 15 of the nearest picture pixel.
    struct Cell {
        int x0, width;
    } cells[] = {{7, 35}, {220, 36}};
    for (const Cell& c : cells)
        for (int j = 0; j < 99; j += 7)
            for (int i = 20; i < 205; i += 11)
                ASSERT_EQ(pixel(c.x0 + i, 25 + j),
                          (pctoolkit::sourceIndex(i, c.width, 205) + pctoolkit::sourceIndex(j, 20, 99)) & 15)
                    << c.x0 << ": " << i << "," << j;
}

TEST_F(Selection, EscOnAnEmptyDirectoryShowsAnEmptyLabel) {
    ASSERT_EQ(run("{Esc}"), kKeysRanOut);
    expectText(10, 43, "Picture #1: ", 0x04);
    EXPECT_EQ(textAt(10, 55, 24), std::string(24, ' '));
    for (int r = 10; r <= 18; ++r) EXPECT_EQ(textAt(r, 17, 24), std::string(24, ' '));
}

TEST_F(Selection, EscInSlotThreeResumesSlotTwoWithItsOwnCursor) {
    makeFiles(4);
    // Slot 2 confirms entry 2; slot 3 moves to entry 4 and closes.
    ASSERT_EQ(run("{Space}{Down}{Space}{Down}{Down}{Down}{Esc}{Space}"), kKeysRanOut);
    expectText(11, 43, "Picture #2: ", 0x04);
    expectText(11, 55, fileLine(2), 0x02);
    // Slot 3's chooser ran again from its start: entry 1 on row 10, nothing red.
    expectText(10, 17, fileLine(1), 0x02);
}

struct DriveCase {
    const char* name;
    const char* keys;
    int labelRow;  // the label the last SPACE wrote
    const char* labelFile;
};

class DriveChange : public Selection, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(DriveChange, WrongKeysLeavePendingSlotOneChoosers) {
    auto c = smallPicture(1), a = smallPicture(2);
    writeFile('C', "CCC.PCX", c);
    writeFile('A', "AAA.PCX", a);
    ASSERT_EQ(run(GetParam().keys), kKeysRanOut);
    std::string file = GetParam().labelFile;
    long size = file == "AAA.PCX" ? long(a.size()) : long(c.size());
    int k = GetParam().labelRow - 9;
    expectText(GetParam().labelRow, 43, "Picture #" + std::to_string(k) + ": ", 0x04);
    expectText(GetParam().labelRow, 55, listLine(file, size), 0x02);
    expectText(20, 37, "A:\\", 0x0F);
}

INSTANTIATE_TEST_SUITE_P(Keys, DriveChange,
                         ::testing::Values(
                             // The chooser that "A" opens, then the two pending ones: each a slot-1 chooser on A.
                             DriveCase{"letterOpensChooser", "{Space}{F2}xyA{Space}", 10, "AAA.PCX"},
                             DriveCase{"firstPending", "{Space}{F2}xyA{Esc}{Space}", 10, "AAA.PCX"},
                             DriveCase{"secondPending", "{Space}{F2}xyA{Esc}{Esc}{Space}", 10, "AAA.PCX"},
                             // Then slot 2's chooser, where F2 was pressed, as it was left (its list of C).
                             DriveCase{"backWhereF2WasPressed", "{Space}{F2}xyA{Esc}{Esc}{Esc}{Space}", 11, "CCC.PCX"},
                             DriveCase{"lowerCaseLetter", "{Space}{F2}a{Esc}{Space}", 11, "CCC.PCX"},
                             // F7 is 0 and the code of "A": the 0 leaves one pending chooser.
                             DriveCase{"functionKeyIsTwoCodes", "{Space}{F2}{F7}{Esc}{Space}", 10, "AAA.PCX"},
                             DriveCase{"functionKeyThenBack", "{Space}{F2}{F7}{Esc}{Esc}{Space}", 11, "CCC.PCX"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs `body` on a thread of its own with a stack of `bytes`.
int onStackOf(size_t bytes, std::function<int()> body) {
    struct Job {
        std::function<int()> body;
        int result = -1;
    } job{std::move(body)};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    int started = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<Job*>(p);
            j->result = j->body();
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (started != 0) return -1;
    pthread_join(thread, nullptr);
    return job.result;
}

// Every drive change opens one more chooser on the stack, far more of them
// here than a small host stack could hold as nested calls. What bounds the
// stack is the PC's memory (most of it taken before the start): past that
// point F2 opens nothing, and the chooser on top goes on.
TEST_F(Selection, DriveChangesAreBoundedByMemoryNotByTheHostStack) {
    makeFiles(1);
    std::string keys;
    for (int i = 0; i < 4000; ++i) keys += "<C";
    session(keys + "{Down}{Space}{F10}x");
    pcsys::Regs r;
    r.ax = 0x4800;
    r.bx = 0xFFFF;
    machine().interrupt(0x21, r);
    ASSERT_TRUE(r.carry());
    r.bx = uint16_t(r.bx - 0x1800);  // 96 KiB stay free for vellora
    r.ax = 0x4800;
    machine().interrupt(0x21, r);
    ASSERT_FALSE(r.carry());
    ASSERT_EQ(onStackOf(512 * 1024, [this] { return runPrepared(); }), 0);
    expectText(4, 9, "  Thank you for using THE VELLORA, version 1.05.", 0x0E);
}

// A directory of more entries than a 16-bit search position counts, its
// pictures past entry 65,535: each is listed once.
TEST_F(Selection, PicturesPastEntry65535AreListedOnce) {
    char name[16];
    for (int i = 0; i < 70000; ++i) {
        std::snprintf(name, sizeof name, "F%06d.TXT", i);
        int fd = ::open((drive('C') / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    auto a = smallPicture(1), b = smallPicture(2);
    writeFile('C', "ZA.PCX", a);
    writeFile('C', "ZB.PCX", b);
    ASSERT_EQ(run("{Down}"), kKeysRanOut);
    expectText(10, 17, listLine("ZA.PCX", long(a.size())), 0x02);
    expectText(11, 17, listLine("ZB.PCX", long(b.size())), 0x04);
    for (int row = 12; row <= 18; ++row) EXPECT_EQ(textAt(row, 17, 24), std::string(24, ' '));
}

TEST_F(Selection, EnterAtOnceOpensTheMenuWithSlotOneOnly) {
    makeFiles(2);
    ASSERT_EQ(run("{Enter}"), kKeysRanOut);
    EXPECT_EQ(videoMode(), 0x10);
    // Cell 1 has a thumbnail; cells 2 to 9 failed with an empty second line.
    EXPECT_NE(pixel(7, 25) | pixel(100, 60) | pixel(200, 100), 0);
    expectGraphicsText(5, 35, "Could not find", 4);
    expectGraphicsText(20, 60, "Could not find", 4);
    for (int x = 220; x <= 424; ++x) EXPECT_EQ(pixel(x, 14 * 5 + 3), 0) << x;  // row 6 is empty
}

TEST_F(Selection, F10QuitsFromAChooser) {
    makeFiles(1);
    ASSERT_EQ(run("{Space}{F10}x"), 0);
    EXPECT_EQ(videoMode(), 3);
}

}  // namespace
}  // namespace vellora::test
