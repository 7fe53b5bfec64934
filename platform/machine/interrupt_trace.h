// A trace of the software interrupts a program makes, for finding out what it
// asks of the machine: each INT with the registers it was called with and
// those it got back, nested calls indented under the call that made them, and
// each function that no handler serves (on a PC those fail in silence).
// PCBOX_TRACE=1 writes it to standard error, PCBOX_TRACE=FILE to that file.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>

#include "common/cpu.h"

namespace pcbox {

class InterruptTrace {
public:
    explicit InterruptTrace(std::ostream& out) : out_(out) {}
    explicit InterruptTrace(std::unique_ptr<std::ostream> owned) : owned_(std::move(owned)), out_(*owned_) {}

    // The trace PCBOX_TRACE asks for; nullptr when it is unset, empty or 0. A
    // file is started afresh by the first machine of a process and added to by
    // the others; one that cannot be written is said on standard error, and no
    // trace is kept.
    static std::unique_ptr<InterruptTrace> fromEnvironment();

    // INT n reaches the handler at target (named handler, or unnamed: a program's).
    void call(uint8_t n, const pcsys::Regs& regs, pcsys::FarPtr target, std::string_view handler);
    void returned(const pcsys::Regs& regs);
    // The handler did not return: it ended the program, or the run ended.
    void leftWithoutReturn();
    // A handler of INT n met a function it does not serve.
    void unserved(uint8_t n, const pcsys::Regs& regs);

private:
    std::ostream& line();

    std::unique_ptr<std::ostream> owned_;
    std::ostream& out_;
    int depth_ = 0;
};

}  // namespace pcbox
