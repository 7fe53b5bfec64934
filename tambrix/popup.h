// The capture pop-up: a one-line dialog over the text screen asks for a file
// name, then the text screen is painted into the 640x350 screen and saved.
#pragma once

#include <cstdint>
#include <string>

#include "common/pcservices.h"

namespace tambrix {

inline constexpr int kNameFieldLength = 34;
inline constexpr int kDialogAttribute = 0x07;
inline constexpr int kFieldAttribute = 0x70;

struct Signal {
    int frequency;
    int ticks;
};
inline constexpr Signal kOpeningSignal[] = {{800, 1}, {600, 1}, {800, 1}, {600, 1}};
inline constexpr Signal kSavedSignal = {2500, 2};
// Nothing was saved although a name was given (the file could not be made or
// not be written whole, or the display cannot show the 640x350 mode): a low,
// long tone that cannot be taken for the high, short one of a saved picture.
inline constexpr Signal kFailureSignal = {200, 9};

// Runs the whole pop-up in the resident's data segment (its transfer area and
// the writer's data area lie there).
void runCapturePopup(pcsys::Cpu& cpu, uint16_t segment);

// Edits `field` in place at the cursor in attribute 70h; returns on Enter or Esc.
void editNameField(pcsys::PcServices& pc, std::string& field);

// The name to save under: "" for a field of blanks only (nothing is saved);
// a name without any "." gets ".PCX" after its text, padded with blanks or
// cut to the field's length; any other name is kept as typed.
std::string completeName(const std::string& field);

// Whether the display can show the 640x350 16-colour mode (an EGA with a
// colour display); elsewhere the pop-up refuses the capture.
bool displayShowsEgaGraphics(pcsys::PcServices& pc);

}  // namespace tambrix
