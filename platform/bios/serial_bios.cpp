// INT 14h: the machine has no serial port, so every call times out.
#include "platform/bios/bios.h"
#include "platform/machine/machine.h"

namespace pcbox {

void Bios::installSerial() {
    machine_.hookRomVector(0x14, [](Regs& regs) {
        switch (regs.ah()) {
            case 0x00:  // initialise: line status time-out, no modem status
            case 0x03:  // status
                regs.setAh(0x80);
                regs.setAl(0x00);
                return;
            case 0x01:  // send: time-out, AL kept
                regs.setAh(0x80);
                return;
            case 0x02:  // receive: time-out, nothing received
                regs.setAh(0x80);
                regs.setAl(0x00);
                return;
            default:
                regs.setAh(0x80);
                return;
        }
    });
}

}  // namespace pcbox
