// Saves the 640x350 16-colour screen as a four-plane version-3 PCX file,
// reading the planes straight out of display memory and writing the codes
// through a 600-byte buffer in 512-byte pieces.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/pcservices.h"

namespace tambrix {

inline constexpr int kMaxNameLength = 65;

// name: at most 65 characters (more are cut off); trailing blanks are not part
// of the file name. dataSegment: where the writer's data area lies (the
// offsets of layout.h). 0 when the file was written and closed, -1 on any
// DOS error, on a short write, or on a name with nothing in it.
int writeScreenPcx(pcsys::PcServices& pc, uint16_t dataSegment, std::string_view name);

}  // namespace tambrix
