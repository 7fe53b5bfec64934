// Shared by the pcservices_*.cpp files: small helpers.
#pragma once

#include <cstdint>

#include "common/bios_data_area.h"
#include "common/cpu.h"
#include "common/dos_errors.h"
#include "common/pcservices.h"

namespace pcsys {

// Shared between the layer and the native handlers it registers.
struct PcServices::HookState {
    bool breakFlag = false;
    int criticalCode = -1;  // DI low byte of the last critical error, -1 for none
};

}  // namespace pcsys

namespace pcsys::detail {

inline Regs regsAx(uint16_t ax) {
    Regs r;
    r.ax = ax;
    return r;
}

// A failed call's error after a critical error answered FailCall: this plus the critical-error code.
inline constexpr int kCriticalErrorBase = 150;

}  // namespace pcsys::detail
