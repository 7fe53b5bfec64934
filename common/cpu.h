// The processor and bus as a DOS program sees them: registers, far addresses,
// software interrupts, ports, memory, and native handlers registered at addresses.
// The platform's Machine implements this; programs and the service layer use it only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pcsys {

struct FarPtr {
    uint16_t offset = 0;
    uint16_t segment = 0;

    constexpr uint32_t linear() const { return (uint32_t(segment) << 4) + offset; }
    friend constexpr bool operator==(FarPtr a, FarPtr b) { return a.offset == b.offset && a.segment == b.segment; }
};

inline constexpr FarPtr kUnhookedVector{0xFFFF, 0xFFFF};

namespace flags {
inline constexpr uint16_t kCarry = 0x0001;
inline constexpr uint16_t kZero = 0x0040;
inline constexpr uint16_t kInterrupt = 0x0200;
}  // namespace flags

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0, sp = 0;
    uint16_t ds = 0, es = 0, ss = 0, cs = 0, ip = 0;
    uint16_t flags = flags::kInterrupt;

    uint8_t al() const { return uint8_t(ax); }
    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t bl() const { return uint8_t(bx); }
    uint8_t bh() const { return uint8_t(bx >> 8); }
    uint8_t cl() const { return uint8_t(cx); }
    uint8_t ch() const { return uint8_t(cx >> 8); }
    uint8_t dl() const { return uint8_t(dx); }
    uint8_t dh() const { return uint8_t(dx >> 8); }
    void setAl(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
    void setAh(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
    void setBl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
    void setBh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
    void setCl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
    void setCh(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
    void setDl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
    void setDh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | (v << 8)); }

    bool carry() const { return flags & flags::kCarry; }
    bool zero() const { return flags & flags::kZero; }
    void setCarry(bool on) { flags = on ? uint16_t(flags | flags::kCarry) : uint16_t(flags & ~flags::kCarry); }
    void setZero(bool on) { flags = on ? uint16_t(flags | flags::kZero) : uint16_t(flags & ~flags::kZero); }
};

// Native code at an address. It receives the registers as they were at the
// call (flags included) and returns by returning: what it leaves in the
// registers is what the caller gets back, as after IRET.
using InterruptHandler = std::function<void(Regs&)>;

class Cpu {
public:
    virtual ~Cpu() = default;

    // INT n: a safe point for pending hardware interrupts, then the handler
    // that vector n points to, called as an interrupt.
    virtual void interrupt(uint8_t n, Regs& regs) = 0;
    // PUSHF; CALL FAR target: how a hook chains to the previous vector.
    virtual void callAsInterrupt(FarPtr target, Regs& regs) = 0;
    // Places native code at an address; calling that address runs it. The
    // name says whose code it is in a trace of the interrupts.
    virtual void registerHandler(FarPtr at, std::string name, InterruptHandler handler) = 0;

    virtual uint8_t in(uint16_t port) = 0;
    virtual void out(uint16_t port, uint8_t value) = 0;
    // OUT DX, AX: the low byte to port, the high byte to port + 1.
    virtual void outWord(uint16_t port, uint16_t value) = 0;

    // Memory as the processor sees it, display memory windows included.
    virtual uint8_t readByte(FarPtr at) = 0;
    virtual void writeByte(FarPtr at, uint8_t value) = 0;
    uint16_t readWord(FarPtr at) {
        return uint16_t(readByte(at) | (readByte(FarPtr{uint16_t(at.offset + 1), at.segment}) << 8));
    }
    void writeWord(FarPtr at, uint16_t value) {
        writeByte(at, uint8_t(value));
        writeByte(FarPtr{uint16_t(at.offset + 1), at.segment}, uint8_t(value >> 8));
    }

    // REP MOVSB to or from host memory; offsets wrap within the segment.
    virtual void readBlock(FarPtr at, void* out, uint16_t count) {
        auto* bytes = static_cast<uint8_t*>(out);
        for (uint16_t i = 0; i < count; ++i) bytes[i] = readByte(FarPtr{uint16_t(at.offset + i), at.segment});
    }
    virtual void writeBlock(FarPtr at, const void* in, uint16_t count) {
        const auto* bytes = static_cast<const uint8_t*>(in);
        for (uint16_t i = 0; i < count; ++i) writeByte(FarPtr{uint16_t(at.offset + i), at.segment}, bytes[i]);
    }

    // [at, at + count) as host memory when it is plain RAM, so that a program
    // can work on its own buffers in place; null where it is not (display
    // memory, ROM, a block that wraps its segment) or on a processor that has
    // no such view.
    virtual uint8_t* plainRamBlock(FarPtr at, uint32_t count) {
        (void)at;
        (void)count;
        return nullptr;
    }

    // CLI, STI and the interrupt flag.
    virtual void disableInterrupts() = 0;
    virtual void enableInterrupts() = 0;
    virtual bool interruptsEnabled() const = 0;
    // HLT: waits for the next hardware interrupt (a timer tick at the latest).
    virtual void halt() = 0;
};

}  // namespace pcsys
