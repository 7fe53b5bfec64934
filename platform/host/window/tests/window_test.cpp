// The window front end on SDL's offscreen driver: the frame it shows, its
// title, keys into the keyboard controller, ticks, closing; and the key table.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/bios_data_area.h"
#include "app/launcher.h"
#include "app/programs.h"
#include "platform/host/screen.h"
#include "platform/host/session.h"
#include "shell/command_shell.h"
#include "tests/support/scratch_directory.h"
#include "platform/host/window/window_display.h"
#include "platform/host/window/window_keys.h"
#include "platform/dos/dos.h"
#include "platform/machine/keyboard_controller.h"
#include "platform/machine/machine.h"
#include "platform/video/video.h"
#include "tests/support/pc_machine.h"
#include "tests/support/piped_text.h"

namespace pcbox {

namespace bda = pcsys::bda;

namespace {

// Ctrl+Shift+V, the window's paste key.
void pushPasteKey() {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_V;
    e.key.keysym.mod = KMOD_LCTRL | KMOD_LSHIFT;
    SDL_PushEvent(&e);
}

// Up to `count` characters as a program reads them from INT 16h, waiting for each.
std::string readKeys(Machine& machine, size_t count) {
    std::string got;
    for (int i = 0; i < 200 && got.size() < count; ++i) {
        machine.waitForInput();
        Regs r;
        r.ax = 0x0100;
        machine.interrupt(0x16, r);
        if (r.zero()) continue;
        r.ax = 0x0000;
        machine.interrupt(0x16, r);
        got.push_back(char(r.al()));
    }
    return got;
}

struct KeyCase {
    SDL_Scancode key;
    bool pressed;
    bool ctrl;
    std::vector<uint8_t> codes;
};

TEST(WindowKeys, SetOneMakeAndBreakCodes) {
    const KeyCase cases[] = {
        {SDL_SCANCODE_A, true, false, {0x1E}},
        {SDL_SCANCODE_A, false, false, {0x9E}},
        {SDL_SCANCODE_ESCAPE, true, false, {0x01}},
        {SDL_SCANCODE_RETURN, true, false, {0x1C}},
        {SDL_SCANCODE_F7, true, false, {0x41}},
        {SDL_SCANCODE_F10, false, false, {0xC4}},
        {SDL_SCANCODE_F12, true, false, {0x58}},
        {SDL_SCANCODE_LALT, true, false, {0x38}},
        {SDL_SCANCODE_RALT, true, false, {0xE0, 0x38}},
        {SDL_SCANCODE_RCTRL, false, false, {0xE0, 0x9D}},
        {SDL_SCANCODE_UP, true, false, {0xE0, 0x48}},
        {SDL_SCANCODE_DOWN, false, false, {0xE0, 0xD0}},
        {SDL_SCANCODE_DELETE, true, false, {0xE0, 0x53}},
        {SDL_SCANCODE_PAGEDOWN, true, false, {0xE0, 0x51}},
        {SDL_SCANCODE_KP_ENTER, true, false, {0xE0, 0x1C}},
        {SDL_SCANCODE_KP_DIVIDE, true, false, {0xE0, 0x35}},
        {SDL_SCANCODE_KP_8, true, false, {0x48}},  // the keypad's own Up
        {SDL_SCANCODE_PAUSE, true, true, {0xE0, 0x46, 0xE0, 0xC6}},
        {SDL_SCANCODE_PAUSE, true, false, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
        {SDL_SCANCODE_PAUSE, false, true, {}},
        {SDL_SCANCODE_F13, true, false, {}},
    };
    for (const KeyCase& c : cases) {
        uint8_t out[8] = {};
        int n = pcScanCodes(c.key, c.pressed, c.ctrl, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.codes) << SDL_GetScancodeName(c.key) << " " << c.pressed;
    }
}

// The video drivers SDL loads keep a few allocations until the process ends;
// they are not ours to free.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        machine = std::make_unique<test::PcMachine>();
        window = WindowDisplay::open(*machine);
        if (!window) GTEST_SKIP() << "no SDL video: " << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // nothing left over from an earlier test
        engine = std::make_unique<RunEngine>(*machine, *window, RunEngineOptions{});
    }
    void TearDown() override {
        engine.reset();
        window.reset();
    }
    Regs int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        Regs r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        machine->interrupt(0x10, r);
        return r;
    }
    std::unique_ptr<test::PcMachine> machine;
    std::unique_ptr<WindowDisplay> window;
    std::unique_ptr<RunEngine> engine;
};

TEST_F(WindowTest, FrameEqualsTheRenderInTextAndGraphics) {
    int10(0x0100, 0, 0x2000);  // no cursor: the frame then shows no blinking part
    for (int i = 0; i < 2000; ++i) {
        machine->poke8(Video::kColourTextBase + 2 * i, uint8_t(i * 7));
        machine->poke8(Video::kColourTextBase + 2 * i + 1, uint8_t(i & 0x7F));
    }
    std::vector<uint32_t> frame, render;
    if (!window->captureFrame(frame)) GTEST_SKIP() << "renderer cannot read back";
    machine->video().renderRgb(render);
    EXPECT_EQ(frame, render);

    int10(0x0010);
    for (int x = 0; x < 640; x += 3) int10(uint16_t(0x0C00 | (x & 15)), 0, uint16_t(x), uint16_t(x % 350));
    int10(0x1000, 0x1406);
    ASSERT_TRUE(window->captureFrame(frame));
    machine->video().renderRgb(render);
    EXPECT_EQ(frame, render);
}

TEST_F(WindowTest, TitleNamesTheRunningProgram) {
    window->programChanged("VELLORA");
    EXPECT_EQ(window->title(), "pcbox - VELLORA");
    window->programChanged("");
    EXPECT_EQ(window->title(), "pcbox");
}

TEST_F(WindowTest, HostKeyReachesTheBiosAsItsCharacter) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_Q;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    SDL_PushEvent(&e);
    machine->waitForInput();
    for (int i = 0; i < 4; ++i) machine->deliverPendingInterrupts();
    Regs r;
    r.ax = 0x0100;
    machine->interrupt(0x16, r);
    EXPECT_FALSE(r.zero());
    EXPECT_EQ(r.al(), 'q');
    EXPECT_EQ(r.ah(), 0x10);
}

TEST_F(WindowTest, WaitEndsWhenATickIsDue) {
    const uint32_t before = machine->peek32(bda::kTicks);
    machine->halt();
    machine->waitForInput();
    EXPECT_GT(machine->peek32(bda::kTicks), before);
}

TEST_F(WindowTest, ClosingTheWindowEndsTheSession) {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    EXPECT_THROW(machine->waitForInput(), HostClosed);
}

// A key script runs in the window as headless: keys, {dump}, and a run the script ended closes at once.
TEST_F(WindowTest, KeyScriptAndDumpsAsHeadless) {
    window.reset();
    engine.reset();
    test::ScratchDirectory scratch("window");
    std::filesystem::path dir = scratch.path();
    std::filesystem::create_directories(dir / "c");
    SessionOptions o;
    o.display = DisplayChoice::Window;
    o.drives = {DriveMapping{'C', dir / "c"}};
    o.keys = "VER{Enter}{dump}EXIT{Enter}";
    o.dumpDir = dir / "dumps";
    o.shell = shell::commandShellProgram;
    Session session(std::move(o));
    EXPECT_EQ(session.runShell(), 0);
    std::ifstream in(dir / "dumps" / "01.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("pcbox DOS Version 5.00"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(dir / "dumps" / "final.png"));
}

// Ctrl+Shift+V types the clipboard; its modifiers do not reach the PC with it.
TEST_F(WindowTest, PasteTypesTheClipboard) {
    if (SDL_SetClipboardText("ab\u00e9") != 0) GTEST_SKIP() << "no clipboard: " << SDL_GetError();
    char* back = SDL_GetClipboardText();
    bool kept = back && std::string(back) == "ab\u00e9";
    SDL_free(back);
    if (!kept) GTEST_SKIP() << "the clipboard keeps nothing on this driver";
    pushPasteKey();
    std::string got = readKeys(*machine, 3);
    EXPECT_EQ(got, "ab\x82");
}

// What a host keyboard sends: key events and, for characters, SDL's text input.
struct HostInput {
    enum Kind { Down, Up, Text } kind;
    SDL_Scancode key = SDL_SCANCODE_UNKNOWN;
    uint16_t mod = 0;
    int32_t symbol = 0;
    const char* text = "";
};

struct TextInputCase {
    const char* name;
    std::vector<HostInput> input;
    std::vector<uint16_t> keys;  // BIOS words: scan code << 8 | character
    friend void PrintTo(const TextInputCase& c, std::ostream* out) { *out << c.name; }
};

class WindowTextInputTest : public WindowTest, public ::testing::WithParamInterface<TextInputCase> {};

// Characters a US layout lacks come from the text and go in as Alt and the keypad type
// them (scan code 0); the key that made them goes in neither as itself nor twice.
TEST_P(WindowTextInputTest, TypesWhatTheLayoutTyped) {
    for (const HostInput& in : GetParam().input) {
        SDL_Event e{};
        if (in.kind == HostInput::Text) {
            e.type = SDL_TEXTINPUT;
            std::snprintf(e.text.text, sizeof e.text.text, "%s", in.text);
        } else {
            e.type = in.kind == HostInput::Down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.keysym.scancode = in.key;
            e.key.keysym.mod = in.mod;
            e.key.keysym.sym = in.symbol;
        }
        SDL_PushEvent(&e);
    }
    std::vector<uint16_t> got;
    // Everything typed is in once the engine has nothing left to type and the controller is idle.
    for (int i = 0; i < 400 && (i < 2 || engine->keysWaiting() > 0 || !machine->keyboard().idle()); ++i) {
        machine->waitForInput();
        for (int k = 0; k < 4; ++k) machine->deliverPendingInterrupts();
    }
    for (;;) {
        Regs r;
        r.ax = 0x0100;
        machine->interrupt(0x16, r);
        if (r.zero()) break;
        r.ax = 0x0000;
        machine->interrupt(0x16, r);
        got.push_back(r.ax);
    }
    EXPECT_EQ(got, GetParam().keys);
}

constexpr uint16_t kShift = KMOD_LSHIFT;
INSTANTIATE_TEST_SUITE_P(
    Layouts, WindowTextInputTest,
    ::testing::Values(
        TextInputCase{"UsKeyByPosition",
                      {{HostInput::Down, SDL_SCANCODE_Q, 0, 'q'},
                       {HostInput::Text, {}, 0, 0, "q"},
                       {HostInput::Up, SDL_SCANCODE_Q, 0, 'q'}},
                      {0x1071}},
        TextInputCase{"UsShiftedKeyByPosition",
                      {{HostInput::Down, SDL_SCANCODE_LSHIFT, kShift},
                       {HostInput::Down, SDL_SCANCODE_3, kShift, '3'},
                       {HostInput::Text, {}, 0, 0, "#"},
                       {HostInput::Up, SDL_SCANCODE_3, kShift, '3'},
                       {HostInput::Up, SDL_SCANCODE_LSHIFT}},
                      {0x0423}},
        TextInputCase{"BritishPoundOnShift3",
                      {{HostInput::Down, SDL_SCANCODE_LSHIFT, kShift},
                       {HostInput::Down, SDL_SCANCODE_3, kShift, '3'},
                       {HostInput::Text, {}, 0, 0, "\u00a3"},
                       {HostInput::Up, SDL_SCANCODE_3, kShift, '3'},
                       // Shift is still held for the next key.
                       {HostInput::Down, SDL_SCANCODE_1, kShift, '1'},
                       {HostInput::Text, {}, 0, 0, "!"},
                       {HostInput::Up, SDL_SCANCODE_1, kShift, '1'},
                       {HostInput::Up, SDL_SCANCODE_LSHIFT}},
                      {0x009C, 0x0221}},
        TextInputCase{"FrenchEAcuteOnTheKeyOf2",
                      {{HostInput::Down, SDL_SCANCODE_2, 0, 0xE9},
                       {HostInput::Text, {}, 0, 0, "\u00e9"},
                       {HostInput::Up, SDL_SCANCODE_2, 0, 0xE9}},
                      {0x0082}},
        TextInputCase{"FrenchLetterOnAnotherPlace",
                      {{HostInput::Down, SDL_SCANCODE_Q, 0, 'a'},
                       {HostInput::Text, {}, 0, 0, "a"},
                       {HostInput::Up, SDL_SCANCODE_Q, 0, 'a'}},
                      {0x1E61}},
        // As SDL on X11 has a dead key: no character, the unknown keycode.
        TextInputCase{"DeadCircumflexThenE",
                      {{HostInput::Down, SDL_SCANCODE_LEFTBRACKET, 0, SDLK_SCANCODE_MASK},
                       {HostInput::Up, SDL_SCANCODE_LEFTBRACKET, 0, SDLK_SCANCODE_MASK},
                       {HostInput::Down, SDL_SCANCODE_E, 0, 'e'},
                       {HostInput::Text, {}, 0, 0, "\u00ea"},
                       {HostInput::Up, SDL_SCANCODE_E, 0, 'e'}},
                      {0x0088}},
        TextInputCase{"DeadAcuteAsItsCombiningMarkThenE",
                      {{HostInput::Down, SDL_SCANCODE_APOSTROPHE, 0, 0x301},
                       {HostInput::Up, SDL_SCANCODE_APOSTROPHE, 0, 0x301},
                       {HostInput::Down, SDL_SCANCODE_E, 0, 'e'},
                       {HostInput::Text, {}, 0, 0, "\u00e9"},
                       {HostInput::Up, SDL_SCANCODE_E, 0, 'e'}},
                      {0x0082}},
        TextInputCase{"InputMethodTextAlone", {{HostInput::Text, {}, 0, 0, "\u00fc\u00bd"}}, {0x0081, 0x00AB}},
        TextInputCase{"AltLetterIsTheCommandNotTheText",
                      {{HostInput::Down, SDL_SCANCODE_LALT, KMOD_LALT},
                       {HostInput::Down, SDL_SCANCODE_X, KMOD_LALT, 'x'},
                       {HostInput::Text, {}, 0, 0, "x"},
                       {HostInput::Up, SDL_SCANCODE_X, KMOD_LALT, 'x'},
                       {HostInput::Up, SDL_SCANCODE_LALT}},
                      {0x2D00}},
        TextInputCase{"CharacterWithoutTextStillGoesIn",
                      {{HostInput::Down, SDL_SCANCODE_W, 0, 'w'}, {HostInput::Up, SDL_SCANCODE_W, 0, 'w'}},
                      {0x1177}},
        TextInputCase{"EuroThePcLacksIsNotTyped",
                      {{HostInput::Down, SDL_SCANCODE_E, KMOD_RALT, 'e'},
                       {HostInput::Text, {}, 0, 0, "\u20ac"},
                       {HostInput::Up, SDL_SCANCODE_E, KMOD_RALT, 'e'}},
                      {}}),
    [](const ::testing::TestParamInfo<TextInputCase>& info) { return std::string(info.param.name); });

// A character the PC cannot take, typed or in a paste, is refused by name with the bell, never dropped.
TEST_F(WindowTest, CharacterThePcLacksIsRefusedWithANoticeAndTheBell) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", "\u20ac");
    SDL_PushEvent(&e);
    machine->waitForInput();
    EXPECT_EQ(window->title(), "pcbox - '\u20ac' (U+20AC) is not in code page 437");
    EXPECT_EQ(window->bellsRung(), 1);
    EXPECT_EQ(engine->keysWaiting(), 0u);

    if (SDL_SetClipboardText("ab\u20acc") != 0) GTEST_SKIP() << "no clipboard: " << SDL_GetError();
    pushPasteKey();
    machine->waitForInput();
    char* back = SDL_GetClipboardText();
    const bool kept = back && std::string(back) == "ab\u20acc";
    SDL_free(back);
    if (!kept) GTEST_SKIP() << "the clipboard keeps nothing on this driver";
    EXPECT_EQ(window->title(), "pcbox - paste not typed: character 3, '\u20ac' (U+20AC), is not in code page 437");
    EXPECT_EQ(window->bellsRung(), 2);
    EXPECT_EQ(engine->keysWaiting(), 0u);
}

// Ctrl+F5's screenshot is the frame the window draws, before it stretches it
// to 4:3: the PC's 640 x 350 pixels with the cursor as it blinks at that moment.
TEST_F(WindowTest, ScreenshotIsTheFrameTheWindowDraws) {
    engine.reset();
    window.reset();
    std::vector<uint32_t> shot;
    WindowSettings settings;
    settings.screenshot = [&](const std::vector<uint32_t>& pixels, std::string&) {
        shot = pixels;
        return std::string("shot.png");
    };
    window = WindowDisplay::open(*machine, std::move(settings));
    ASSERT_TRUE(window);
    engine = std::make_unique<RunEngine>(*machine, *window, RunEngineOptions{});
    for (int i = 0; i < 2000; ++i) machine->poke8(Video::kColourTextBase + 2 * i, uint8_t('A' + i % 26));
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_F5;
    e.key.keysym.mod = KMOD_LCTRL;
    SDL_PushEvent(&e);
    machine->waitForInput();
    ASSERT_EQ(shot.size(), size_t(640 * 350));
    std::vector<uint32_t> withCursor, without;
    Video::RenderOptions on;
    on.cursor = true;
    machine->video().renderRgb(withCursor, on);
    machine->video().renderRgb(without);
    EXPECT_TRUE(shot == withCursor || shot == without);
    EXPECT_EQ(window->title(), "pcbox - screenshot shot.png");
}

// The middle button types the primary selection (the text last selected), Ctrl+Shift+V the clipboard.
TEST_F(WindowTest, MiddleButtonPastesThePrimarySelection) {
    if (SDL_SetClipboardText("c") != 0 || SDL_SetPrimarySelectionText("p") != 0)
        GTEST_SKIP() << "no selections: " << SDL_GetError();
    char* primary = SDL_GetPrimarySelectionText();
    const bool kept = primary && std::string(primary) == "p";
    SDL_free(primary);
    if (!kept) GTEST_SKIP() << "the primary selection keeps nothing on this driver";
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_MIDDLE;
    SDL_PushEvent(&e);
    pushPasteKey();
    std::string got = readKeys(*machine, 2);
    EXPECT_EQ(got, "pc");
}

using test::PipedText;

// Key presses as the window gets them from a US keyboard: lower-case letters, digits, Enter.
void pushTyped(const std::string& keys) {
    for (char c : keys) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = c == '\r'                ? SDL_SCANCODE_RETURN
                                : (c >= 'a' && c <= 'z') ? SDL_Scancode(SDL_SCANCODE_A + (c - 'a'))
                                                         : SDL_Scancode(SDL_SCANCODE_1 + (c == '0' ? 9 : c - '1'));
        SDL_PushEvent(&e);
        e.type = SDL_KEYUP;
        SDL_PushEvent(&e);
    }
}

// The window as a session shows it, with a key pressed for whoever waits at the end of the run.
class EndWatchingDisplay final : public Display {
public:
    explicit EndWatchingDisplay(WindowDisplay& window) : window_(window) {}
    bool realTime() const override { return true; }
    void service(RunEngine& engine) override { window_.service(engine); }
    void sleep(int milliseconds) override { window_.sleep(milliseconds); }
    void present(Machine& machine, bool force) override { window_.present(machine, force); }
    void programChanged(const std::string& name) override { window_.programChanged(name); }
    void runEnded(Machine& machine, const RunEnd& end) override {
        pushTyped(" ");
        window_.runEnded(machine, end);
        SDL_PumpEvents();
        keyLeft = SDL_PeepEvents(nullptr, 8, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN) > 0;
        titleAtEnd = window_.title();
    }
    bool keyLeft = false;  // the key was not needed to close
    std::string titleAtEnd;

private:
    WindowDisplay& window_;
};

class WindowEndTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (!window) return;
        engine.reset();
        std::string error;
        ASSERT_TRUE(machine->dos().mapDrive('C', scratch.path(), error)) << error;
        machine->dos().setCurrentDrive(2);
        watcher = std::make_unique<EndWatchingDisplay>(*window);
        engine = std::make_unique<RunEngine>(*machine, *watcher, RunEngineOptions{});
    }
    RunEnd runShell() {
        pcsys::DosProgram shell = shell::commandShellProgram(
            knownPrograms(),
            [this](const pcsys::DosProgram& p, std::string_view tail) { return machine->dos().exec(p, tail); });
        return engine->run("COMMAND", [&] { return machine->dos().exec(shell, ""); });
    }
    RunEnd runOrvanix() {
        const pcsys::DosProgram* orvanix = nullptr;
        std::vector<pcsys::DosProgram> programs = knownPrograms();
        for (const auto& p : programs)
            if (p.name == "ORVANIX") orvanix = &p;
        if (!orvanix) ADD_FAILURE() << "orvanix is not built in";
        return engine->run(
            "ORVANIX", [&] { return orvanix ? machine->dos().exec(*orvanix, "") : -1; }, "orvanix");
    }
    test::ScratchDirectory scratch{"window-end"};
    std::unique_ptr<EndWatchingDisplay> watcher;
};

// EXIT typed at the prompt closes the window then and there.
TEST_F(WindowEndTest, ExitAtThePromptClosesAtOnce) {
    pushTyped("ver\rexit\r");
    RunEnd end = runShell();
    EXPECT_EQ(end.kind, RunEnd::Kind::Exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(watcher->keyLeft) << watcher->titleAtEnd;
    EXPECT_EQ(watcher->titleAtEnd, "pcbox");
}

// A program's end stays on show, named as the person named it.
TEST_F(WindowEndTest, AnEndedProgramsTitleNamesIt) {
    pushTyped("nope\r");
    RunEnd end = runOrvanix();
    EXPECT_EQ(end.status, 1);
    EXPECT_FALSE(watcher->keyLeft);
    EXPECT_EQ(watcher->titleAtEnd, "pcbox - orvanix ended with status 1 - press a key to close");
}

// Piped answers that finish the program close the window as a key script does.
TEST_F(WindowEndTest, PipedAnswersThatEndTheProgramCloseAtOnce) {
    engine.reset();
    RunEngineOptions o;
    o.textInput = std::make_unique<PipedText>("nope\n");
    engine = std::make_unique<RunEngine>(*machine, *watcher, std::move(o));
    RunEnd end = runOrvanix();
    EXPECT_EQ(end.status, 1);
    EXPECT_TRUE(end.answersGiven);
    EXPECT_FALSE(end.personTyped);
    EXPECT_TRUE(watcher->keyLeft) << watcher->titleAtEnd;
}

// A paste into a full line: the line editor rings at the first character it
// refuses, the rest of the paste goes with a notice, and the keys typed after
// it reach the prompt at once (one ring, not one per character).
TEST_F(WindowEndTest, ALongPasteThatTheProgramRefusesIsCut) {
    if (SDL_SetClipboardText(std::string(1000, 'a').c_str()) != 0) GTEST_SKIP() << "no clipboard";
    char* back = SDL_GetClipboardText();
    const bool kept = back && std::string(back).size() == 1000;
    SDL_free(back);
    if (!kept) GTEST_SKIP() << "the clipboard keeps nothing on this driver";
    pushPasteKey();
    pushTyped("\rver\rexit\r");
    ToneRecorder tones(machine->pit());
    RunEnd end = runShell();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(tones.tones().size(), 1u);
    const std::string screen = cellsAsUtf8(readTextScreen(*machine).cells);
    EXPECT_NE(screen.find("C:\\>" + std::string(76, 'a')), std::string::npos) << screen;
    EXPECT_NE(screen.find("Bad command or file name"), std::string::npos) << screen;
    EXPECT_NE(screen.find("pcbox DOS Version"), std::string::npos) << screen;
}

// A paste the program takes whole is typed whole: many lines into the prompt.
TEST_F(WindowEndTest, APasteTakenWholeIsTypedWhole) {
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "ver\r";
    if (SDL_SetClipboardText((lines + "exit\r").c_str()) != 0) GTEST_SKIP() << "no clipboard";
    char* back = SDL_GetClipboardText();
    const bool kept = back && std::string(back).size() == lines.size() + 5;
    SDL_free(back);
    if (!kept) GTEST_SKIP() << "the clipboard keeps nothing on this driver";
    pushPasteKey();
    ToneRecorder tones(machine->pit());
    RunEnd end = runShell();
    EXPECT_EQ(end.kind, RunEnd::Kind::Exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(tones.tones().size(), 0u);
}

// Closing the window while the program waits is no success: a status of its own.
TEST_F(WindowEndTest, ClosingWhileAProgramRunsIsNoSuccess) {
    pushTyped("no");
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    RunEnd end = runOrvanix();
    EXPECT_EQ(end.kind, RunEnd::Kind::Closed);
    EXPECT_EQ(end.status, RunEnd::kClosedStatus);
}

// The whole launcher: the status and one line on standard error.
TEST(WindowLauncher, ClosedWindowGivesItsStatusAndOneLine) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    test::ScratchDirectory scratch("window-close");
    std::string drive = "C=" + scratch.path().string();
    std::vector<std::string> words = {"pcbox", "--display", "window", "--drive", drive, "orvanix"};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    // The close comes once the window is up: until then SDL takes no events. One is
    // enough; the pushing ends there, well before the run ends and SDL goes.
    std::atomic<bool> done{false};
    std::thread closer([&] {
        SDL_Event e{};
        e.type = SDL_QUIT;
        while (!done && SDL_PushEvent(&e) != 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    ::testing::internal::CaptureStderr();
    int status = runLauncher(int(argv.size()), argv.data());
    std::string err = ::testing::internal::GetCapturedStderr();
    done = true;
    closer.join();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (err.find("no window can be opened") != std::string::npos) GTEST_SKIP() << err;
    EXPECT_EQ(status, RunEnd::kClosedStatus);
    EXPECT_EQ(err, "pcbox: the window was closed while orvanix ran\n");
}

}  // namespace
}  // namespace pcbox
