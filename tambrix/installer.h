// The foreground run: the opening lines, the command line, finding a resident
// copy, installing and staying resident, and uninstalling.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/pcservices.h"
#include "tambrix/layout.h"

namespace tambrix {

// The banner, the first line written; every copy holds it at off::kMarker.
inline constexpr std::string_view kResidentMarker = "TAMBRIX 1.0 - Resident Screen Capture to PCX Files";
static_assert(kResidentMarker.size() == size_t(kMarkerLength));
inline constexpr std::string_view kNoticeLines[] = {
    "Press Alt-F7 to save the text screen as a PCX picture",
    "Shareware: free to copy and to pass on unchanged",
};

enum class Command { Install, Uninstall, Usage };

// The text after the program name: leading blanks and tabs go, a to z are
// upper-cased, trailing characters stay; only "" and "/U" are understood.
Command parseCommandLine(std::string_view tail);

// The load module: entry points, the plain marker, the hook table unhooked.
std::vector<uint8_t> programImage();

// The data segment of a resident copy below `ownDataSegment`, or 0.
uint16_t findResident(pcsys::PcServices& pc, uint16_t ownDataSegment);
// Hooks the eleven vectors, 09h last; the handlers live in `dataSegment`.
void installResident(pcsys::PcServices& pc, uint16_t dataSegment, uint16_t psp, HotKey key);
[[noreturn]] void stayResident(pcsys::PcServices& pc, uint16_t dataSegment);
// Takes out the resident copy in `residentSegment`; true when it is gone.
bool uninstallResident(pcsys::PcServices& pc, uint16_t residentSegment, uint16_t ownPsp);

// The program's entry: what DosProgram::main runs.
int runTambrix(pcsys::Cpu& cpu);

}  // namespace tambrix
