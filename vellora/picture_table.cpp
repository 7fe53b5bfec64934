#include "vellora/picture_table.h"

#include <cstdio>
#include <cstring>

namespace vellora {

void formatListLine(PictureSlot& slot, const char* name, int32_t size) {
    // The search gives 8.3 names of at most 12 characters; a longer one would
    // leave no blank to end the name, so it is cut to fit the column.
    char shortName[13] = {};
    std::strncpy(shortName, name, 12);
    std::snprintf(slot.text, sizeof slot.text, "%-13s%10ld", shortName, long(size));
}

}  // namespace vellora
