// orvanix: turns a First Publisher .ART picture into a GEM Paint .IMG picture.
#pragma once

#include "common/program.h"

namespace orvanix {
// Exit codes.
inline constexpr int kConverted = 0;
inline constexpr int kCannotOpenArt = 1;
inline constexpr int kCannotCreateImg = 2;
inline constexpr int kCannotWriteImg = 3;
// The answer and each name built from it fit 60 characters with the zero.
inline constexpr size_t kMaxAnswer = 55;

// The program as the loader runs it.
pcsys::DosProgram program();
}  // namespace orvanix
