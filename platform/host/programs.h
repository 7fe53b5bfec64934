// The DOS programs that pcbox can start, by PROGRAM or at the prompt.
#pragma once

#include <string_view>
#include <vector>

#include "common/program.h"

namespace pcbox {

// vellora, tambrix, pcxprint and orvanix (those that are built in).
std::vector<pcsys::DosProgram> knownPrograms();

// The program a typed name means: any case, with or without .EXE or .COM.
const pcsys::DosProgram* findProgram(const std::vector<pcsys::DosProgram>& programs, std::string_view name);

}  // namespace pcbox
