// The BIOS data area's fields (common/bios_data_area.h) under the platform's name.
#pragma once

#include "common/bios_data_area.h"

namespace pcbox {
namespace bda = pcsys::bda;
}  // namespace pcbox
