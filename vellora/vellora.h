// vellora, the thumbnail picture browser: choose up to nine PCX pictures,
// see them together as a 3 x 3 menu, and any one of them at full size.
#pragma once

#include "common/program.h"

namespace vellora {

// The program as the loader runs it.
pcsys::DosProgram program();

}  // namespace vellora
