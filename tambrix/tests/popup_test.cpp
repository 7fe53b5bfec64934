// The pop-up seen from outside: the dialog, the name editor, the file, the
// tones, and the screen, mode and cursor given back.
#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/machine/keyboard_controller.h"
#include "platform/video/font_8x14.h"
#include "tambrix/popup.h"
#include "tambrix/tests/support.h"

namespace tambrix {
namespace {

using pcsys::FarPtr;
using pcsys::Regs;
using pcsys::TextCell;

// A text screen with every kind of cell: characters of the whole code page
// in all attributes, the three cases the capture must get right, and rows
// 1 to 3 (where the dialog goes) in colours the dialog never uses.
std::vector<TextCell> patternScreen() {
    // Cells lie row by row, so the cell at row r and column c, both counted from 0, is at r * 80 +
    // c.
    std::vector<TextCell> cells(25 * 80);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            TextCell& cell = cells[size_t(r * 80 + c)];
            // The cast keeps only the low byte, so the 2000 cells run through codes 0 to 255 again
            // and again: row 3, column 20 is cell 260 and gets code 4.
            cell.character = uint8_t(r * 80 + c);
            // Seven times 256 is a multiple of 256, so without the added row a code would meet the
            // same attribute each time it recurs. Cells 240 and 496 both hold code 240, but get
            // 0x93 (row 3) and 0x96 (row 6).
            cell.attribute = uint8_t((r * 80 + c) * 7 + r);
            if (r < 3) cell.attribute = uint8_t(0x20 | (c % 16));
        }
    // Set after the loop, which would otherwise overwrite these cells. 0x8F has the blink bit on,
    // and 0x70 is 0x07 with its two colours exchanged.
    cells[10 * 80 + 10] = TextCell{'A', 0x8F};
    cells[10 * 80 + 11] = TextCell{' ', 0x07};
    cells[10 * 80 + 12] = TextCell{'B', 0x70};
    // The one cell in the top three rows that does share an attribute with the dialog, whose frame
    // is drawn in 0x07.
    cells[0] = TextCell{' ', 0x07};
    return cells;
}

// What one run leaves behind. screenProgram() fills it from inside the machine, except for
// `created`, which the DOS hook in Popup::capture() appends to, and `status`, which is what
// runProgram() returned.
struct Capture {
    std::vector<pcsys::KeyPress> keys;  // what the program read itself
    std::vector<TextCell> screenAfter;
    uint8_t modeAfter = 0;
    uint16_t cursorAfter = 0, shapeAfter = 0;
    uint16_t cursorBefore = 0, shapeBefore = 0;
    std::vector<std::string> created;  // names DOS was asked to create
    int status = 0;
};

// Shows `screen` in mode 3 and reads keys through the BIOS until Q.
pcsys::DosProgram screenProgram(const std::vector<TextCell>& screen, Capture& cap) {
    // The program holds references to the screen and to `cap`, so both must live until it has run.
    // A temporary screen will do only when runProgram() is called in the same full expression.
    return test::testProgram("SCREEN", [&screen, &cap](pcsys::Cpu& cpu, uint16_t ds) {
        pcsys::PcServices pc(cpu, FarPtr{off::kTransferArea, ds}, off::kTransferBytes);
        pc.setVideoMode(3);
        pc.copyTextScreenIn(screen.data());
        pc.setCursor(20, 33);
        pc.setCursorShape(0x2B, 0x0C);  // hidden, odd lines: all must come back
        // Segment 40h is the BIOS data area: the word at 50h is the cursor position of page 0 and
        // the word at 60h the cursor shape. Reading them here, after both were set, gives the
        // values to compare with later.
        cap.cursorBefore = cpu.readWord(FarPtr{0x50, 0x40});
        cap.shapeBefore = cpu.readWord(FarPtr{0x60, 0x40});
        // The pop-up opens and closes while this loop waits for a key. What it consumes does not
        // show up here, so a key in `cap.keys` is one that got past it.
        for (;;) {
            pcsys::KeyPress k = pc.readKeyFull();
            if (k.character == 'Q') break;
            cap.keys.push_back(k);
        }
        // Writes through a bare pointer, so `screenAfter` must already have its 2000 cells when
        // the program starts.
        pc.copyTextScreenOut(cap.screenAfter.data());
        cap.modeAfter = cpu.readByte(FarPtr{0x49, 0x40});
        cap.cursorAfter = cpu.readWord(FarPtr{0x50, 0x40});
        cap.shapeAfter = cpu.readWord(FarPtr{0x60, 0x40});
        return 0;
    });
}

// Each test starts a session, installs TAMBRIX in it, adds its hooks and only then runs a
// foreground program, whose key reads give the scripted Alt-F7 its chance. Tests that need other
// hooks or another program repeat these steps instead of calling capture().
class Popup : public ::testing::Test {
protected:
    void capture(const std::string& keys, const std::vector<TextCell>& screen = patternScreen(),
                 pcbox::MachineConfig config = {}, std::function<void(pcbox::Session&)> prepare = {}) {
        session_ = std::make_unique<pcbox::Session>(test::sessionOptions(dir_, keys, config));
        pcbox::Machine& m = session_->machine();
        ASSERT_EQ(session_->runProgram("TAMBRIX", ""), 0);
        // Read before the hook goes in, so that the hook can hand each call on to the handler it
        // displaced.
        FarPtr dos = m.vector(0x21);
        // Below tambrix: the names the pop-up creates.
        m.hookRomVector(0x21, [this, &m, dos](Regs& r) {
            // Function 3Ch creates a file, with its zero-terminated name at DS:DX. The hook only
            // looks: the registers go on unchanged.
            if (r.ah() == 0x3C) {
                std::string name;
                // The limit of 100 characters ends the loop even if no terminating zero is found.
                for (uint32_t at = FarPtr{r.dx, r.ds}.linear(); m.peek8(at) && name.size() < 100; ++at)
                    name.push_back(char(m.peek8(at)));
                cap_.created.push_back(name);
            }
            m.callAsInterrupt(dos, r);
        });
        // Runs after TAMBRIX is installed, so a full or protected drive affects the save and not
        // the loading of the resident.
        if (prepare) prepare(*session_);
        cap_.screenAfter.assign(25 * 80, TextCell{});
        cap_.status = session_->runProgram(screenProgram(screen, cap_), "");
    }

    pcbox::test::ScratchDirectory dir_;
    std::unique_ptr<pcbox::Session> session_;
    Capture cap_;
};

// The picture is checked against the cells the program put up, not against what was on display
// while the dialog was open. The top three rows therefore prove that the dialog itself is not
// captured.
TEST_F(Popup, CapturesEveryCellInItsOwnColoursAndGivesTheScreenBack) {
    std::vector<TextCell> screen = patternScreen();
    capture("{Alt+F7}CAP{Enter}Q", screen);
    ASSERT_EQ(cap_.status, 0);
    EXPECT_TRUE(cap_.keys.empty());
    // Lengths are compared apart from frequencies: four tones of one tick, then a last one of two.
    std::vector<int> ticks;
    for (const auto& t : session_->tones()) ticks.push_back(t.ticks);
    EXPECT_EQ(test::toneFrequencies(*session_), test::kOpeningAndSaved);
    EXPECT_EQ(ticks, (std::vector<int>{1, 1, 1, 1, 2}));

    auto file = dir_.find("CAP.PCX");
    ASSERT_TRUE(file);
    test::Picture pic = test::decodePicture(test::readFile(*file));
    ASSERT_TRUE(pic.complete);
    // Version 3 is the PCX kind without a palette, and four planes give one bit each to a colour
    // from 0 to 15.
    EXPECT_EQ(pic.header.version, 3);
    EXPECT_EQ(pic.header.colorplanes, 4);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            TextCell cell = screen[size_t(r * 80 + c)];
            // The background takes all four high bits, so the blink bit counts as brightness: 0x8F
            // gives foreground 15 on background 8.
            int fg = cell.attribute & 0x0F, bg = cell.attribute >> 4;
            for (int y = 0; y < 14; ++y) {
                // The font has 14 bytes for each character, one for each pixel row, so row 2 of
                // 'A' (65) is byte 912.
                uint8_t bits = pcbox::kFont8x14[cell.character * 14 + y];
                for (int x = 0; x < 8; ++x) {
                    // The highest bit is the leftmost pixel, hence the mask 0x80 moves right as x
                    // grows.
                    int want = (bits & (0x80 >> x)) ? fg : bg;
                    ASSERT_EQ(pic.at(c * 8 + x, r * 14 + y), want)
                        << "row " << r + 1 << " column " << c + 1 << " pixel " << x << "," << y;
                }
            }
        }
    // The blinking white cell comes out white on dark grey.
    EXPECT_EQ(pic.at(10 * 8 + 0, 10 * 14 + 0), 8);

    // The capture needs the program's text and the dialog hid part of it, so this covers both the
    // save under the dialog and the return from any mode change.
    EXPECT_EQ(cap_.screenAfter, screen);
    EXPECT_EQ(cap_.modeAfter, 3);
    EXPECT_EQ(cap_.cursorAfter, cap_.cursorBefore);
    EXPECT_EQ(cap_.shapeAfter, cap_.shapeBefore);
}

TEST_F(Popup, DrawsTheDialogOverTheTopRows) {
    std::vector<TextCell> seen;
    session_ = std::make_unique<pcbox::Session>(test::sessionOptions(dir_, "{Alt+F7}AB{Enter}Q"));
    pcbox::Machine& m = session_->machine();
    ASSERT_EQ(session_->runProgram("TAMBRIX", ""), 0);
    // Text memory as the pop-up reads its third key (the program's own read
    // is the first).
    FarPtr keyboard = m.vector(0x16);
    // Only calls with AH = 0 are counted, since && stops before the increment for others. Read 1
    // is the program's, still waiting when the hot key comes; reads 2 and 3 fetch A and B. At read
    // 4, for Enter, both letters are on the screen and the dialog is still open.
    int reads = 0;
    m.hookRomVector(0x16, [&, keyboard](Regs& r) {
        if (r.ah() == 0x00 && ++reads == 4 && seen.empty())
            for (int i = 0; i < 3 * 80; ++i)
                seen.push_back(TextCell{m.peek8(0xB8000 + i * 2), m.peek8(0xB8000 + i * 2 + 1)});
        m.callAsInterrupt(keyboard, r);
    });
    cap_.screenAfter.assign(25 * 80, TextCell{});
    session_->runProgram(screenProgram(patternScreen(), cap_), "");
    // Must be an ASSERT, because at() below indexes `seen` without a check.
    ASSERT_EQ(seen.size(), 240u);
    // Takes rows and columns counted from 1: row 2, column 32 is element 111, read from 0xB8000 +
    // 222 for the character and + 223 for the attribute.
    auto at = [&](int row, int col) { return seen[size_t((row - 1) * 80 + col - 1)]; };
    // The frame is 67 columns wide and three rows high, in the single-line box characters of the
    // PC code page: 218 and 191 above, 192 and 217 below, 196 across and 179 down.
    EXPECT_EQ(at(1, 1), (TextCell{218, 0x07}));
    EXPECT_EQ(at(1, 2), (TextCell{196, 0x07}));
    EXPECT_EQ(at(1, 66), (TextCell{196, 0x07}));
    EXPECT_EQ(at(1, 67), (TextCell{191, 0x07}));
    EXPECT_EQ(at(2, 1), (TextCell{179, 0x07}));
    for (int c = 2; c <= 4; ++c) EXPECT_EQ(at(2, c), (TextCell{' ', 0x07}));
    std::string label;
    for (int c = 5; c <= 28; ++c) label.push_back(char(at(2, c).character));
    EXPECT_EQ(label, "Save screen as filename:");
    for (int c = 29; c <= 31; ++c) EXPECT_EQ(at(2, c), (TextCell{' ', 0x07}));
    // The field covers columns 32 to 65, which is 34 positions, in reversed colours; the two typed
    // letters leave 32 blanks.
    EXPECT_EQ(at(2, 32), (TextCell{'A', 0x70}));
    EXPECT_EQ(at(2, 33), (TextCell{'B', 0x70}));
    for (int c = 34; c <= 65; ++c) EXPECT_EQ(at(2, c), (TextCell{' ', 0x70}));
    EXPECT_EQ(at(2, 66), (TextCell{' ', 0x07}));
    EXPECT_EQ(at(2, 67), (TextCell{179, 0x07}));
    EXPECT_EQ(at(3, 1), (TextCell{192, 0x07}));
    EXPECT_EQ(at(3, 67), (TextCell{217, 0x07}));
    // Beyond the frame the screen is the program's.
    EXPECT_EQ(at(1, 68), patternScreen()[67]);
}

struct EditCase {
    const char* what;
    std::string keys;     // typed after Alt-F7
    std::string created;  // the name DOS is asked to create; "" for none
};

// Takes the session and capture() from Popup and adds only the table parameter.
class NameEditor : public Popup, public ::testing::WithParamInterface<EditCase> {};

TEST_P(NameEditor, SavesUnderTheEditedName) {
    // The closing Q is for the program beneath. If the editor were still open it would take the Q
    // as part of the name, and the program would not end on it.
    capture("{Alt+F7}" + GetParam().keys + "Q");
    ASSERT_EQ(cap_.status, 0);
    EXPECT_TRUE(cap_.keys.empty());
    // A blank name ends the pop-up before any create call, so there is neither a file nor a second
    // signal, whether Enter or Esc closed it.
    if (GetParam().created.empty()) {
        EXPECT_TRUE(cap_.created.empty());
        EXPECT_EQ(test::toneFrequencies(*session_), test::kOpening) << "no closing tone";
        EXPECT_EQ(dir_.fileCount(), 0u);
    } else {
        EXPECT_EQ(cap_.created, std::vector<std::string>{GetParam().created});
        EXPECT_EQ(test::toneFrequencies(*session_), test::kOpeningAndSaved);
    }
    EXPECT_EQ(cap_.screenAfter, patternScreen());
    EXPECT_EQ(cap_.modeAfter, 3);
}

// Typing replaces the character under the cursor. "ABC" and two Backspaces put the cursor on B, so
// X gives "AXC". In the longest case "A." and 31 Bs fill 33 positions; C takes the 34th and last,
// and D and then E replace it there.
INSTANTIATE_TEST_SUITE_P(
    Table, NameEditor,
    ::testing::Values(EditCase{"enter", "PIC{Enter}", "PIC.PCX"}, EditCase{"esc saves too", "PIC{Esc}", "PIC.PCX"},
                      EditCase{"own extension", "X.Y{Enter}", "X.Y"},
                      EditCase{"backspace moves left without erasing", "ABC{Backspace}{Backspace}X{Enter}", "AXC.PCX"},
                      EditCase{"left and right", "AB{Left}{Left}X{Right}Z{Enter}", "XBZ.PCX"},
                      EditCase{"backspace at the start is ignored", "{Backspace}{Left}K{Enter}", "K.PCX"},
                      EditCase{"other extended keys are ignored", "{F1}{Up}K{Enter}", "K.PCX"},
                      EditCase{"last position typed over", "A." + std::string(31, 'B') + "CDE{Enter}",
                               "A." + std::string(31, 'B') + "E"},
                      EditCase{"blank name", "{Enter}", ""}, EditCase{"blanks only", "   {Enter}", ""},
                      EditCase{"esc at once", "{Esc}", ""}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in a test name, so "esc saves
        // too" becomes "esc_saves_too". The cast matters because isalnum() is undefined for
        // negative char values.
        std::string n = info.param.what;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(Popup, FieldEditorReadsKeysTypedAhead) {
    session_ = std::make_unique<pcbox::Session>(test::sessionOptions(dir_, "PIC{Alt+F7}{Enter}Q"));
    pcbox::Machine& m = session_->machine();
    ASSERT_EQ(session_->runProgram("TAMBRIX", ""), 0);
    std::vector<pcsys::KeyPress> keys;
    pcsys::DosProgram program = test::testProgram("AHEAD", [&](pcsys::Cpu& cpu, uint16_t ds) {
        pcsys::PcServices pc(cpu, FarPtr{off::kTransferArea, ds}, off::kTransferBytes);
        // Busy elsewhere while P, I, C and the hot key are typed.
        for (int i = 0; i < 4; ++i) m.waitForInput();
        for (;;) {
            pcsys::KeyPress k = pc.readKeyFull();
            if (k.character == 'Q') return 0;
            keys.push_back(k);
        }
    });
    EXPECT_EQ(session_->runProgram(program, ""), 0);
    // The letters were typed before the hot key, yet they belong to the name field: the editor
    // takes them from the buffer first and then Enter, leaving only Q.
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(dir_.find("PIC.PCX"));
    EXPECT_EQ(test::toneFrequencies(*session_), test::kOpeningAndSaved);
}

struct FailCase {
    const char* what;
    std::string name;
    // May be empty, as for the missing directory, where the name alone makes the save fail;
    // capture() tests for that before calling it.
    std::function<void(pcbox::Session&)> prepare;
};

class FailedSave : public Popup, public ::testing::WithParamInterface<FailCase> {};

TEST_P(FailedSave, SoundsTheFailureSignalNotTheSavedOne) {
    capture("{Alt+F7}" + GetParam().name + "{Enter}Q", patternScreen(), {}, GetParam().prepare);
    ASSERT_EQ(cap_.status, 0) << "no prompt waited for keys";
    EXPECT_EQ(test::toneFrequencies(*session_), test::kOpeningAndFailure);
    ASSERT_FALSE(session_->tones().empty());
    // The last tone must match the failure signal in length as well as in frequency.
    EXPECT_EQ(session_->tones().back().ticks, kFailureSignal.ticks);
    EXPECT_EQ(cap_.screenAfter, patternScreen());
    EXPECT_EQ(cap_.modeAfter, 3);
    EXPECT_TRUE(cap_.keys.empty());
}

// The picture has 350 lines of four 80-byte planes, 112000 bytes. PCX packs at most 63 bytes into
// a pair, so even a uniform screen needs over 3500 bytes and cannot fit into 2000.
INSTANTIATE_TEST_SUITE_P(
    Table, FailedSave,
    ::testing::Values(
        FailCase{"missing directory", "NOWHERE\\PIC", {}},
        FailCase{"full disk", "PIC", [](pcbox::Session& s) { s.dos().drive('C')->setFreeSpace(2000); }},
        // A critical error: answered without a prompt, the create fails.
        FailCase{"write protected", "PIC", [](pcbox::Session& s) { s.dos().drive('C')->setWriteProtected(true); }},
        FailCase{"drive not ready", "PIC", [](pcbox::Session& s) { s.dos().drive('C')->setNotReady(true); }}),
    [](const auto& info) {
        std::string n = info.param.what;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// Ctrl-Break pressed while the pop-up saves, when no one reads keys: it
// goes with the pop-up. The program under it finds no break word among its
// keys, and DOS has no break to run at its next check.
TEST_F(Popup, BreakDuringTheSaveGoesWithThePopup) {
    session_ = std::make_unique<pcbox::Session>(test::sessionOptions(dir_, "{Alt+F7}CAP{Enter}Q"));
    pcbox::Machine& m = session_->machine();
    ASSERT_EQ(session_->runProgram("TAMBRIX", ""), 0);
    std::vector<pcsys::KeyPress> keys;
    pcsys::DosProgram program = test::testProgram("BREAK", [&](pcsys::Cpu& cpu, uint16_t ds) {
        pcsys::PcServices pc(cpu, FarPtr{off::kTransferArea, ds}, off::kTransferBytes);
        FarPtr dos = m.vector(0x21);
        bool pressed = false;
        // The create call marks the moment: the name is finished and the save has begun, so the
        // editor is no longer there to read the break.
        m.hookRomVector(0x21, [&, dos](Regs& r) {
            if (r.ah() == 0x3C && !pressed) {
                // Scan codes as the keyboard sends them: Ctrl down, Break down (E0 46), Break up
                // (E0 C6), Ctrl up. `pressed` keeps a second create from sending them again.
                for (uint8_t code : {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}) m.keyboard().enqueue(code);
                pressed = true;
            }
            m.callAsInterrupt(dos, r);
        });
        for (;;) {
            pcsys::KeyPress k = pc.readKeyFull();
            if (k.character == 'Q') break;
            keys.push_back(k);
        }
        // Unhooked first, so the two DOS calls below go straight to the earlier handler.
        m.setVector(0x21, dos);
        // With BREAK ON, DOS looks for a break at every call.
        Regs r;
        // Function 33h with AL = 1 and DL = 1 turns BREAK ON. The version query that follows has
        // no effect of its own and serves as the next check, where a break still pending would
        // show.
        r.ax = 0x3301;
        r.setDl(1);
        cpu.interrupt(0x21, r);
        r.ax = 0x3000;
        cpu.interrupt(0x21, r);
        // Status 1 if no create call was seen, so the test cannot pass without the break having
        // been pressed.
        return pressed ? 0 : 1;
    });
    EXPECT_EQ(session_->runProgram(program, ""), 0);
    for (auto k : keys) ADD_FAILURE() << int(k.character) << " " << int(k.scanCode);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(dir_.find("CAP.PCX"));
    EXPECT_EQ(test::toneFrequencies(*session_), test::kOpeningAndSaved);
}

TEST_F(Popup, CriticalErrorHandlerIsPutBack) {
    session_ = std::make_unique<pcbox::Session>(test::sessionOptions(dir_, "{Alt+F7}PIC{Enter}Q"));
    pcbox::Machine& m = session_->machine();
    ASSERT_EQ(session_->runProgram("TAMBRIX", ""), 0);
    FarPtr critical{}, during{};
    bool looked = false;
    pcsys::DosProgram program = test::testProgram("CRIT", [&](pcsys::Cpu& cpu, uint16_t ds) {
        pcsys::PcServices pc(cpu, FarPtr{off::kTransferArea, ds}, off::kTransferBytes);
        // Interrupt 24h is the critical error handler. It is looked at three times: here before
        // the pop-up, inside the create call, and after the key read has returned.
        critical = m.vector(0x24);
        FarPtr dos = m.vector(0x21);
        m.hookRomVector(0x21, [&, dos](Regs& r) {
            if (r.ah() == 0x3C && !looked) {
                during = m.vector(0x24);
                looked = true;
            }
            m.callAsInterrupt(dos, r);
        });
        // The whole pop-up runs within this one call, which then returns with Q.
        pc.readKeyFull();
        m.setVector(0x21, dos);
        EXPECT_TRUE(m.vector(0x24) == critical);
        return 0;
    });
    EXPECT_EQ(session_->runProgram(program, ""), 0);
    ASSERT_TRUE(looked);
    EXPECT_FALSE(during == critical);
    // The interrupt 9 vector points into the resident, so an equal segment shows that the handler
    // in force during the save was its own.
    EXPECT_EQ(during.segment, m.vector(0x09).segment);
}

// What the pop-up runs in: the resident's process and own stack, the editor's
// cursor made visible; and what the interrupted program gets back.
TEST_F(Popup, RunsAsTheResidentAndGivesTheProgramItsProcessAndTransferAddressBack) {
    session_ = std::make_unique<pcbox::Session>(test::sessionOptions(dir_, "{Alt+F7}PIC{Enter}Q"));
    pcbox::Machine& m = session_->machine();
    pcbox::Dos& kernel = session_->dos();
    ASSERT_EQ(session_->runProgram("TAMBRIX", ""), 0);
    uint16_t resident = m.vector(0x09).segment;
    uint16_t pspDuring = 0, stackMarkDuring = 0, shapeDuring = 0;
    // The mark starts at 1 because the test expects 0 at the end; a value that was not read back
    // would fail.
    uint16_t ownPsp = 0, pspAfter = 0, stackMarkAfter = 1;
    FarPtr dtaAfter{};
    // FarPtr takes the offset first, so this is 1234:0200, an address unlike one the program would
    // have by default.
    const FarPtr dta{0x0200, 0x1234};
    pcsys::DosProgram program = test::testProgram("PROC", [&](pcsys::Cpu& cpu, uint16_t ds) {
        pcsys::PcServices pc(cpu, FarPtr{off::kTransferArea, ds}, off::kTransferBytes);
        pc.setCursorShape(0x2B, 0x0C);  // hidden: the editor must show it
        ownPsp = pc.currentProcess();
        pc.setTransferAddress(dta);
        FarPtr dos = m.vector(0x21);
        m.hookRomVector(0x21, [&, dos](Regs& r) {
            if (r.ah() == 0x3C) {
                pspDuring = kernel.currentPsp();
                // Segment times 16 plus offset gives the linear address of the resident's
                // variable.
                stackMarkDuring = m.peek16(uint32_t(resident) * 16 + off::kOwnStackMark);
            }
            m.callAsInterrupt(dos, r);
        });
        FarPtr keyboard = m.vector(0x16);
        // The program's own read begins before the pop-up is active, so the flag leaves just the
        // reads made while it is open. 0x460 is the cursor shape word, 40:60.
        m.hookRomVector(0x16, [&, keyboard](Regs& r) {
            // The editor's key reads: the mode is still the program's.
            if (r.ah() == 0x00 && m.peek8(uint32_t(resident) * 16 + off::kPopupActive)) shapeDuring = m.peek16(0x460);
            m.callAsInterrupt(keyboard, r);
        });
        pc.readKeyFull();
        m.setVector(0x16, keyboard);
        m.setVector(0x21, dos);
        pspAfter = pc.currentProcess();
        dtaAfter = pc.getTransferAddress();
        stackMarkAfter = m.peek16(uint32_t(resident) * 16 + off::kOwnStackMark);
        return 0;
    });
    EXPECT_EQ(session_->runProgram(program, ""), 0);
    EXPECT_EQ(test::toneFrequencies(*session_), test::kOpeningAndSaved);
    // The process segment prefix is 256 bytes, or 10h paragraphs, and lies just below the
    // resident's code segment.
    EXPECT_EQ(pspDuring, uint16_t(resident - 0x10));
    EXPECT_EQ(stackMarkDuring, kOwnStackMarkValue);
    EXPECT_EQ(shapeDuring, 0x0B0C);  // start line 2Bh with bits 5 to 7 cleared, end line kept
    EXPECT_EQ(pspAfter, ownPsp);
    EXPECT_TRUE(dtaAfter == dta);
    EXPECT_EQ(stackMarkAfter, 0);
}

TEST_F(Popup, RefusesOnAMonochromeDisplay) {
    session_ = std::make_unique<pcbox::Session>(
        test::sessionOptions(dir_, "{Alt+F7}Q", pcbox::MachineConfig{.adapter = pcbox::DisplayAdapter::Mda}));
    pcbox::Machine& m = session_->machine();
    ASSERT_EQ(session_->runProgram("TAMBRIX", ""), 0);
    std::vector<uint8_t> before, after;
    std::vector<pcsys::KeyPress> keys;
    pcsys::DosProgram program = test::testProgram("MONO", [&](pcsys::Cpu& cpu, uint16_t ds) {
        pcsys::PcServices pc(cpu, FarPtr{off::kTransferArea, ds}, off::kTransferBytes);
        pc.setVideoMode(7);
        // Fills the 80 by 25 cells of two bytes directly in monochrome text memory. Thirteen is
        // odd, so the low byte takes all 256 values before it repeats.
        for (int i = 0; i < 4000; ++i) m.poke8(0xB0000 + i, uint8_t(i * 13));
        before.assign(m.memory() + 0xB0000, m.memory() + 0xB0000 + 4000);
        // One read is enough: had the dialog opened, Q would have gone into its name field instead
        // of coming back here.
        keys.push_back(pc.readKeyFull());
        after.assign(m.memory() + 0xB0000, m.memory() + 0xB0000 + 4000);
        EXPECT_EQ(cpu.readByte(FarPtr{0x49, 0x40}), 7);
        return 0;
    });
    EXPECT_EQ(session_->runProgram(program, ""), 0);
    // A single failure tone, with no opening signal before it, shows that the refusal comes before
    // the dialog.
    EXPECT_EQ(test::toneFrequencies(*session_), std::vector<int>{kFailureSignal.frequency});
    EXPECT_EQ(after, before);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].character, 'Q');
    EXPECT_EQ(dir_.fileCount(), 0u);
}

TEST_F(Popup, RefusesOverAGraphicsScreenAndLeavesItAlone) {
    session_ = std::make_unique<pcbox::Session>(test::sessionOptions(dir_, "{Alt+F7}Q"));
    ASSERT_EQ(session_->runProgram("TAMBRIX", ""), 0);
    std::vector<int> before, after;
    pcsys::DosProgram program = test::testProgram("GRAPHIC", [&](pcsys::Cpu& cpu, uint16_t ds) {
        pcsys::PcServices pc(cpu, FarPtr{off::kTransferArea, ds}, off::kTransferBytes);
        pc.setVideoMode(0x10);
        pc.setLineColour(13);
        pc.fillRectangle(100, 100, 300, 200);
        // The grid runs from 10 pixels before the rectangle to just past its far edges, so it
        // catches changes to the filled area and to the empty screen around it.
        auto sample = [&] {
            std::vector<int> px;
            for (int y = 90; y < 210; y += 7)
                for (int x = 90; x < 310; x += 5) px.push_back(test::screenPixel(pc, x, y));
            return px;
        };
        before = sample();
        int key = pc.readKeyFull().character;
        after = sample();
        EXPECT_EQ(cpu.readByte(FarPtr{0x49, 0x40}), 0x10);
        // The key is checked through the exit status: anything but Q gives 1 and fails the
        // runProgram() expectation.
        return key == 'Q' ? 0 : 1;
    });
    EXPECT_EQ(session_->runProgram(program, ""), 0);
    EXPECT_EQ(test::toneFrequencies(*session_), std::vector<int>{kFailureSignal.frequency});
    EXPECT_EQ(after, before);
    EXPECT_EQ(dir_.fileCount(), 0u);
}

}  // namespace
}  // namespace tambrix
