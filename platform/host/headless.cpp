#include "platform/host/headless.h"

#include "platform/machine/keyboard_controller.h"

namespace pcbox {

void typeScanCodes(Machine& machine, const std::vector<uint8_t>& scanCodes) {
    for (uint8_t code : scanCodes) machine.keyboard().enqueue(code);
    machine.deliverPendingInterrupts();
}

HeadlessFrontEnd::HeadlessFrontEnd(std::vector<KeyStep> steps, std::function<void()> dump)
    : steps_(std::move(steps)), dump_(std::move(dump)) {}

void HeadlessFrontEnd::waitForInput(Machine& machine) {
    for (;;) {
        if (next_ >= steps_.size()) throw InputExhausted();
        const KeyStep& step = steps_[next_++];
        switch (step.kind) {
            case KeyStep::Kind::Dump:
                // The screen now shows what the keys before it did.
                if (dump_) dump_();
                continue;
            case KeyStep::Kind::Ticks:
                for (int i = 0; i < step.ticks; ++i) machine.tick();
                return;
            case KeyStep::Kind::Key:
                machine.tick();
                typeScanCodes(machine, step.scanCodes);
                return;
        }
    }
}

void HeadlessFrontEnd::halt(Machine& machine) { machine.tick(); }

}  // namespace pcbox
