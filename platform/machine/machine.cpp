#include "platform/machine/machine.h"

#include <cstdio>
#include <cstring>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/machine/keyboard_controller.h"
#include "platform/machine/pit.h"
#include "platform/machine/printer_port.h"
#include "platform/video/video.h"

namespace pcbox {

namespace {
constexpr uint8_t kIret = 0xCF;
// The byte pattern that marks native code in memory (as emulators do it):
// an undefined opcode, a callback number, then IRET.
constexpr uint8_t kCallbackOpcode0 = 0xFE;
constexpr uint8_t kCallbackOpcode1 = 0x38;
constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint16_t kPicDataPort = 0x21;
}  // namespace

Machine::Machine(const MachineConfig& config) : config_(config), memory_(kMemorySize, 0) {
    // Every vector starts at a plain IRET, as a BIOS's dummy handler.
    FarPtr dummy = installRomHandler([](Regs&) {});
    for (int n = 0; n < 256; ++n) setVector(uint8_t(n), dummy);

    mapPort(kPicCommandPort, [] { return uint8_t(0); },
            [this](uint8_t v) {
                if (v == 0x20) endOfInterrupt();
            });
    mapPort(kPicDataPort, [this] { return irqMask_; }, [this](uint8_t v) { irqMask_ = v; });

    pit_ = std::make_unique<Pit>(*this);
    keyboard_ = std::make_unique<KeyboardController>(*this);
    printer_ = std::make_unique<PrinterPort>(*this);
    video_ = std::make_unique<Video>(*this);
    bios_ = std::make_unique<Bios>(*this);
    dos_ = std::make_unique<Dos>(*this);
}

Machine::~Machine() = default;

FarPtr Machine::installRomHandler(InterruptHandler handler) {
    FarPtr at{nextRomOffset_, kRomSegment};
    if (nextRomOffset_ > 0xFF00) throw MachineFault("no room left for ROM handlers");
    nextRomOffset_ = uint16_t(nextRomOffset_ + 8);
    registerHandler(at, std::move(handler));
    return at;
}

FarPtr Machine::hookRomVector(uint8_t n, InterruptHandler handler) {
    FarPtr at = installRomHandler(std::move(handler));
    setVector(n, at);
    return at;
}

void Machine::registerHandler(FarPtr at, InterruptHandler handler) {
    uint32_t linear = at.linear() & (kMemorySize - 1);
    poke8(linear, kCallbackOpcode0);
    poke8(linear + 1, kCallbackOpcode1);
    poke16(linear + 2, uint16_t(handlers_.size()));
    poke8(linear + 4, kIret);
    handlers_[linear] = std::move(handler);
}

void Machine::callHandlerAt(FarPtr target, Regs& regs) {
    uint32_t linear = target.linear() & (kMemorySize - 1);
    auto it = handlers_.find(linear);
    if (it != handlers_.end() && peek8(linear) == kCallbackOpcode0 && peek8(linear + 1) == kCallbackOpcode1) {
        // Copy: a handler may register handlers and so rehash the table.
        InterruptHandler handler = it->second;
        handler(regs);
        return;
    }
    if (peek8(linear) == kIret) return;
    char text[96];
    std::snprintf(text, sizeof text, "the program jumped to %04X:%04X, where there is no code", target.segment,
                  target.offset);
    throw MachineFault(text);
}

void Machine::callAsInterrupt(FarPtr target, Regs& regs) {
    // PUSHF clears nothing; the call itself leaves IF as it is, the handler's
    // IRET restores the pushed flags' IF.
    bool callerIf = interruptFlag_;
    regs.flags = uint16_t((regs.flags & ~pcsys::flags::kInterrupt) | (callerIf ? pcsys::flags::kInterrupt : 0));
    regs.cs = target.segment;
    regs.ip = target.offset;
    callHandlerAt(target, regs);
    interruptFlag_ = (regs.flags & pcsys::flags::kInterrupt) != 0;
}

void Machine::interrupt(uint8_t n, Regs& regs) {
    if (frontEnd_) frontEnd_->safePoint(*this);
    deliverPendingInterrupts();
    bool callerIf = interruptFlag_;
    regs.flags = uint16_t((regs.flags & ~pcsys::flags::kInterrupt) | (callerIf ? pcsys::flags::kInterrupt : 0));
    interruptFlag_ = false;  // INT clears IF; the handler's IRET restores it
    FarPtr target = vector(n);
    regs.cs = target.segment;
    regs.ip = target.offset;
    callHandlerAt(target, regs);
    interruptFlag_ = (regs.flags & pcsys::flags::kInterrupt) != 0;
}

void Machine::mapPort(uint16_t port, PortRead read, PortWrite write) {
    ports_[port] = PortDevice{std::move(read), std::move(write)};
}

uint8_t Machine::in(uint16_t port) {
    auto it = ports_.find(port);
    if (it == ports_.end() || !it->second.read) return 0xFF;
    return it->second.read();
}

void Machine::out(uint16_t port, uint8_t value) {
    auto it = ports_.find(port);
    if (it != ports_.end() && it->second.write) it->second.write(value);
}

void Machine::outWord(uint16_t port, uint16_t value) {
    out(port, uint8_t(value));
    out(uint16_t(port + 1), uint8_t(value >> 8));
}

void Machine::mapWindow(MemoryWindow window) {
    if (window.begin < kFirstWindowAddress) throw MachineFault("device memory below A0000h is not supported");
    windows_.push_back(std::move(window));
}

uint8_t Machine::readByte(FarPtr at) {
    uint32_t linear = at.linear() & (kMemorySize - 1);
    if (linear < kFirstWindowAddress) return memory_[linear];  // conventional memory: no device decodes it
    for (auto& w : windows_)
        if (linear >= w.begin && linear < w.end && (!w.active || w.active())) return w.read(linear);
    return memory_[linear];
}

void Machine::writeByte(FarPtr at, uint8_t value) {
    uint32_t linear = at.linear() & (kMemorySize - 1);
    if (linear < kFirstWindowAddress) {
        memory_[linear] = value;
        return;
    }
    for (auto& w : windows_)
        if (linear >= w.begin && linear < w.end && (!w.active || w.active())) {
            w.write(linear, value);
            return;
        }
    if (linear >= 0xF0000) return;  // ROM
    memory_[linear] = value;
}

bool Machine::plainRam(FarPtr at, uint32_t count) const {
    if (uint32_t(at.offset) + count > 0x10000) return false;
    uint32_t begin = at.linear();
    uint32_t end = begin + count;
    if (end > 0xF0000) return false;
    for (auto& w : windows_)
        if (begin < w.end && w.begin < end) return false;
    return true;
}

void Machine::readBlock(FarPtr at, void* out, uint16_t count) {
    if (count == 0) return;
    if (plainRam(at, count)) {
        std::memcpy(out, memory_.data() + at.linear(), count);
        return;
    }
    Cpu::readBlock(at, out, count);
}

void Machine::writeBlock(FarPtr at, const void* in, uint16_t count) {
    if (count == 0) return;
    if (plainRam(at, count)) {
        std::memcpy(memory_.data() + at.linear(), in, count);
        return;
    }
    Cpu::writeBlock(at, in, count);
}

void Machine::raiseIrq(int line) { irqRequest_ = uint8_t(irqRequest_ | (1u << line)); }

void Machine::endOfInterrupt() {
    // Non-specific EOI: the highest-priority request in service ends.
    for (int line = 0; line < 8; ++line)
        if (irqInService_ & (1u << line)) {
            irqInService_ = uint8_t(irqInService_ & ~(1u << line));
            if (line == 1) keyboard_->endOfInterrupt();  // the controller may send its next byte
            return;
        }
}

void Machine::deliverPendingInterrupts() {
    while (interruptFlag_) {
        int line = -1;
        for (int l = 0; l < 8; ++l) {
            if (irqInService_ & (1u << l)) break;  // lower priorities wait for its EOI
            if ((irqRequest_ & ~irqMask_) & (1u << l)) {
                line = l;
                break;
            }
        }
        if (line < 0) return;
        irqRequest_ = uint8_t(irqRequest_ & ~(1u << line));
        irqInService_ = uint8_t(irqInService_ | (1u << line));
        Regs regs;
        regs.flags = pcsys::flags::kInterrupt;
        interruptFlag_ = false;
        FarPtr target = vector(uint8_t(0x08 + line));
        regs.cs = target.segment;
        regs.ip = target.offset;
        callHandlerAt(target, regs);
        interruptFlag_ = true;  // the interrupted code had IF set
    }
}

void Machine::tick() {
    raiseIrq(0);
    deliverPendingInterrupts();
}

void Machine::halt() {
    if (frontEnd_) {
        frontEnd_->halt(*this);
    } else {
        tick();
    }
}

void Machine::waitForInput() {
    if (!frontEnd_) throw InputExhausted();
    frontEnd_->waitForInput(*this);
}

}  // namespace pcbox
