// INT 05h, 11h, 12h, 15h and 19h.
#include "platform/bios/bios.h"
#include "platform/bios/bios_data_area.h"
#include "platform/machine/machine.h"

namespace pcbox {

void Bios::installSystem() {
    Machine& m = machine_;
    // Print screen does nothing: a screen sent to the printer would mix with its data.
    m.hookRomVector(0x05, [](Regs&) {});
    m.hookRomVector(0x11, [&m](Regs& regs) { regs.ax = m.peek16(bda::kEquipment); });
    m.hookRomVector(0x12, [&m](Regs& regs) { regs.ax = m.peek16(bda::kMemorySize); });
    m.hookRomVector(0x15, [](Regs& regs) {
        switch (regs.ah()) {
            case 0x4F:  // keyboard intercept: the key goes on as it is
                regs.setCarry(true);
                return;
            case 0x88:  // no extended memory
                regs.ax = 0;
                regs.setCarry(false);
                return;
            case 0x90:  // device busy / interrupt complete: nothing to wait for
            case 0x91:
                regs.setAh(0);
                regs.setCarry(false);
                return;
            default:
                regs.setAh(0x86);
                regs.setCarry(true);
                return;
        }
    });
    m.hookRomVector(0x19, [](Regs&) { throw MachineFault("the program restarted the machine (INT 19h)"); });
}

}  // namespace pcbox
