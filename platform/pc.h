// A PC as the session runs one: a machine (its devices) with the BIOS, the
// video BIOS and DOS installed on it, and the interrupt trace that
// PCBOX_TRACE asks for.
#pragma once

namespace pcbox {

class Machine;

// Installs the firmware on a machine that has none yet (MachineFault when it
// has); the machine owns it.
void installPc(Machine& machine);

}  // namespace pcbox
