// The run engine, through a display the tests drive: what every front end
// shares (the clock, key playback, dumps, tones, the end of a run).
#include "platform/host/run_engine.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "common/pcservices.h"
#include "platform/dos/dos.h"
#include "platform/host/headless.h"
#include "tests/support/pc_machine.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/test_program.h"
#include "tests/support/piped_text.h"

namespace pcbox {
namespace {

// A display that a test drives: host time or virtual time, and a hook that
// plays the person at each look at the host.
class TestDisplay final : public Display {
public:
    explicit TestDisplay(bool realTime) : realTime_(realTime) {}
    bool realTime() const override { return realTime_; }
    bool personTypes() const override { return typing; }
    void service(RunEngine& engine) override {
        ++services;
        if (person) person(engine);
        // A slow host: every safe point finds the host due for a look.
        if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void tonePlayed(const Tone& tone) override { tones.push_back(tone); }
    void runEnded(Machine&, const RunEnd& end) override { ended.push_back(end); }

    std::function<void(RunEngine&)> person;
    bool typing = false;  // the person has keys of the display's own
    bool slow = false;
    int services = 0;
    std::vector<Tone> tones;
    std::vector<RunEnd> ended;

private:
    bool realTime_;
};

using test::PipedText;

KeyScript script(std::string_view text) {
    KeyScript steps;
    std::string error;
    EXPECT_TRUE(steps.parse(std::string(text), error)) << error;
    return steps;
}

// Reads lines with a line editor until an empty one; the lines read.
std::vector<std::string> readLines(pcsys::PcServices& pc) {
    std::vector<std::string> lines;
    for (;;) {
        std::string line = pc.readLine(true);
        if (line.empty()) return lines;
        lines.push_back(line);
    }
}

struct EngineTest : ::testing::Test {
    test::PcMachine machine;
    RunEnd run(RunEngine& engine, std::function<int(pcsys::PcServices&)> body) {
        return engine.run("TESTPROG", [&] { return machine.dos().exec(test::testProgram(body), ""); });
    }
};

TEST_F(EngineTest, ScriptFirstThenThePersonInRealTime) {
    TestDisplay display(true);
    std::vector<std::string> dumps;
    RunEngineOptions o;
    o.script = script("ab{dump}c");
    o.dump = [&](const std::string& name) { dumps.push_back(name); };
    RunEngine engine(machine, display, std::move(o));
    // The person types at once; those keys wait until the script is done.
    display.person = [](RunEngine& e) {
        static bool typed = false;
        if (!typed) e.queueText("xy\r");
        typed = true;
    };
    std::string got;
    RunEnd end = run(engine, [&](pcsys::PcServices& pc) {
        for (int k; (k = pc.readKey()) != '\r';) got.push_back(char(k));
        return 7;
    });
    EXPECT_EQ(got, "abcxy");
    EXPECT_EQ(end.kind, RunEnd::Kind::Exited);
    EXPECT_EQ(end.status, 7);
    EXPECT_TRUE(end.personTyped);
    EXPECT_EQ(dumps, (std::vector<std::string>{"01", "final"}));
    EXPECT_EQ(display.ended.size(), 1u);
}

TEST_F(EngineTest, UsedUpScriptEndsOnlyAVirtualTimeRun) {
    TestDisplay headless(false);
    RunEngineOptions o;
    o.script = script("a");
    RunEngine engine(machine, headless, std::move(o));
    RunEnd end = run(engine, [](pcsys::PcServices& pc) {
        for (;;) pc.readKey();
        return 0;
    });
    EXPECT_EQ(end.kind, RunEnd::Kind::ScriptUsedUp);
    EXPECT_EQ(end.status, 124);
}

TEST_F(EngineTest, InRealTimeThePersonTakesOverAfterTheScript) {
    TestDisplay display(true);
    RunEngineOptions o;
    o.script = script("a");
    RunEngine engine(machine, display, std::move(o));
    int looks = 0;
    display.person = [&](RunEngine& e) {
        if (++looks == 50) e.queueText("z");
    };
    std::string got;
    run(engine, [&](pcsys::PcServices& pc) {
        got.push_back(char(pc.readKey()));
        got.push_back(char(pc.readKey()));
        return 0;
    });
    EXPECT_EQ(got, "az");
}

// Piped input that ends in real time ends the run where only the pipe types
// (a terminal that shows a tool's screen), and hands over to the person where
// the display has keys of its own (a window started with input from /dev/null).
TEST_F(EngineTest, EndedPipedInputHandsOverOnlyWhereAPersonTypes) {
    for (bool typing : {false, true}) {
        TestDisplay display(true);
        display.typing = typing;
        RunEngineOptions o;
        o.textInput = std::make_unique<PipedText>("a");
        RunEngine engine(machine, display, std::move(o));
        int looks = 0;
        display.person = [&](RunEngine& e) {
            if (++looks == 50) e.queueText("z");
        };
        std::string got;
        RunEnd end = run(engine, [&](pcsys::PcServices& pc) {
            got.push_back(char(pc.readKey()));
            got.push_back(char(pc.readKey()));
            return 0;
        });
        EXPECT_EQ(end.kind, typing ? RunEnd::Kind::Exited : RunEnd::Kind::InputEnded) << typing;
        EXPECT_EQ(got, typing ? "az" : "a") << typing;
    }
}

// The PC may sleep through a wait for a key only while nothing needs its
// ticks: a script key still to come, a poll for a key (the program goes on by
// itself), a hook of the timer or of DOS's idle call keep it waking at the
// ticks.
TEST_F(EngineTest, AnIdlePcSleepsOnlyWhenNothingWantsItsTicks) {
    TestDisplay display(true);
    RunEngineOptions o;
    o.script = script("a");
    RunEngine engine(machine, display, std::move(o));
    const pcsys::FarPtr userTick = machine.vector(0x1C), dosIdle = machine.vector(0x28);
    const pcsys::FarPtr hook = machine.hookRomVector(0x1C, [](pcsys::Regs&) {});
    machine.setVector(0x1C, userTick);
    std::vector<std::string> seen;
    display.person = [&](RunEngine& e) {
        const bool sleeps = e.maySleep();
        const int wake = e.nextWakeMs();
        const bool wakeRight = sleeps ? wake == RunEngine::kIdleSleepMs : wake >= 1 && wake <= 56;
        seen.push_back(std::string(sleeps ? "sleeps" : "ticks") + (wakeRight ? "" : " (wrong wake)"));
    };
    // From the first look that may sleep on, one change at each look.
    int step = 0;
    display.person = [&, look = display.person](RunEngine& e) {
        look(e);
        if (seen.back() == "sleeps" && step == 0) {
            machine.setVector(0x1C, hook);  // the timer taken
            step = 1;
        } else if (step == 1) {
            machine.setVector(0x1C, userTick);
            machine.setVector(0x28, hook);  // DOS's idle call taken
            step = 2;
        } else if (step == 2) {
            machine.setVector(0x28, dosIdle);
            step = 3;
        } else if (step == 3) {
            e.queueText("b");
            step = 4;
        }
    };
    std::string got;
    run(engine, [&](pcsys::PcServices& pc) {
        got.push_back(char(pc.readKey()));        // the script's key
        while (seen.size() < 2) pc.keyWaiting();  // polls, not a wait for a key
        got.push_back(char(pc.readKey()));
        return 0;
    });
    EXPECT_EQ(got, "ab");
    // Before the read that finds nothing to type, it ticks; then it sleeps
    // until a hook of 1Ch, then of 28h, is there, and again once both are gone.
    std::vector<std::string> fromRead(std::find(seen.begin(), seen.end(), "sleeps"), seen.end());
    EXPECT_EQ(fromRead, (std::vector<std::string>{"sleeps", "ticks", "ticks", "sleeps"}));
    EXPECT_EQ(
        std::find_if(seen.begin(), seen.end(), [](const std::string& s) { return s != "ticks" && s != "sleeps"; }),
        seen.end());
}

// Pasted text far beyond the BIOS buffer's 15 keys arrives whole, line by line.
TEST_F(EngineTest, APasteLargerThanTheBiosBufferLosesNothing) {
    std::string paste;
    std::vector<std::string> expected;
    for (int i = 0; paste.size() < 10000; ++i) {
        std::string line = "line " + std::to_string(i) + std::string(size_t(40 + i % 80), char('a' + i % 26));
        expected.push_back(line);
        paste += line + "\n";
    }
    paste += "\n";
    for (bool realTime : {true, false}) {
        SCOPED_TRACE(realTime ? "host time" : "virtual time");
        test::PcMachine m;
        TestDisplay display(realTime);
        RunEngineOptions o;
        if (!realTime) o.textInput = std::make_unique<PipedText>(paste);
        RunEngine engine(m, display, std::move(o));
        if (realTime) engine.queueText(paste);
        std::vector<std::string> lines;
        engine.run("TESTPROG", [&] {
            return m.dos().exec(test::testProgram([&](pcsys::PcServices& pc) {
                                    lines = readLines(pc);
                                    return 0;
                                }),
                                "");
        });
        EXPECT_EQ(lines, expected);
    }
}

// Piped lines answer one question each: a one-key answer gets no Enter after
// it, a line being edited does, in host time and in virtual time alike.
TEST_F(EngineTest, PipedLinesAnswerOneKeyAndLineQuestions) {
    for (bool realTime : {true, false}) {
        SCOPED_TRACE(realTime ? "host time" : "virtual time");
        test::PcMachine m;
        TestDisplay display(realTime);
        display.slow = realTime;
        RunEngineOptions o;
        o.textInput = std::make_unique<PipedText>("N\nAB\n\nY\n");
        RunEngine engine(m, display, std::move(o));
        int first = 0, last = 0;
        std::string line, empty = "x";
        engine.run("TESTPROG", [&] {
            return m.dos().exec(test::testProgram([&](pcsys::PcServices& pc) {
                                    pc.consoleWrite("Convert? ");
                                    first = pc.readKey();
                                    pc.consoleWrite(std::string(1, char(first)) + "\r\nName: ");
                                    line = pc.readLine(true);
                                    pc.consoleWrite("\r\nOther: ");
                                    empty = pc.readLine(true);
                                    pc.consoleWrite("\r\nSure? ");
                                    last = pc.readKey();
                                    return 0;
                                }),
                                "");
        });
        EXPECT_EQ(first, 'N');
        EXPECT_EQ(line, "AB");
        EXPECT_EQ(empty, "");
        EXPECT_EQ(last, 'Y');
    }
}

struct RefusedLineCase {
    const char* name;
    std::string input;
    std::vector<std::string> typed;  // the lines the program got before
    const char* refusal;
};

class RefusedLineTest : public EngineTest, public ::testing::WithParamInterface<RefusedLineCase> {};

// A piped line with a character code page 437 lacks is not typed, not even
// its start; the lines before it are; the run ends naming its place.
TEST_P(RefusedLineTest, EndsTheRunBeforeTheLine) {
    TestDisplay display(false);
    RunEngineOptions o;
    o.textInput = std::make_unique<PipedText>(GetParam().input);
    RunEngine engine(machine, display, std::move(o));
    std::vector<std::string> lines;
    RunEnd end = run(engine, [&](pcsys::PcServices& pc) {
        for (;;) lines.push_back(pc.readLine(true));
        return 0;
    });
    EXPECT_EQ(end.kind, RunEnd::Kind::Refused);
    EXPECT_EQ(end.status, 2);
    EXPECT_EQ(end.refusal, GetParam().refusal);
    EXPECT_EQ(lines, GetParam().typed);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLineTest,
    ::testing::Values(RefusedLineCase{"FirstCharacter",
                                      "\u20acuro\n",
                                      {},
                                      "line 1, character 1: '\u20ac' (U+20AC) is not in code page 437"},
                      RefusedLineCase{"ThirdLineAfterCrLf",
                                      "AB\r\nCD\r\nEF\u2603\r\n",
                                      {"AB", "CD"},
                                      "line 3, character 3: '\u2603' (U+2603) is not in code page 437"},
                      RefusedLineCase{"LastLineWithoutItsEnd",
                                      "A\nxy\u0100",
                                      {"A"},
                                      "line 2, character 3: '\u0100' (U+0100) is not in code page 437"},
                      RefusedLineCase{"Latin1ByteThatIsNoUtf8",
                                      "A\n\xc0\n",
                                      {"A"},
                                      "line 2, character 1: '\u00c0' (U+00C0) is not in code page 437"}),
    [](const ::testing::TestParamInfo<RefusedLineCase>& info) { return std::string(info.param.name); });

TEST_F(EngineTest, CharactersBeyondAUsKeyboardComeByAltAndTheKeypad) {
    TestDisplay display(true);
    RunEngine engine(machine, display, {});
    engine.queueText("\u00e9\u00a3\u00bd\u2593A");
    std::vector<pcsys::KeyPress> keys;
    run(engine, [&](pcsys::PcServices& pc) {
        for (int i = 0; i < 5; ++i) keys.push_back(pc.readKeyFull());
        return 0;
    });
    ASSERT_EQ(keys.size(), 5u);
    const uint8_t expected[] = {0x82, 0x9C, 0xAB, 0xB2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(keys[size_t(i)].character, expected[i]) << i;
        EXPECT_EQ(keys[size_t(i)].scanCode, 0) << i;
    }
    EXPECT_EQ(keys[4].character, 'A');
    EXPECT_EQ(keys[4].scanCode, 0x1E);
}

TEST_F(EngineTest, EndedTextInputEndsTheRunAndAnswersFailAtTheCriticalPrompt) {
    TestDisplay headless(false);
    RunEngineOptions o;
    o.textInput = std::make_unique<PipedText>("PIC\n");
    RunEngine engine(machine, headless, std::move(o));
    std::string line;
    int created = 0;
    test::ScratchDirectory drive("engine");
    machine.dos().mapDrive('C', drive.path(), line);
    machine.dos().drive('C')->setWriteProtected(true);
    RunEnd end = run(engine, [&](pcsys::PcServices& pc) {
        line = pc.readLine(true);
        // Nobody can answer "Abort, Retry, Fail?" now: the create fails instead of waiting.
        created = pc.create("C:\\OUT.IMG").error;
        pc.readKey();
        return 0;
    });
    EXPECT_EQ(line, "PIC");
    EXPECT_NE(created, 0);
    EXPECT_EQ(end.kind, RunEnd::Kind::InputEnded);
    EXPECT_EQ(end.status, 124);
}

// A resident's pop-up waits for a key inside a timer tick: the nested wait still gets keys and time.
TEST_F(EngineTest, WaitInsideATickStillGetsKeys) {
    TestDisplay display(true);
    RunEngine engine(machine, display, {});
    int looks = 0;
    display.person = [&](RunEngine& e) {
        if (++looks == 20) e.queueText("x");
    };
    pcsys::PcServices pc(machine);
    FarPtr previous = machine.vector(0x08);
    bool inside = false, sawKey = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    machine.hookRomVector(0x08, [&](Regs& r) {
        machine.callAsInterrupt(previous, r);
        if (inside || sawKey) return;
        inside = true;
        machine.enableInterrupts();
        while (!sawKey && std::chrono::steady_clock::now() < deadline) {
            if (pc.keyWaiting()) sawKey = true;
            else machine.waitForInput();
        }
        inside = false;
    });
    while (!sawKey && std::chrono::steady_clock::now() < deadline) machine.waitForInput();
    EXPECT_TRUE(sawKey);
    EXPECT_EQ(pc.readKey(), 'x');
}

// The host clock gives ticks at the rate the program set in the PIT.
TEST_F(EngineTest, HostClockFollowsThePit) {
    TestDisplay display(true);
    RunEngine engine(machine, display, {});
    pcsys::PcServices pc(machine);
    for (int divisor : {65536, 16384}) {
        SCOPED_TRACE(divisor);
        machine.out(0x43, 0x36);
        machine.out(0x40, uint8_t(divisor & 0xFF));
        machine.out(0x40, uint8_t((divisor >> 8) & 0xFF));
        uint32_t start = pc.tickCount();
        auto begin = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < begin + std::chrono::milliseconds(500)) machine.halt();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        double expected = seconds * double(Pit::kInputClock) / divisor;
        double ticks = double(pc.tickCount() - start);
        // Loose bounds: a loaded host may stall a little; the rate must still follow the PIT.
        EXPECT_GT(ticks, expected * 0.7 - 3);
        EXPECT_LT(ticks, expected * 1.3 + 3);
    }
}

TEST_F(EngineTest, TonesGoToTheDisplayAndTheLog) {
    TestDisplay headless(false);
    std::FILE* log = std::tmpfile();
    RunEngineOptions o;
    o.toneLog = log;
    RunEngine engine(machine, headless, std::move(o));
    run(engine, [](pcsys::PcServices& pc) {
        pc.tone(2500, 2);
        return 0;
    });
    ASSERT_EQ(headless.tones.size(), 1u);
    EXPECT_EQ(headless.tones[0].frequency, 2500);
    std::rewind(log);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
    EXPECT_STREQ(line, "2500 2\n");
    std::fclose(log);
}

TEST(CharacterKey, TypesEveryCodePageCharacterOrRefuses) {
    std::vector<uint8_t> codes;
    EXPECT_TRUE(characterKey(U'{', codes));
    EXPECT_TRUE(characterKey(0, codes));
    EXPECT_TRUE(characterKey(U'\u263A', codes));   // ☺, code 1
    EXPECT_FALSE(characterKey(U'\u4E2D', codes));  // no code page 437 character
}

}  // namespace
}  // namespace pcbox
