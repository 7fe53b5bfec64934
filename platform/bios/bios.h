// The system BIOS: the default handlers of INT 05h, 08h, 09h, 11h-17h, 19h,
// 1Ah and 1Ch, and the BIOS data area they keep. The video BIOS (INT 10h) is
// the video layer's.
#pragma once

#include <cstdint>
#include <ctime>

namespace pcbox {

class Machine;

class Bios {
public:
    explicit Bios(Machine& machine);
    Bios(const Bios&) = delete;
    Bios& operator=(const Bios&) = delete;

private:
    void installTimer();
    void installKeyboard();
    void installPrinter();
    void installDisk();
    void installSerial();
    void installSystem();

    Machine& machine_;
    // INT 1Ah's clock is the host's; setting it keeps an offset from that.
    std::time_t clockOffset_ = 0;
};

}  // namespace pcbox
