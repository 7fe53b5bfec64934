// The speaker through timer channel 2, and the BIOS tick count.
#include "common/pcservices.h"
#include "common/pcservices_internal.h"

namespace pcsys {

using namespace detail;

namespace {
constexpr uint16_t kPitControl = 0x43;
constexpr uint16_t kPitChannel2 = 0x42;
constexpr uint16_t kSpeakerPort = 0x61;
constexpr uint32_t kToneClock = 1190000;
constexpr int kLowestFrequency = 37;
}  // namespace

uint32_t PcServices::tickCount() {
    return uint32_t(cpu_.readWord(bda::at(bda::kTicks))) | (uint32_t(cpu_.readWord(bda::at(bda::kTicks + 2))) << 16);
}

void PcServices::tone(int frequency, int ticks) {
    if (ticks <= 0) return;
    // Below 37 Hz the divisor no longer fits 16 bits: nothing sounds, but the
    // time still passes, so a sequence of tones keeps its rhythm.
    bool audible = frequency >= kLowestFrequency;
    if (audible) {
        uint16_t divisor = uint16_t(kToneClock / uint32_t(frequency));
        cpu_.out(kPitControl, 0xB6);
        cpu_.out(kPitChannel2, uint8_t(divisor));
        cpu_.out(kPitChannel2, uint8_t(divisor >> 8));
        cpu_.out(kSpeakerPort, uint8_t(cpu_.in(kSpeakerPort) | 0x03));
    }
    bool wasEnabled = cpu_.interruptsEnabled();
    cpu_.enableInterrupts();
    uint32_t last = tickCount();
    for (int changes = 0; changes < ticks;) {
        cpu_.halt();
        uint32_t now = tickCount();
        if (now != last) {
            ++changes;
            last = now;
        }
    }
    if (!wasEnabled) cpu_.disableInterrupts();
    if (audible) cpu_.out(kSpeakerPort, uint8_t(cpu_.in(kSpeakerPort) & ~0x03));
}

}  // namespace pcsys
