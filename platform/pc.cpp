#include "platform/pc.h"

#include <memory>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/machine/interrupt_trace.h"
#include "platform/machine/machine.h"

namespace pcbox {

void installPc(Machine& machine) {
    // A second BIOS would set the display and the data area again before anything could refuse it.
    if (machine.hasFirmware()) throw MachineFault("the machine has its firmware already");
    machine.setTrace(InterruptTrace::fromEnvironment());
    // DOS's data and handlers go in after the BIOS it calls.
    machine.adopt(std::make_unique<Bios>(machine));
    machine.adopt(std::make_unique<Dos>(machine));
}

}  // namespace pcbox
