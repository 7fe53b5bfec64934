// The parallel port LPT1 (378h-37Ah) and where its bytes go on the host:
// a file, a device, or a command's standard input. Nothing is created on the
// host until the first byte is sent.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace pcbox {

class Machine;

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

    explicit PrinterPort(Machine& machine);
    ~PrinterPort();
    PrinterPort(const PrinterPort&) = delete;
    PrinterPort& operator=(const PrinterPort&) = delete;

    // "" the default path, "|COMMAND" a pipe into COMMAND, else a file or device.
    void setTarget(std::string target);
    void setDefaultPath(std::filesystem::path path);
    void setFault(Fault fault);

    // INT 17h AH: 90h ready; time-out for not ready, out of paper, I/O error
    // for a write fault (also when the host target failed).
    uint8_t status() const;
    // The DOS critical-error code: 0 none, 2 not ready, 9 out of paper, 10 write fault.
    int criticalErrorCode() const;
    // Takes one byte; false when the printer is faulted or the host target failed.
    bool write(uint8_t byte);
    // Pushes buffered bytes to the host; false when that fails.
    bool flush();

private:
    Fault effectiveFault() const;
    bool open();
    void close();
    uint8_t hardwareStatus() const;
    void writeControl(uint8_t value);

    Machine& machine_;
    std::string target_;
    std::filesystem::path defaultPath_ = "LPT1.PRN";
    Fault fault_ = Fault::None;
    bool hostFailed_ = false;
    int fd_ = -1;
    FILE* pipe_ = nullptr;
    std::vector<uint8_t> buffer_;
    uint8_t data_ = 0;
    uint8_t control_ = 0x0C;  // not reset, selected, strobe idle
};

}  // namespace pcbox
