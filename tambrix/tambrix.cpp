#include "tambrix/tambrix.h"

#include "tambrix/installer.h"
#include "tambrix/layout.h"

namespace pcsys {

DosProgram tambrixProgram() {
    DosProgram program;
    program.name = "TAMBRIX";
    program.image = tambrix::programImage();
    program.extraParagraphs = tambrix::kExtraParagraphs;
    program.main = [](Cpu& cpu) { return tambrix::runTambrix(cpu); };
    return program;
}

}  // namespace pcsys
