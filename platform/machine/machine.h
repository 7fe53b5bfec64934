// The virtual PC: 1 MiB of memory with the vector table at 0000:0000, ports,
// native handlers at addresses, and its devices (interrupt controller, timer,
// keyboard controller, printer port). The display and the firmware (BIOS,
// DOS) are installed on it afterwards (platform/pc.h), as parts it owns but
// does not know. One object; whoever needs it gets it passed.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/cpu.h"

namespace pcbox {

using pcsys::FarPtr;
using pcsys::InterruptHandler;
using pcsys::Regs;

class Pic;
class Pit;
class KeyboardController;
class PrinterPort;
class Video;
class InterruptTrace;
class Machine;

enum class DisplayAdapter { Ega, Cga, Mda };

struct MachineConfig {
    DisplayAdapter adapter = DisplayAdapter::Ega;
    uint8_t dosMajor = 5;
    uint8_t dosMinor = 0;
};

// What drives time and input: headless (virtual time, a key script),
// the terminal or the window (host clock, host keys).
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // The program waits for a key (a read that blocks, or a poll that found none).
    virtual void waitForInput(Machine& machine) = 0;
    // The program halts until the next hardware interrupt.
    virtual void halt(Machine& machine) = 0;
    // Called on entry to every software interrupt; real-time front ends raise
    // the ticks that the host clock owes and pass on host keys here.
    virtual void safePoint(Machine&) {}
    // Whether safePoint does anything; asked once, when the front end is set,
    // so that the INT path of a front end without safe points skips the call.
    virtual bool wantsSafePoints() const { return true; }
    // A program starts or ends; the window names it in its title.
    virtual void programChanged(const std::string& /*name*/) {}
    // No key will ever come again (the script and the input are used up):
    // a prompt that nobody can answer takes its default instead of waiting.
    virtual bool inputEnded() { return false; }
};

// What is installed on a machine after it is built (the display, the
// firmware): the machine owns it and takes it down before its own devices.
class MachinePart {
public:
    virtual ~MachinePart() = default;
};

// The user closed the window (or the terminal went away): the session ends.
struct HostClosed : std::runtime_error {
    HostClosed() : std::runtime_error("the window was closed") {}
};

// The key script ran out while the program waited for a key.
struct InputExhausted : std::runtime_error {
    InputExhausted() : std::runtime_error("the key script is used up") {}
};

// Something a real PC would hang or crash on: a call to an address without code.
struct MachineFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Machine : public pcsys::Cpu {
public:
    static constexpr uint32_t kMemorySize = 0x100000;
    static constexpr uint16_t kRomSegment = 0xF000;
    // Devices decode addresses from here up (display memory, ROM); below is plain RAM.
    static constexpr uint32_t kFirstWindowAddress = 0xA0000;

    explicit Machine(const MachineConfig& config = {});
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // pcsys::Cpu
    void interrupt(uint8_t n, Regs& regs) override;
    void callAsInterrupt(FarPtr target, Regs& regs) override;
    void registerHandler(FarPtr at, std::string name, InterruptHandler handler) override;
    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;
    void outWord(uint16_t port, uint16_t value) override;
    uint8_t readByte(FarPtr at) override;
    void writeByte(FarPtr at, uint8_t value) override;
    void readBlock(FarPtr at, void* out, uint16_t count) override;
    void writeBlock(FarPtr at, const void* in, uint16_t count) override;
    void disableInterrupts() override { interruptFlag_ = false; }
    void enableInterrupts() override { interruptFlag_ = true; }
    bool interruptsEnabled() const override { return interruptFlag_; }
    void halt() override;

    const MachineConfig& config() const { return config_; }

    // Plain memory, without the display memory windows.
    uint8_t* memory() { return memory_.data(); }
    const uint8_t* memory() const { return memory_.data(); }
    uint8_t peek8(uint32_t linear) const { return memory_[linear & (kMemorySize - 1)]; }
    void poke8(uint32_t linear, uint8_t v) { memory_[linear & (kMemorySize - 1)] = v; }
    uint16_t peek16(uint32_t linear) const { return uint16_t(peek8(linear) | (peek8(linear + 1) << 8)); }
    void poke16(uint32_t linear, uint16_t v) {
        poke8(linear, uint8_t(v));
        poke8(linear + 1, uint8_t(v >> 8));
    }
    uint32_t peek32(uint32_t linear) const { return peek16(linear) | (uint32_t(peek16(linear + 2)) << 16); }
    void poke32(uint32_t linear, uint32_t v) {
        poke16(linear, uint16_t(v));
        poke16(linear + 2, uint16_t(v >> 16));
    }

    // [at, at + count) as host memory when it is plain RAM (one segment, no
    // display window, no ROM), for block transfers without a copy; else null.
    uint8_t* plainRamBlock(FarPtr at, uint32_t count) override {
        return plainRam(at, count) ? memory_.data() + at.linear() : nullptr;
    }

    FarPtr vector(uint8_t n) const {
        const uint8_t* v = memory_.data() + n * 4u;
        return FarPtr{uint16_t(v[0] | (v[1] << 8)), uint16_t(v[2] | (v[3] << 8))};
    }
    void setVector(uint8_t n, FarPtr at) {
        poke16(n * 4u, at.offset);
        poke16(n * 4u + 2, at.segment);
    }

    // Native handlers, the callbacks of PC emulators: code that the machine
    // runs when the processor reaches its address. Each has a name, which the
    // trace shows. Whoever registers one gets its id, and removes it with that
    // (Callback in callback.h does it for its owner); registering at an address
    // that has a handler replaces it.
    struct HandlerId {
        FarPtr at;
        uint32_t serial = 0;  // 0: none
    };
    HandlerId addHandler(FarPtr at, std::string name, InterruptHandler handler);
    // A handler that is a member function of a firmware object, called
    // directly rather than through std::function: the video BIOS serves
    // dozens of INT 10h calls for every line a program prints.
    struct DirectHandler {
        void (*call)(void* object, Regs& regs) = nullptr;
        void* object = nullptr;
    };
    template <auto Member, class Object>
    static DirectHandler directHandler(Object* object) {
        return DirectHandler{[](void* o, Regs& regs) { (static_cast<Object*>(o)->*Member)(regs); }, object};
    }
    HandlerId addHandler(FarPtr at, std::string name, DirectHandler handler);
    // Takes the handler away; the address holds no code any more. False, and
    // nothing done, when another handler has been registered there since.
    bool removeHandler(HandlerId id);
    // A fresh address in the ROM segment for native firmware code.
    FarPtr allocateRom();
    // A ROM handler that vector n points to, for as long as the machine lasts
    // (a test's hook); it is named after the vector.
    FarPtr hookRomVector(uint8_t n, InterruptHandler handler);
    // The name of the handler at an address, as the trace shows it: "IRET"
    // for a plain IRET, empty where there is no code.
    std::string_view handlerName(FarPtr at) const;

    // The trace of software interrupts (interrupt_trace.h); none by default.
    void setTrace(std::unique_ptr<InterruptTrace> trace);
    // A handler of INT n met a function it does not serve: the trace says so.
    void reportUnserved(uint8_t n, const Regs& regs);

    // I/O ports. A port with no device reads FFh and ignores writes.
    using PortRead = std::function<uint8_t()>;
    using PortWrite = std::function<void(uint8_t)>;
    void mapPort(uint16_t port, PortRead read, PortWrite write);

    // A range of addresses served by a device (the EGA's A000h window).
    struct MemoryWindow {
        uint32_t begin = 0, end = 0;  // [begin, end)
        std::function<uint8_t(uint32_t)> read;
        std::function<void(uint32_t, uint8_t)> write;
        std::function<bool()> active;  // empty: always decodes
    };
    void mapWindow(MemoryWindow window);

    // A safe point: delivers the hardware interrupts that the interrupt
    // controller holds while the interrupt flag is set, each through its
    // vector (08h + line).
    void deliverPendingInterrupts();

    // Time and input.
    void setFrontEnd(FrontEnd* frontEnd) {
        frontEnd_ = frontEnd;
        safePoints_ = frontEnd && frontEnd->wantsSafePoints();
    }
    FrontEnd* frontEnd() const { return frontEnd_; }
    // Set by a host signal handler (the one thing it may write): the next INT
    // passes the front end's safe point even where it wants none, so that the
    // run can end there.
    static inline volatile std::sig_atomic_t stopAtNextInterrupt = 0;
    // The running program waits for a key: the front end lets time pass and
    // may type the next key. Throws InputExhausted when no key will come.
    void waitForInput();
    // The same from a read that waits until a key comes (INT 16h 00h, 10h;
    // DOS's console input, which polls): while in it, waitingForKeyPress() is true.
    void waitForKeyPress();
    bool waitingForKeyPress() const { return waitingForKeyPress_; }
    // Marks a wait for a key that polls (DOS's idle loop) for as long as it lasts.
    class KeyPressWait {
    public:
        explicit KeyPressWait(Machine& machine) : machine_(machine), before_(machine.waitingForKeyPress_) {
            machine_.waitingForKeyPress_ = true;
        }
        ~KeyPressWait() { machine_.waitingForKeyPress_ = before_; }
        KeyPressWait(const KeyPressWait&) = delete;
        KeyPressWait& operator=(const KeyPressWait&) = delete;

    private:
        Machine& machine_;
        bool before_;
    };
    // The BIOS and DOS are installed: their vectors 08h, 1Ch (the timer) and
    // 28h (DOS's idle call) are the firmware's own.
    void recordFirmwareVectors();
    // Whether a program has taken the timer or DOS's idle call (or the
    // firmware's vectors were never recorded): then ticks and idle calls must
    // come on time while it waits.
    bool idleHooked() const;
    // Whether INT 17h is the firmware's own and no trace watches the calls:
    // then a byte that the port takes at once needs no trip through the vector.
    bool printerBiosDirect() const;
    bool inputEnded() { return frontEnd_ && frontEnd_->inputEnded(); }
    // One timer tick passes: IRQ 0 is raised and delivered.
    void tick();

    // The devices: IRQ 0 is the timer's, IRQ 1 the keyboard's.
    Pic& pic() { return *pic_; }
    Pit& pit() { return *pit_; }
    KeyboardController& keyboard() { return *keyboard_; }
    PrinterPort& printer() { return *printer_; }
    // The display installed on the machine (installVideo in video.h);
    // MachineFault when there is none.
    Video& video();
    void setVideo(Video& video) { video_ = &video; }

    // Hands a part to the machine, which owns it from then on. The parts are
    // taken down in the reverse order of their installing (the firmware
    // before the display it drives), all before the machine's own devices.
    template <class Part>
    Part& install(std::unique_ptr<Part> part) {
        Part& installed = *part;
        parts_.push_back(std::move(part));
        return installed;
    }
    bool hasInstalledParts() const { return !parts_.empty(); }

private:
    struct Handler {
        uint32_t serial = 0;
        std::string name;
        InterruptHandler run;  // when direct.call is null
        DirectHandler direct;
    };
    using HandlerPtr = std::shared_ptr<const Handler>;
    // What a vector pointed to when last looked up: its handler (null for
    // none), valid while the vector and the handler table are unchanged.
    struct VectorEntry {
        uint32_t linear = 0xFFFFFFFF;
        uint32_t generation = 0;
        const Handler* handler = nullptr;  // held by handlers_ while the generation holds
    };

    void callHandlerAt(FarPtr target, Regs& regs);
    void callVector(uint8_t n, FarPtr target, Regs& regs);
    void lookUpVector(VectorEntry& entry, uint32_t linear);
    void callTraced(uint8_t n, FarPtr target, Regs& regs);
    void beforeInterrupt();
    void runHandler(const Handler* handler, uint32_t linear, FarPtr target, Regs& regs);
    [[noreturn]] void noCode(FarPtr target) const;
    // A handler taken away or replaced while handlers run stays alive until
    // the outermost one returns: one of them may be the running handler.
    void retire(HandlerPtr handler);
    void releaseRetired();
    HandlerId placeHandler(FarPtr at, Handler handler);
    // Whether [at, at + count) is plain RAM: inside one segment, no display window, no ROM.
    bool plainRam(FarPtr at, uint32_t count) const;

    MachineConfig config_;
    std::vector<uint8_t> memory_;
    std::unordered_map<uint32_t, HandlerPtr> handlers_;  // by linear address
    // Per vector, so that an INT finds its handler without a hash lookup.
    std::array<VectorEntry, 256> vectorTable_{};
    uint32_t handlersGeneration_ = 1;  // counts changes of handlers_
    int runningHandlers_ = 0;          // native handlers running now, nested
    std::vector<HandlerPtr> retired_;
    uint32_t nextHandlerSerial_ = 1;
    uint16_t nextRomOffset_ = 0;
    struct PortDevice {
        PortRead read;
        PortWrite write;
    };
    std::unordered_map<uint16_t, PortDevice> ports_;
    std::vector<MemoryWindow> windows_;
    bool interruptFlag_ = true;
    bool waitingForKeyPress_ = false;
    bool firmwareVectors_ = false;  // recordFirmwareVectors was called
    FarPtr biosTick_{}, biosUserTick_{}, dosIdle_{}, biosPrinter_{};
    FrontEnd* frontEnd_ = nullptr;
    bool safePoints_ = false;  // frontEnd_ wants its safePoint calls
    std::unique_ptr<InterruptTrace> trace_;

    std::unique_ptr<Pic> pic_;
    std::unique_ptr<Pit> pit_;
    std::unique_ptr<KeyboardController> keyboard_;
    std::unique_ptr<PrinterPort> printer_;
    Video* video_ = nullptr;  // one of the parts
    std::vector<std::unique_ptr<MachinePart>> parts_;
};

}  // namespace pcbox
