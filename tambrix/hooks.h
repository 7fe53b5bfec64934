// The resident's interrupt handlers: the hot key, the rule that decides when
// the pop-up may open, and the switch into the resident's own context.
#pragma once

#include <cstdint>
#include <functional>

#include "common/cpu.h"

namespace tambrix {

// What the pop-up entry runs once the context switch has entered it.
using PopupBody = std::function<void(pcsys::Cpu&, uint16_t segment)>;

// Places the native handlers at their entry points in `segment` (the
// resident's code and data segment). Their state lives in that segment's
// memory (layout.h), so it is the same whoever reads it.
void registerResidentHandlers(pcsys::Cpu& cpu, uint16_t segment, PopupBody popup);

// DOS 2.x: the offset of DOS's critical-section byte in the InDOS segment,
// from the test of that byte just before DOS issues INT 28h
// (80h 3Eh lo hi 00h xx xx CDh 28h); -1 when the pattern is not there.
int findCriticalSection(pcsys::Cpu& cpu, uint16_t dosSegment);

}  // namespace tambrix
