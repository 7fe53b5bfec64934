// INT 14h: the machine has no serial port, so every call times out.
#include "platform/bios/bios_part.h"
#include "platform/machine/machine.h"

namespace pcbox {

namespace {

class SerialBios : public BiosPart {
public:
    explicit SerialBios(Machine& m) : BiosPart(m) {
        serve(0x14, "serial BIOS", [this](Regs& regs) { int14(regs); });
    }

private:
    void int14(Regs& regs);
};

void SerialBios::int14(Regs& regs) {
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
            machine_.reportUnserved(0x14, regs);
            regs.setAh(0x80);
            return;
    }
}

}  // namespace

std::unique_ptr<BiosPart> makeSerialBios(Machine& machine) { return std::make_unique<SerialBios>(machine); }

}  // namespace pcbox
