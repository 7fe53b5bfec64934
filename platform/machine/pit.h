// The 8253 timer (ports 40h-43h) and the system control port 61h, which
// gates channel 2 to the speaker. Each tone is told to the listeners as it
// ends and kept nowhere: a run's memory does not grow with its tones.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pcbox {

class Machine;

struct Tone {
    int frequency = 0;  // Hz
    int ticks = 0;      // changes of the BIOS tick count while it sounded
};

// Hears each tone as it ends (the run engine, a recorder).
class ToneListener {
public:
    virtual ~ToneListener() = default;
    virtual void toneEnded(const Tone& tone) = 0;
};

class Pit {
public:
    static constexpr int kInputClock = 1190000;  // Hz, as the programs compute divisors

    explicit Pit(Machine& machine);

    // Hz while the speaker sounds, else 0.
    int speakerFrequency() const;
    // Listeners are told in the order they were added; each is removed before it goes.
    void addToneListener(ToneListener* listener) { listeners_.push_back(listener); }
    void removeToneListener(ToneListener* listener);

    // The BIOS calls this whenever it changes the tick count at 0040:006C.
    void tickCountChanged();
    // Channel 0's divisor (65536 for 0): the tick rate is kInputClock / that.
    int timerDivisor() const;

private:
    struct Channel {
        uint16_t reload = 0;
        bool loaded = false;  // a full count has been written since the last control word
        uint8_t access = 3;   // 1 low byte, 2 high byte, 3 low then high
        uint8_t mode = 3;
        bool writeHigh = false;  // next write of an access-3 count is the high byte
        uint8_t pendingLow = 0;
        bool readHigh = false;
        bool latched = false;
        uint16_t latch = 0;
    };

    uint8_t readCounter(int n);
    void writeCounter(int n, uint8_t value);
    void writeControl(uint8_t value);
    void writeSystemPort(uint8_t value);
    bool sounding() const;
    void update();  // starts or ends the tone after a change
    static int frequencyOf(uint16_t reload);

    Machine& machine_;
    std::array<Channel, 3> channels_{};
    uint8_t port61_ = 0;
    uint8_t toggles_ = 0;  // bits 4 and 5 of port 61h change on every read, so delay loops end
    bool toneOn_ = false;
    int toneFrequency_ = 0;
    int toneTicks_ = 0;
    std::vector<ToneListener*> listeners_;
};

// Keeps every tone it hears, for whoever wants the list (the tests): only
// while it is there, so that a run without one keeps nothing.
class ToneRecorder final : public ToneListener {
public:
    explicit ToneRecorder(Pit& pit) : pit_(pit) { pit_.addToneListener(this); }
    ~ToneRecorder() override { pit_.removeToneListener(this); }
    ToneRecorder(const ToneRecorder&) = delete;
    ToneRecorder& operator=(const ToneRecorder&) = delete;

    void toneEnded(const Tone& tone) override { tones_.push_back(tone); }
    const std::vector<Tone>& tones() const { return tones_; }

private:
    Pit& pit_;
    std::vector<Tone> tones_;
};

}  // namespace pcbox
