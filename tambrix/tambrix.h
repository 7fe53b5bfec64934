// tambrix: the resident screen capture. Started without an argument it stays
// resident; Alt-F7 then saves the 80x25 text screen as a 640x350 four-plane PCX
// picture. "tambrix /U" removes it from memory again.
#pragma once

#include "common/program.h"

namespace pcsys {
DosProgram tambrixProgram();
}  // namespace pcsys
