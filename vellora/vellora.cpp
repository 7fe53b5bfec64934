#include "vellora/vellora.h"

#include "common/pcservices.h"
#include "vellora/browser.h"

namespace vellora {

using pcsys::BreakHandling;
using pcsys::CriticalErrorAnswer;
using pcsys::PcServices;

namespace {

int velloraMain(pcsys::Cpu& cpu) {
    PcServices pc(cpu);
    // Ctrl-C and Ctrl-Break at a key wait end the program through DOS; a
    // drive that is not ready gets DOS's own prompt.
    pc.setBreakHandling(BreakHandling::System);
    pc.setCriticalErrorAnswer(CriticalErrorAnswer::SystemPrompt);
    Browser browser(pc);
    // The screens call one another in the original flow; here each returns to
    // this loop instead, so that passes through the menu never pile up.
    for (;;) {
        if (showSelectionScreen(browser) == ChooserExit::Quit) break;
        if (buildMenuScreen(browser) == MenuExit::Quit) break;
    }
    showClosingScreens(browser);
    return 0;
}

}  // namespace

pcsys::DosProgram program() {
    pcsys::DosProgram p;
    p.name = "VELLORA";
    // A small load module: the program's data live in its own native objects.
    p.image.assign(16, 0x90);
    p.extraParagraphs = 0x100;
    p.main = velloraMain;
    return p;
}

}  // namespace vellora
