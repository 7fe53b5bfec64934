// LPT1 into a host file, a device or FIFO, or a command's standard input
// (`--lpt1 FILE`, `--lpt1 '|COMMAND'`, or LPT1.PRN in drive C: by default).
// Nothing is made until the first byte. A run takes a printer file for
// itself (an advisory lock) until it ends: meanwhile the printer is busy for
// another run, which times out as a shared printer makes it do. Writes never wait: a target that does
// not take bytes now (a full pipe, a FIFO with nobody reading) leaves them
// with the port, which is then busy.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/printer_port.h"

namespace pcbox::printer {

struct HostPrinterSettings {
    std::string target;                 // "" the default file, "|COMMAND", else a file or device
    std::filesystem::path defaultPath;  // LPT1.PRN in drive C:'s directory
    // Whether the PC has this host file open (it is then never emptied).
    std::function<bool(int fd)> openInPc;
    // The run is being stopped: no wait goes on.
    std::function<bool()> stopAsked;
    // A job ended: its bytes have gone to the target.
    std::function<void()> jobEnded;
    // Bytes for a regular file held until this many have come (or the job
    // ends, or the run), then written at once: for a file system that pays
    // for each write and each step of a file's growth (0: each block at once).
    // A write error then shows at the write that sends them, or the job's end.
    size_t holdBytes = 0;
};

class HostPrinter : public PrinterSink {
public:
    explicit HostPrinter(HostPrinterSettings settings);
    ~HostPrinter() override;

    bool write(const uint8_t* data, size_t size, size_t& taken, std::string& error) override;
    bool waitUntilReady(int milliseconds) override;
    void giveUp() override { gaveUp_ = true; }
    bool endJob(std::string& error) override;
    bool close(std::string& error) override;
    std::string cutOff(size_t dropped) override;

private:
    enum class Opened { Yes, NotYet, Failed };
    Opened open(std::string& error);
    bool openCommand(std::string& error);
    bool openFile(std::string& error);
    bool isCommand() const { return !settings_.target.empty() && settings_.target[0] == '|'; }
    std::string name() const;
    bool stopAsked() const { return settings_.stopAsked && settings_.stopAsked(); }
    // Waits for the command's end (ending it when the run stops and it does
    // not finish); its exit in words, "" for 0.
    std::string waitForCommand();
    // Ends the command's process group while its input is still open; its wait status.
    int endCommandGroup();
    void closeOutput();
    // Writes out what is held; false (and why) when the file did not take it.
    bool writeHeld(std::string& error);
    bool writeOut(const uint8_t* data, size_t size, size_t& taken, std::string& error);

    HostPrinterSettings settings_;
    int fd_ = -1;
    pid_t command_ = -1;
    uint64_t jobBytes_ = 0;  // taken since the last job's end
    bool failed_ = false;
    bool noReader_ = false;        // a FIFO that nobody reads yet
    bool inUse_ = false;           // a file that another run holds (its lock)
    bool commandStopped_ = false;  // the command stopped reading its input
    bool gaveUp_ = false;
    bool pipeSignalHeld_ = false;
    bool closed_ = false;
    bool holding_ = false;  // a regular file, with holdBytes set
    std::vector<uint8_t> held_;
};

// The sink for an --lpt1 target that is not the virtual printer's.
std::unique_ptr<PrinterSink> makeHostPrinter(HostPrinterSettings settings);

}  // namespace pcbox::printer
