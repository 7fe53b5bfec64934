// The parallel port LPT1 (378h-37Ah). Its bytes go to a sink that the host
// provides: a host file, device or command, or the virtual printer. The port
// gathers them in a block of its own and hands the block on when it is full,
// when DOS's write is done, or when asked; the port itself does no host I/O.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pcbox {

class Machine;

// A printer on the host side that takes LPT1's bytes. The machine knows only
// this interface; the host decides what stands behind it. Each call that
// fails says why in error, in a few words of its own.
class PrinterSink {
public:
    virtual ~PrinterSink() = default;
    // Takes what it can of data without waiting and says how much in taken
    // (a sink that never waits takes it all). False when the sink failed.
    virtual bool write(const uint8_t* data, size_t size, size_t& taken, std::string& error) = 0;
    // Waits until the sink may take bytes again, at most milliseconds. False
    // when waiting is pointless now (the run is being stopped).
    virtual bool waitUntilReady(int /*milliseconds*/) { return true; }
    // The port stops waiting: what the sink did not take is dropped.
    virtual void giveUp() {}
    // DOS closed LPT1: the job is over and its last page comes out.
    virtual bool endJob(std::string& error) = 0;
    // The run is over: the last page out and the output closed.
    virtual bool close(std::string& error) = 0;
    // The run was cut short (a signal, a closed window): a job in progress is
    // not finished, what was finished before is kept, and the output is
    // closed. dropped: bytes of the job that never reached the sink. A line
    // on what was cut, or "" when no job was in progress (close then follows).
    virtual std::string cutOff(size_t /*dropped*/) { return {}; }
    // What it has to tell at the end (skipped sequences, damaged data), a line each.
    virtual std::vector<std::string> notes() { return {}; }
};

// The printer's account of a run, for standard error.
struct PrinterReport {
    bool failed = false;             // the host side failed: a file, a write, the command's exit
    std::vector<std::string> lines;  // one line each, without a program name in front
};

class PrinterPort {
public:
    enum class Fault { None, NotReady, Paper, WriteFault };

    static constexpr uint16_t kBasePort = 0x378;
    // INT 17h status bits.
    static constexpr uint8_t kTimeOut = 0x01;
    static constexpr uint8_t kIoError = 0x08;
    static constexpr uint8_t kSelected = 0x10;
    static constexpr uint8_t kOutOfPaper = 0x20;
    static constexpr uint8_t kAcknowledge = 0x40;
    static constexpr uint8_t kNotBusy = 0x80;
    // The port's block: bytes are handed to the sink this many at a time at most.
    static constexpr size_t kBlockSize = 4096;
    // How long the end of a run waits for a target that takes nothing.
    static constexpr int kPatienceAtEndMs = 20000;

    explicit PrinterPort(Machine& machine);
    ~PrinterPort();
    PrinterPort(const PrinterPort&) = delete;
    PrinterPort& operator=(const PrinterPort&) = delete;

    void setFault(Fault fault);
    // Bytes go to sink from now on. Without one, LPT1 takes bytes and drops them.
    void setSink(std::unique_ptr<PrinterSink> sink);

    // INT 17h AH: 90h ready, 10h busy; time-out for not ready, out of paper,
    // I/O error for a write fault (also when the host target failed).
    uint8_t status() const;
    // The DOS critical-error code: 0 none, 2 not ready, 9 out of paper, 10 write fault.
    int criticalErrorCode() const;
    // Takes one byte; false when the printer is faulted, the host target
    // failed, or the port is busy (the target takes nothing now).
    bool write(uint8_t byte);
    // The same for bytes in turn, until one is not taken: how many were.
    size_t write(const uint8_t* data, size_t size);
    // Hands the block to the sink, as much as it takes now; false when the host side failed.
    bool flush();
    // The target does not take bytes now and the block is full.
    bool busy() const;
    // Waits at most milliseconds for the target to take bytes; true once the port is not busy.
    bool waitReady(int milliseconds);
    // The BIOS timed out waiting on the port: the program was told.
    void timedOut() { timedOut_ = true; }
    // DOS closed the last handle of LPT1 or PRN.
    void endJob();
    // The run was cut short: what the port holds is dropped and the sink
    // told, before finish, so that a job in progress never looks whole.
    void cutShort();
    // Ends the run's printing: what is left handed out (waiting for a slow
    // target, never for one that timed out), the sink closed. Tells each failure once.
    PrinterReport finish();

private:
    Fault effectiveFault() const;
    uint8_t hardwareStatus() const;
    void writeControl(uint8_t value);
    void fail(std::string message);
    // One attempt to hand the block on; false when the sink failed.
    bool push();
    void drainAtEnd();

    Machine& machine_;
    Fault fault_ = Fault::None;
    bool hostFailed_ = false;
    std::string hostError_;  // the first host failure, in words
    bool timedOut_ = false;
    std::unique_ptr<PrinterSink> sink_;
    bool sinkClosed_ = false;
    bool cut_ = false;     // the run was cut short: nothing more goes out
    std::string cutLine_;  // what cutShort has to tell
    std::vector<uint8_t> buffer_;
    uint8_t data_ = 0;
    uint8_t control_ = 0x0C;  // not reset, selected, strobe idle
};

}  // namespace pcbox
