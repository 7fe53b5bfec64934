// The run engine: the one owner of a run's time, keys, dumps and tones, under
// every front end. The machine asks it for time and input (it is the
// machine's FrontEnd); the display a person sees (a terminal, a window, a web
// page, or nothing when headless) only draws frames, hands over host keys and
// events, and plays or shows tones.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/keys/key_script.h"
#include "platform/host/keys/keyboard_state.h"
#include "platform/machine/machine.h"
#include "platform/machine/pit.h"

namespace pcbox {

class RunEngine;

// How a run ended, for the display to leave readable.
struct RunEnd {
    // A window closed while the run went on: broken off by the person, no success.
    static constexpr int kClosedStatus = 125;

    enum class Kind { Exited, ScriptUsedUp, InputEnded, Refused, Closed, Signal, Fault } kind = Kind::Exited;
    int status = 0;
    std::string refusal;  // Refused: the piped character that ended the run, by name and place
    std::string program;  // the program that ran (COMMAND for the prompt)
    std::string named;    // ...as the person named it ("orvanix"); the prompt: empty
    // Whether a key script was given, and whether the person typed anything
    // (a run the script drove alone needs nobody to read its end).
    bool scriptGiven = false;
    bool answersGiven = false;  // answers piped in were typed
    bool personTyped = false;   // on the display's own keys, not through a pipe
};

// A piped answer holds a character that code page 437 lacks: the run ends
// with status 2 before that answer is typed.
struct InputRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where typed text comes from: a person's key (an input method's text), a
// paste, or a pipe's answers.
enum class TextSource { Typed, Pasted, Answers };

// What a front end adds to the engine. Everything is optional but realTime.
class Display {
public:
    virtual ~Display() = default;
    // Host time (a person is watching) or virtual time (headless).
    virtual bool realTime() const = 0;
    // Looks at the host: keys go to engine.queueKey / queueText, a close
    // throws HostClosed.
    virtual void service(RunEngine& /*engine*/) {}
    // Sleeps until the host has something or milliseconds pass.
    virtual void sleep(int milliseconds);
    // The longest sleep between looks at the host; a display whose sleep ends
    // at the host's next event may sleep until the next tick.
    virtual int longestSleepMs() const { return 20; }
    // Whether sleep ends as soon as the host has a key or an event for it; only
    // such a display sleeps longer than longestSleepMs, through an idle PC's
    // long sleep (RunEngine::nextWakeMs).
    virtual bool wakesOnHostEvents() const { return false; }
    // Whether a person types on the display's own keys (a window, the page, a
    // terminal read as one), not only through standard input: piped input that
    // ends then hands over to the person, as a used-up key script does.
    virtual bool personTypes() const { return false; }
    // Shows the screen when it changed (or always, when forced).
    virtual void present(Machine& /*machine*/, bool /*force*/) {}
    // The speaker's frequency now (0: silent), and each tone as it ends.
    virtual void speaker(int /*frequency*/) {}
    virtual void tonePlayed(const Tone& /*tone*/) {}
    virtual void programChanged(const std::string& /*name*/) {}
    // Something the person should know about their keys (a refused character,
    // a paste cut short), shown for a while; bell: with the host's bell.
    virtual void notice(const std::string& /*text*/, bool /*bell*/) {}
    // A printer job ended (the program closed the printer, or ended): what went to LPT1 so far is whole.
    virtual void printerJobEnded() {}
    // The run is over: the display leaves its last screen readable.
    virtual void runEnded(Machine& /*machine*/, const RunEnd& /*end*/) {}
    // A signal from outside that ends the run (SIGTERM, SIGHUP, SIGINT), or 0.
    virtual int stopSignal() const { return 0; }
};

// Keys that come as text: a pipe on standard input. Each byte is what a
// person would type for it (LF or CR is Enter).
class TextInput {
public:
    virtual ~TextInput() = default;
    // Bytes that arrived, without waiting (an empty string: none yet).
    // Sets ended once the input has closed.
    virtual std::string readAvailable(bool& ended) = 0;
    // Waits for bytes or the end; only used in virtual time, when nothing else can happen.
    virtual std::string readBlocking(bool& ended) = 0;
};

// Standard input as text keys (a pipe or a file).
std::unique_ptr<TextInput> standardInputText();

struct RunEngineOptions {
    KeyScript script;
    // Writes a dump by name (01, 02, ... at each {dump}; final at the end); empty: no dumps.
    std::function<void(const std::string&)> dump;
    // One line per tone, FREQUENCY TICKS; none: no log.
    std::FILE* toneLog = nullptr;
    std::unique_ptr<TextInput> textInput;  // none: keys come only from the script and the display
    std::function<void()> beforeKeyWait;   // called as the program waits for a key (or polls for one)
};

class RunEngine final : public FrontEnd, private ToneListener {
public:
    RunEngine(Machine& machine, Display& display, RunEngineOptions options);
    ~RunEngine() override;
    RunEngine(const RunEngine&) = delete;
    RunEngine& operator=(const RunEngine&) = delete;

    // Runs a program (body gives its exit code) to its end, whichever way it
    // ends: InputExhausted, HostClosed and a stop signal become a status, the
    // final dump is written, and the display is told. A MachineFault passes
    // on after the final dump.
    // named: the program as the person named it, for the display's words about its end.
    RunEnd run(const std::string& program, const std::function<int()>& body, const std::string& named = {});

    // FrontEnd
    void waitForInput(Machine& machine) override;
    void halt(Machine& machine) override;
    void safePoint(Machine& machine) override;
    bool wantsSafePoints() const override { return realTime_; }
    void programChanged(const std::string& name) override;
    // Looks at the text input first, so that an end that is there now counts.
    bool inputEnded() override;

    // A key the person pressed: its make/break bytes, typed as one. Keys wait
    // here until the key script is done and the BIOS buffer has room.
    void queueKey(std::vector<uint8_t> scanCodes);
    // Text typed or pasted: each character as its key; characters of code
    // page 437 that no US key types arrive as Alt+keypad entry gives them.
    // Text with a character that code page 437 lacks is refused whole: false,
    // and `refused` (when given) names the first such character and its place.
    // A paste goes in as the program asks for keys; when the program refuses
    // one of its characters (it rings the bell), the rest of it is dropped,
    // and keys typed after it go in at once.
    bool queueText(std::string_view utf8, TextSource source = TextSource::Typed, std::string* refused = nullptr);
    // Answers as a pipe gives them (see TextInput), in pieces: each line the
    // answer to one question, typed once it is whole (or at the input's end).
    // A line's end is typed as Enter only while the program still edits that
    // line (the cursor stands just after its last character as echoed); a
    // program that took a one-key answer and moved on gets no Enter. A line
    // with a character code page 437 lacks is not typed: the run ends there
    // with InputRefused, naming it by line and character.
    void queueAnswers(std::string_view utf8, bool inputEnded = false);
    size_t keysWaiting() const { return personKeys_.size(); }

    // Why the last InputExhausted was thrown: the key script ran out, or the text input ended.
    bool textInputEnded() const { return textEnded_ && personKeys_.empty(); }
    bool scriptGiven() const { return scriptGiven_; }
    bool scriptDone() const { return script_.done(); }
    // Steps of the key script still to come (a {tick N} under way counts as one).
    size_t scriptStepsLeft() const { return scriptDone() ? (ticks_ < scriptResumeTick_ ? 1 : 0) : script_.stepsLeft(); }
    // The person stops the key script: what is left of it is dropped, and their keys go in.
    void stopScript();
    bool personTyped() const { return personTyped_; }
    bool answersGiven() const { return textGaveKeys_; }

    // Ticks per second at the rate the program set in the PIT.
    double tickRate() const;

    // How long the PC may sleep now, for a display that runs its own loop
    // (the web page's) and for the engine's waits: kIdleSleepMs, that is until
    // the host has a key or an event, while the program waits in a key read
    // (the BIOS's, or DOS's console input), nothing is left to type, no tone
    // plays and nothing hooks the timer or DOS's idle call (INT 08h, 1Ch,
    // 28h): maySleep(). Otherwise the milliseconds to the next timer tick, so
    // that the PC wakes no more often than the PIT ticks (18.2 times a second
    // as the BIOS sets it). The engine's own waits sleep that long only on a
    // display that wakesOnHostEvents(); ticks that nobody hooked are skipped
    // while it sleeps.
    int nextWakeMs() const;
    bool maySleep() const;
    static constexpr int kIdleSleepMs = 60000;

private:
    using Clock = std::chrono::steady_clock;

    // A signal from outside ends the run here (HostClosed).
    void stopIfAsked();
    void waitVirtual();
    void waitRealTime();
    // Real time: looks at the host, raises the ticks owed, types a waiting key. Returns the ticks raised.
    int pump(bool& typed);
    int deliverOwedTicks();
    // A script step in a wait (real time): true when a key went in.
    bool scriptStep();
    // The script's next key or {tick N}, each {dump} before it taken on the
    // way; false once the script is done.
    bool nextScriptStep(KeyStep& step);
    bool typePersonKey();
    void readText(bool blocking);
    void readPiece(bool blocking);
    void dumpNext();
    void sleepUntilTick();
    int nextWakeMsUntilTick() const;
    void typeCodes(const std::vector<uint8_t>& codes);
    void toneEnded(const Tone& tone) override;

    Machine& machine_;
    Display& display_;
    bool realTime_ = false;  // the display's, asked once (safePoint runs on every INT)
    KeyScript script_;
    bool scriptGiven_ = false;
    std::function<void(const std::string&)> dump_;
    int dumpNumber_ = 0;
    std::FILE* toneLog_ = nullptr;
    std::unique_ptr<TextInput> text_;
    std::function<void()> beforeKeyWait_;
    bool textEnded_ = false;
    bool lastWasCr_ = false;     // the last byte piped in was CR (an LF after it is the same line end)
    bool refusedInput_ = false;  // a piped line was refused: nothing after it is read
    bool textGaveKeys_ = false;
    std::string partialCharacter_;  // the start of a UTF-8 character that the next read completes
    std::u32string answerLine_;     // the piped line under way, typed once it is whole
    size_t answerLineNumber_ = 1;   // its number, from 1
    size_t answerLineTyped_ = 0;    // characters of it queued already (a line longer than the hold)
    struct PersonKey {
        std::vector<uint8_t> scanCodes;
        bool answer = false;        // from a pipe: typed only when the program waits for it
        bool answerEnd = false;     // a piped line's end (see queueAnswers)
        bool lastOfAnswer = false;  // the last character before such an end
        uint32_t paste = 0;         // the paste it is part of (0: none): typed as answers are
        std::string refusal;        // not a key: the piped line refused here ends the run
    };
    void queueAnswerLine(bool ended);
    // A paste that the program refuses a character of: the rest of it goes.
    void dropRefusedPaste();
    uint32_t pastes_ = 0;         // pastes queued so far (their numbers)
    uint32_t pasteUnderWay_ = 0;  // the paste whose keys are being typed
    bool pasteBellRang_ = false;  // ...and the PC rang since one of its keys went in
    // The next person key, or nothing; drops an answer's end the program no longer wants.
    bool takePersonKey(const KeyboardState& keyboard, std::vector<uint8_t>& codes);

    std::deque<PersonKey> personKeys_;
    bool answerCursorKnown_ = false;
    bool waiting_ = false;       // inside the program's wait for a key
    uint16_t answerCursor_ = 0;  // where the cursor stood before the last character of an answer
    bool inAnswer_ = false;      // characters of a piped answer are being typed
    uint16_t answerStart_ = 0;   // where the cursor stood before its first
    bool personTyped_ = false;

    // Real time.
    Clock::time_point lastClock_{};
    Clock::time_point lastService_{};
    int clockCountdown_ = 1;  // safe points until the clock is read again
    double tickFraction_ = 0;
    uint64_t ticks_ = 0;
    uint64_t idleChanges_ = ~uint64_t(0);  // the screen's change count at the last idle look
    uint64_t scriptResumeTick_ = 0;
    uint64_t lastScriptKeyTick_ = 0;
    bool scriptKeyTyped_ = false;
};

// The dump name of the Nth {dump}: 01, 02, ... (three digits from 100 on).
std::string dumpName(int number);

}  // namespace pcbox
