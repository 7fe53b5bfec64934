// A machine with the BIOS and DOS installed, as the session builds one, for
// tests that call the firmware without a session.
#pragma once

#include "platform/machine/machine.h"
#include "platform/pc.h"

namespace pcbox::test {

class PcMachine : public Machine {
public:
    explicit PcMachine(const MachineConfig& config = {}) : Machine(config) { installPc(*this); }
};

}  // namespace pcbox::test
