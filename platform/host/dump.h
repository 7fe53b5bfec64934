// Screen dumps: NAME.txt, NAME.attr and NAME.png in a text mode, NAME.png alone
// in mode 10h.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

namespace pcbox {

// False with a message when a file cannot be written.
bool writeScreenDump(Machine& machine, const std::filesystem::path& directory, const std::string& name,
                     std::string& error);

// An 8-bit RGB PNG of 0xRRGGBB pixels.
bool writePng(const std::filesystem::path& path, const std::vector<uint32_t>& pixels, int width, int height,
              std::string& error);

}  // namespace pcbox
