// Runs without a screen: virtual time, so that ticks pass only when the
// program waits or halts, or when the key script says so.
#pragma once

#include "platform/host/run_engine.h"

namespace pcbox {

class HeadlessDisplay final : public Display {
public:
    // SIGTERM, SIGHUP and SIGINT end the run at its next INT or wait, so that
    // its end (the printer's above all) runs; a second one ends the process at once.
    HeadlessDisplay();
    ~HeadlessDisplay() override;
    HeadlessDisplay(const HeadlessDisplay&) = delete;
    HeadlessDisplay& operator=(const HeadlessDisplay&) = delete;

    bool realTime() const override { return false; }
    int stopSignal() const override;
};

}  // namespace pcbox
