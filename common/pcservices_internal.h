// Shared by the pcservices_*.cpp files: BIOS data area addresses and small helpers.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "common/pcservices.h"

namespace pcsys {

// Shared between the layer and the native handlers it registers.
struct PcServices::HookState {
    bool breakFlag = false;
    int criticalCode = -1;  // DI low byte of the last critical error, -1 for none
};

}  // namespace pcsys

namespace pcsys::detail {

inline constexpr uint16_t kBiosSegment = 0x0040;
inline constexpr uint16_t kBiosColumns = 0x004A;
inline constexpr uint16_t kBiosCrtPort = 0x0063;
inline constexpr uint16_t kBiosTicks = 0x006C;
inline constexpr uint16_t kBiosCharHeight = 0x0085;
inline constexpr uint16_t kBiosKeyHead = 0x001A;
inline constexpr uint16_t kBiosKeyTail = 0x001C;

inline FarPtr bda(uint16_t offset) { return FarPtr{offset, kBiosSegment}; }

inline Regs regsAx(uint16_t ax) {
    Regs r;
    r.ax = ax;
    return r;
}

// DOS error numbers this layer reports itself.
inline constexpr int kErrorPathNotFound = 3;
inline constexpr int kErrorInsufficientMemory = 8;
inline constexpr int kErrorFailOnInt24 = 83;
inline constexpr int kCriticalErrorBase = 150;

}  // namespace pcsys::detail
