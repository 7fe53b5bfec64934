// Runs without a screen: virtual time, so that ticks pass only when the
// program waits or halts, or when the key script says so.
#pragma once

#include "platform/host/run_engine.h"

namespace pcbox {

class HeadlessDisplay final : public Display {
public:
    bool realTime() const override { return false; }
};

}  // namespace pcbox
