// tambrix: the resident screen capture. Started without an argument it stays
// resident; Alt-F7 then saves the 80x25 text screen as a 640x350 four-plane PCX
// picture. "tambrix /U" removes it from memory again.
#pragma once

#include "common/program.h"

namespace tambrix {
// The program as the loader runs it.
pcsys::DosProgram program();
}  // namespace tambrix
