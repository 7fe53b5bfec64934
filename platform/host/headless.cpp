#include "platform/host/headless.h"

#include <signal.h>

#include <iterator>

namespace pcbox {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction gPrevious[std::size(kStopSignals)];
volatile sig_atomic_t gStopSignal = 0;

void onStopSignal(int sig) {
    if (gStopSignal) {
        // Asked twice: the run did not end in time, so the process goes now.
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    gStopSignal = sig;
    Machine::stopAtNextInterrupt = 1;
}

}  // namespace

HeadlessDisplay::HeadlessDisplay() {
    gStopSignal = 0;
    Machine::stopAtNextInterrupt = 0;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onStopSignal;
    // No SA_RESTART: a read that waits for piped input comes back to look.
    for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &sa, &gPrevious[i]);
}

HeadlessDisplay::~HeadlessDisplay() {
    for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &gPrevious[i], nullptr);
}

int HeadlessDisplay::stopSignal() const { return gStopSignal; }

}  // namespace pcbox
