// Processes: the program segment prefix, loading, and the ways a program
// ends. An ending program unwinds the native stack with a ProgramEnd, which
// the exec that started it catches.
#pragma once

#include <cstdint>

namespace pcbox {

enum class TerminationType : uint8_t;

struct ProgramEnd {
    TerminationType type;
    uint8_t code;
    uint16_t keepParagraphs;  // for keep process
};

// Offsets in the program segment prefix.
namespace psp {
inline constexpr uint16_t kMemoryTop = 0x02;
inline constexpr uint16_t kCpmCall = 0x05;
inline constexpr uint16_t kTerminateVector = 0x0A;
inline constexpr uint16_t kBreakVector = 0x0E;
inline constexpr uint16_t kCriticalVector = 0x12;
inline constexpr uint16_t kParent = 0x16;
inline constexpr uint16_t kHandles = 0x18;
inline constexpr uint16_t kEnvironment = 0x2C;
inline constexpr uint16_t kHandleCount = 0x32;
inline constexpr uint16_t kHandleTable = 0x34;
inline constexpr uint16_t kPreviousPsp = 0x38;
inline constexpr uint16_t kVersion = 0x40;
inline constexpr uint16_t kDosCall = 0x50;
inline constexpr uint16_t kFcb1 = 0x5C;
inline constexpr uint16_t kFcb2 = 0x6C;
inline constexpr uint16_t kTail = 0x80;
inline constexpr uint16_t kParagraphs = 0x10;
}  // namespace psp

}  // namespace pcbox
