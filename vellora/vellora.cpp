#include "vellora/vellora.h"

#include "common/pcservices.h"
#include "vellora/browser.h"

namespace pcsys {

namespace {

int velloraMain(Cpu& cpu) {
    PcServices pc(cpu);
    // Ctrl-C and Ctrl-Break at a key wait end the program through DOS; a
    // drive that is not ready gets DOS's own prompt.
    pc.setBreakHandling(BreakHandling::System);
    pc.setCriticalErrorAnswer(CriticalErrorAnswer::SystemPrompt);
    vellora::Browser browser(pc);
    // The screens call one another in the original flow; here each returns to
    // this loop instead, so that passes through the menu never pile up.
    for (;;) {
        if (vellora::showSelectionScreen(browser) == vellora::ChooserExit::Quit) break;
        if (vellora::buildMenuScreen(browser) == vellora::MenuExit::Quit) break;
    }
    vellora::showClosingScreens(browser);
    return 0;
}

}  // namespace

DosProgram velloraProgram() {
    DosProgram program;
    program.name = "VELLORA";
    // A small load module: the program's data live in its own native objects.
    program.image.assign(16, 0x90);
    program.extraParagraphs = 0x100;
    program.main = velloraMain;
    return program;
}

}  // namespace pcsys
