#include "platform/host/run_engine.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "platform/host/keys/keyboard_state.h"
#include "platform/machine/keyboard_controller.h"
#include "platform/machine/printer_port.h"
#include "platform/text/cp437.h"
#include "platform/video/video.h"

namespace pcbox {

namespace {

// After a host stall (a suspended process) the clock jumps rather than racing through the backlog.
constexpr int kMostTicksAtOnce = 18;
// Safe points look at the host this often.
constexpr auto kServiceEvery = std::chrono::milliseconds(4);
constexpr int kSafePointsPerClockRead = 16;
// Longer than any display's frame interval (the terminal's 33 ms, the window's 16 ms).
constexpr int kSettleMs = 60;
// Piped text is read in pieces this large, and only while fewer keys than
// kKeysAhead wait: the input is taken as the program takes keys.
constexpr size_t kTextChunk = 4096;
constexpr size_t kKeysAhead = 256;

}  // namespace

std::string dumpName(int number) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
}

void Display::sleep(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1, milliseconds)));
}

// ---- Standard input as text.

namespace {

class StandardInputText final : public TextInput {
public:
    std::string readAvailable(bool& ended) override { return read(0, ended); }
    std::string readBlocking(bool& ended) override { return read(-1, ended); }

private:
    // One read of what is there: the engine asks again as the program takes
    // keys, so endless input (yes, /dev/zero) is never held beyond this.
    std::string read(int timeoutMs, bool& ended) {
        for (;;) {
            pollfd p{0, POLLIN, 0};
            int ready = poll(&p, 1, timeoutMs);
            // A signal comes back empty-handed, so that the engine sees whether it ends the run.
            if (ready <= 0) return {};
            char buffer[kTextChunk];
            ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                ended = true;
                return {};
            }
            return std::string(buffer, size_t(n));
        }
    }
};

}  // namespace

std::unique_ptr<TextInput> standardInputText() { return std::make_unique<StandardInputText>(); }

// ---- The engine.

RunEngine::RunEngine(Machine& machine, Display& display, RunEngineOptions options)
    : machine_(machine),
      display_(display),
      realTime_(display.realTime()),
      script_(std::move(options.script)),
      dump_(std::move(options.dump)),
      toneLog_(options.toneLog),
      text_(std::move(options.textInput)),
      beforeKeyWait_(std::move(options.beforeKeyWait)) {
    scriptGiven_ = !script_.empty();
    lastClock_ = lastService_ = Clock::now();
    machine_.pit().addToneListener(this);
    machine_.setFrontEnd(this);
}

RunEngine::~RunEngine() {
    machine_.pit().removeToneListener(this);
    machine_.setFrontEnd(nullptr);
}

void RunEngine::toneEnded(const Tone& tone) {
    // Written as it sounds, nothing kept: a run of endless bells stays small.
    display_.tonePlayed(tone);
    if (!toneLog_) return;
    std::fprintf(toneLog_, "%d %d\n", tone.frequency, tone.ticks);
    std::fflush(toneLog_);
}

RunEnd RunEngine::run(const std::string& program, const std::function<int()>& body, const std::string& named) {
    RunEnd end;
    end.program = program;
    end.named = named;
    end.scriptGiven = scriptGiven_;
    display_.programChanged(program);
    auto finish = [&] {
        end.answersGiven = textGaveKeys_;
        end.personTyped = personTyped_;
    };
    try {
        end.status = body();
    } catch (const InputExhausted&) {
        // Input that ended without giving a key did not drive the run: the script did.
        end.kind = textInputEnded() && textGaveKeys_ ? RunEnd::Kind::InputEnded : RunEnd::Kind::ScriptUsedUp;
        end.status = 124;
    } catch (const InputRefused& refused) {
        end.kind = RunEnd::Kind::Refused;
        end.status = 2;
        end.refusal = refused.what();
    } catch (const HostClosed&) {
        Machine::stopAtNextInterrupt = 0;
        int sig = display_.stopSignal();
        end.kind = sig ? RunEnd::Kind::Signal : RunEnd::Kind::Closed;
        // A signal ends the run as it would end a shell command; a closed window has a status of its own.
        end.status = sig ? 128 + sig : RunEnd::kClosedStatus;
    } catch (const MachineFault&) {
        if (dump_) dump_("final");
        end.kind = RunEnd::Kind::Fault;
        finish();
        display_.runEnded(machine_, end);
        throw;
    }
    if (dump_) dump_("final");
    finish();
    display_.runEnded(machine_, end);
    return end;
}

void RunEngine::programChanged(const std::string& name) { display_.programChanged(name); }

bool RunEngine::inputEnded() {
    if (!script_.done()) return false;
    // Virtual time may wait for the text here: nothing else can happen meanwhile.
    if (personKeys_.empty()) readText(!realTime_);
    if (!personKeys_.empty()) return false;
    // Headless, only the script and the text input type; in real time the
    // input's end ends the run only where no person types.
    if (realTime_) return text_ && textEnded_ && !display_.personTypes();
    return !text_ || textEnded_;
}

double RunEngine::tickRate() const {
    int divisor = machine_.pit().timerDivisor();
    return double(Pit::kInputClock) / double(divisor > 0 ? divisor : 65536);
}

void RunEngine::queueKey(std::vector<uint8_t> scanCodes) {
    if (scanCodes.empty()) return;
    PersonKey key;
    key.scanCodes = std::move(scanCodes);
    personKeys_.push_back(std::move(key));
}

bool RunEngine::queueText(std::string_view utf8, TextSource source, std::string* refused) {
    if (source == TextSource::Answers) {
        queueAnswers(utf8);
        return true;
    }
    std::vector<PersonKey> keys;
    size_t position = 0;
    bool afterCr = false;
    for (size_t i = 0; i < utf8.size();) {
        // CR LF is one Enter.
        const bool cr = utf8[i] == '\r';
        if (std::exchange(afterCr, cr) && utf8[i] == '\n') {
            ++i;
            continue;
        }
        char32_t c;
        // Bytes that are no UTF-8 stand for themselves (Latin-1), as an 8-bit file would mean them.
        if (size_t at = i; !decodeUtf8(utf8, i, c)) c = static_cast<unsigned char>(utf8[at]);
        ++position;
        PersonKey key;
        if (!characterKey(c, key.scanCodes)) {
            if (refused) {
                const bool alone = i >= utf8.size() && position == 1;
                *refused = (alone ? "" : "character " + std::to_string(position) + ", ") + describeCharacter(c) +
                           (alone ? "" : ",") + " is not in code page 437";
            }
            return false;
        }
        keys.push_back(std::move(key));
    }
    const uint32_t paste = source == TextSource::Pasted && !keys.empty() ? ++pastes_ : 0;
    for (PersonKey& key : keys) {
        key.paste = paste;
        personKeys_.push_back(std::move(key));
    }
    return true;
}

void RunEngine::queueAnswers(std::string_view utf8, bool inputEnded) {
    // A line longer than this goes in as it comes, so that input without line ends is never held whole.
    constexpr size_t kLongestHeldLine = 4096;
    for (size_t i = 0; i < utf8.size();) {
        // CR LF is one line end, also when the two come in separate pieces.
        const bool afterCr = std::exchange(lastWasCr_, utf8[i] == '\r');
        if (afterCr && utf8[i] == '\n') {
            ++i;
            continue;
        }
        char32_t c;
        if (size_t at = i; !decodeUtf8(utf8, i, c)) c = static_cast<unsigned char>(utf8[at]);
        if (c == U'\n' || c == U'\r') {
            queueAnswerLine(true);
            continue;
        }
        answerLine_.push_back(c);
        if (answerLine_.size() >= kLongestHeldLine) queueAnswerLine(false);
    }
    // A last answer without a line end is entered as the input ends, as a filter takes it.
    if (inputEnded && (!answerLine_.empty() || answerLineTyped_ > 0)) queueAnswerLine(true);
}

void RunEngine::queueAnswerLine(bool ended) {
    if (refusedInput_) return;
    std::vector<PersonKey> keys;
    for (size_t k = 0; k < answerLine_.size(); ++k) {
        PersonKey key;
        key.answer = true;
        if (!characterKey(answerLine_[k], key.scanCodes)) {
            // The line is not typed at all: the run ends when the program asks for it.
            key.refusal = "line " + std::to_string(answerLineNumber_) + ", character " +
                          std::to_string(answerLineTyped_ + k + 1) + ": " + describeCharacter(answerLine_[k]) +
                          " is not in code page 437";
            key.scanCodes.clear();
            personKeys_.push_back(std::move(key));
            refusedInput_ = true;
            answerLine_.clear();
            return;
        }
        keys.push_back(std::move(key));
    }
    answerLineTyped_ += answerLine_.size();
    answerLine_.clear();
    if (!keys.empty()) textGaveKeys_ = true;
    for (PersonKey& key : keys) personKeys_.push_back(std::move(key));
    if (!ended) return;
    PersonKey end;
    end.answer = end.answerEnd = true;
    characterKey(U'\n', end.scanCodes);
    if (!personKeys_.empty() && personKeys_.back().answer && !personKeys_.back().answerEnd)
        personKeys_.back().lastOfAnswer = true;
    textGaveKeys_ = true;
    personKeys_.push_back(std::move(end));
    ++answerLineNumber_;
    answerLineTyped_ = 0;
}

void RunEngine::dropRefusedPaste() {
    const uint32_t paste = pasteUnderWay_;
    const size_t dropped = std::erase_if(personKeys_, [paste](const PersonKey& key) { return key.paste == paste; });
    pasteUnderWay_ = 0;
    pasteBellRang_ = false;
    if (dropped > 0)
        display_.notice("paste cut where the program refused it: " + std::to_string(dropped) +
                            (dropped == 1 ? " character" : " characters") + " dropped",
                        false);
}

bool RunEngine::takePersonKey(const KeyboardState& keyboard, std::vector<uint8_t>& codes) {
    while (!personKeys_.empty()) {
        PersonKey& front = personKeys_.front();
        // The program rang at the paste's last key: it takes no more of it.
        if (front.paste != 0 && front.paste == pasteUnderWay_ && pasteBellRang_) {
            dropRefusedPaste();
            continue;
        }
        if (front.answer || front.paste != 0) {
            // Piped answers (and pastes) go in as the program asks for them,
            // one key when it waits with nothing left to read, as a person
            // answering would: a program that drops keys typed ahead loses
            // none, an answer's end is judged after the program has echoed its
            // last key (or moved on), and a paste's key the program refuses is
            // known before the next goes in.
            if (!waiting_ || !keyboard.bufferEmpty() || !keyboard.controllerIdle()) return false;
            if (!front.refusal.empty()) throw InputRefused(front.refusal);
        }
        PersonKey key = std::move(front);
        personKeys_.pop_front();
        if (key.answerEnd && answerCursorKnown_) {
            answerCursorKnown_ = false;
            if (!keyboard.stillEditing(answerCursor_, answerStart_)) continue;
        }
        if (key.answer && !key.answerEnd && !inAnswer_) answerStart_ = keyboard.cursor();
        inAnswer_ = key.answer && !key.answerEnd;
        answerCursorKnown_ = key.lastOfAnswer;
        if (key.lastOfAnswer) answerCursor_ = keyboard.cursor();
        if (key.paste != 0) {
            pasteUnderWay_ = key.paste;
            pasteBellRang_ = false;
        }
        if (!key.answer) personTyped_ = true;
        codes = std::move(key.scanCodes);
        return true;
    }
    return false;
}

void RunEngine::readText(bool blocking) {
    // Blocking: until a key is there or the input ends (a piece may hold no whole key).
    do {
        stopIfAsked();
        readPiece(blocking);
    } while (blocking && personKeys_.empty() && text_ && !textEnded_ && !refusedInput_);
}

void RunEngine::readPiece(bool blocking) {
    if (!text_ || textEnded_ || refusedInput_ || personKeys_.size() >= kKeysAhead) return;
    bool ended = false;
    std::string bytes = blocking ? text_->readBlocking(ended) : text_->readAvailable(ended);
    // A UTF-8 character cut by the end of a piece waits for the rest.
    bytes.insert(0, std::exchange(partialCharacter_, ""));
    if (!ended) {
        size_t cut = utf8WholeLength(bytes);
        partialCharacter_ = bytes.substr(cut);
        bytes.resize(cut);
    }
    if (ended) textEnded_ = true;
    queueAnswers(bytes, ended);
}

void RunEngine::typeCodes(const std::vector<uint8_t>& codes) {
    for (uint8_t code : codes) machine_.keyboard().enqueue(code);
    machine_.deliverPendingInterrupts();
}

bool RunEngine::typePersonKey() {
    // The script is typed first; then the person's keys, one at a time, as
    // the controller and the BIOS buffer take them, so that none is lost.
    if (!script_.done() || personKeys_.empty()) return false;
    KeyboardState keyboard(machine_);
    if (!keyboard.controllerIdle() || !keyboard.bufferHasRoomForKey()) return false;
    std::vector<uint8_t> codes;
    if (!takePersonKey(keyboard, codes)) return false;
    typeCodes(codes);
    return true;
}

void RunEngine::dumpNext() {
    // The screen now shows what the keys before the {dump} did.
    if (dump_) dump_(dumpName(++dumpNumber_));
}

bool RunEngine::nextScriptStep(KeyStep& step) {
    while (script_.next(step)) {
        if (step.kind != KeyStep::Kind::Dump) return true;
        dumpNext();
    }
    return false;
}

// ---- Virtual time: ticks pass only when the program waits or the script says so.

void RunEngine::stopIfAsked() {
    if (!display_.stopSignal()) return;
    machine_.printer().cutShort();
    throw HostClosed();
}

void RunEngine::waitVirtual() {
    stopIfAsked();
    // A step of its own: a tick's handler may come back here (a resident's pop-up).
    if (KeyStep step; nextScriptStep(step)) {
        if (step.kind == KeyStep::Kind::Ticks) {
            for (int i = 0; i < step.ticks; ++i) machine_.tick();
        } else {
            machine_.tick();
            typeCodes(step.scanCodes);
        }
        return;
    }
    // Then the text input, one key per tick as a person types.
    std::vector<uint8_t> codes;
    for (;;) {
        if (personKeys_.empty()) readText(true);
        if (personKeys_.empty()) throw InputExhausted();
        if (takePersonKey(KeyboardState(machine_), codes)) break;
    }
    machine_.tick();
    typeCodes(codes);
}

// ---- Host time.

int RunEngine::deliverOwedTicks() {
    Clock::time_point now = Clock::now();
    tickFraction_ += std::chrono::duration<double>(now - lastClock_).count() * tickRate();
    lastClock_ = now;
    int owed = int(tickFraction_);
    tickFraction_ -= owed;
    owed = std::min(owed, kMostTicksAtOnce);
    // The count advances before each tick: a tick's handler may come back
    // here through a safe point or a wait (a resident's pop-up).
    for (int i = 0; i < owed; ++i) {
        ++ticks_;
        machine_.tick();
    }
    return owed;
}

int RunEngine::pump(bool& typed) {
    lastService_ = Clock::now();
    try {
        display_.service(*this);
    } catch (const HostClosed&) {
        // Before the program's files close on the way out: the job in
        // progress is cut, not ended as a whole one.
        machine_.printer().cutShort();
        throw;
    }
    readText(false);
    const int frequency = machine_.pit().speakerFrequency();
    // A bell while a paste is typed: the program refused its last key.
    if (pasteUnderWay_ != 0 && frequency > 0) pasteBellRang_ = true;
    display_.speaker(frequency);
    int ticks = deliverOwedTicks();
    typed = typePersonKey();
    display_.present(machine_, false);
    return ticks;
}

bool RunEngine::scriptStep() {
    // Script keys go in one per tick, while the program waits.
    if (ticks_ < scriptResumeTick_ || (scriptKeyTyped_ && ticks_ <= lastScriptKeyTick_)) return false;
    KeyStep step;
    if (!nextScriptStep(step)) return false;
    if (step.kind == KeyStep::Kind::Ticks) {
        scriptResumeTick_ = ticks_ + uint64_t(std::max(0, step.ticks));
        return false;
    }
    typeCodes(step.scanCodes);
    lastScriptKeyTick_ = ticks_;
    scriptKeyTyped_ = true;
    return true;
}

bool RunEngine::maySleep() const {
    return realTime_ && waiting_ && machine_.waitingForKeyPress() && scriptDone() && personKeys_.empty() &&
           (!text_ || textEnded_) && machine_.keyboard().idle() && machine_.pit().speakerFrequency() == 0 &&
           !machine_.idleHooked();
}

int RunEngine::nextWakeMs() const { return maySleep() ? kIdleSleepMs : nextWakeMsUntilTick(); }

int RunEngine::nextWakeMsUntilTick() const {
    double untilTick = (1.0 - tickFraction_) / tickRate() * 1000.0;
    return std::clamp(int(untilTick) + 1, 1, std::max(1, display_.longestSleepMs()));
}

void RunEngine::sleepUntilTick() {
    bool idle = maySleep() && display_.wakesOnHostEvents();
    if (idle) {
        // The screen changed since the last idle look: first a wait long
        // enough for the display's next frame to show it, then the long sleep.
        const uint64_t changes = machine_.video().changeCount();
        if (changes != idleChanges_) {
            idleChanges_ = changes;
            display_.sleep(std::max(nextWakeMsUntilTick(), kSettleMs));
            return;
        }
    }
    display_.sleep(idle ? kIdleSleepMs : nextWakeMsUntilTick());
    // Ticks that nobody hooked pass while the PC slept: the clock jumps over
    // them on waking, as after a host stall, instead of delivering a burst.
    if (idle) {
        lastClock_ = Clock::now();
        tickFraction_ = 0;
    }
}

void RunEngine::stopScript() {
    script_.stop();
    scriptResumeTick_ = ticks_;
}

void RunEngine::waitRealTime() {
    // Returns once a key went in or a tick passed: a poll that finds no key is a wait too.
    for (;;) {
        bool typed = false;
        int ticks = pump(typed);
        if (scriptStep()) typed = true;
        if (typed || ticks > 0) return;
        if (inputEnded()) throw InputExhausted();
        sleepUntilTick();
    }
}

void RunEngine::waitForInput(Machine&) {
    // The program asks for a key: what it does with a piped answer's end is decided here.
    struct Waiting {
        bool& flag;
        bool before;
        explicit Waiting(bool& f) : flag(f), before(f) { flag = true; }
        ~Waiting() { flag = before; }
    } waiting(waiting_);
    if (beforeKeyWait_) beforeKeyWait_();
    if (realTime_) waitRealTime();
    else waitVirtual();
}

void RunEngine::halt(Machine&) {
    if (!realTime_) {
        stopIfAsked();
        machine_.tick();
        return;
    }
    for (;;) {
        bool typed = false;
        int ticks = pump(typed);
        if (typed || ticks > 0) return;
        sleepUntilTick();
    }
}

void RunEngine::safePoint(Machine&) {
    // Virtual time comes here only when a signal asked the run to end.
    if (!realTime_) return stopIfAsked();
    // Reading the host clock costs tens of nanoseconds, as much as the INT
    // itself: it is read every few safe points, which come microseconds apart.
    if (--clockCountdown_ > 0) return;
    clockCountdown_ = kSafePointsPerClockRead;
    if (Clock::now() - lastService_ < kServiceEvery) return;
    bool typed = false;
    pump(typed);
}

}  // namespace pcbox
