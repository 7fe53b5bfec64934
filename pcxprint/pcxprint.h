// pcxprint: shows a PCX picture's header, can write its plane 0 as a
// one-plane picture, and sends that plane to a LaserJet-class printer as PCL
// raster graphics, or writes the printer data to a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/pcx.h"
#include "common/program.h"

namespace pcxprint {

inline constexpr size_t kMaxText = 30;  // every dialog text

struct PrintSettings {
    int16_t leftMargin = 0;
    std::string inputName;  // after completion
    pcsys::PcxHeader header;
    int32_t fileSize = 0;
    bool convertToMono = false;
    bool toPrinter = false;
    std::string outputName;  // the answer to the latest "Output filespec: "
};

// Leading blanks, an optional sign, then decimal digits or "$" and hex
// digits, and nothing after; anything else is 0. Low 16 bits kept.
int16_t parseMargin(std::string_view answer);

// ".PCX" appended when there is no dot, "C:\PAINT\" put in front when there
// is no backslash, each step cut to 30 characters.
std::string completeInputName(std::string_view answer);

// "Runtime error NNN at PLACE."
std::string fatalErrorLine(int code, std::string_view place);

// The program as the loader runs it.
pcsys::DosProgram program();

}  // namespace pcxprint
