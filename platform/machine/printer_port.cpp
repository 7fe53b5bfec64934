#include "platform/machine/printer_port.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/dos/host_drive.h"
#include "platform/machine/machine.h"

namespace pcbox {

namespace {
constexpr size_t kBufferLimit = 4096;
constexpr uint8_t kStrobe = 0x01;

// Writes all bytes to fd. SIGPIPE is held back during the write so that a
// command that ends early fails the write instead of ending the session.
bool writeAll(int fd, const uint8_t* data, size_t size) {
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    bool ok = true;
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        data += n;
        size -= size_t(n);
    }
    if (!ok && errno == EPIPE && !sigismember(&oldSet, SIGPIPE)) {
        timespec zero{0, 0};
        sigtimedwait(&pipeSet, nullptr, &zero);  // take away the pending SIGPIPE
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    return ok;
}

// How a command ended, as pclose reports it; empty when it exited with 0.
std::string exitDescription(int status) {
    if (status == -1) return std::string("could not be waited for: ") + std::strerror(errno);
    if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 0) return "";
    int code = WEXITSTATUS(status);
    std::string text = "exited with status " + std::to_string(code);
    // The shell's own codes for a command it could not run.
    if (code == 127) text += " (command not found)";
    if (code == 126) text += " (command cannot be run)";
    return text;
}
}  // namespace

PrinterPort::PrinterPort(Machine& machine) : machine_(machine) {
    machine_.mapPort(kBasePort, [this] { return data_; }, [this](uint8_t v) { data_ = v; });
    machine_.mapPort(uint16_t(kBasePort + 1), [this] { return hardwareStatus(); }, nullptr);
    machine_.mapPort(uint16_t(kBasePort + 2), [this] { return uint8_t(control_ | 0xE0); },
                     [this](uint8_t v) { writeControl(v); });
}

PrinterPort::~PrinterPort() { close(); }

void PrinterPort::setTarget(std::string target) {
    close();
    target_ = std::move(target);
    hostFailed_ = false;
}

void PrinterPort::setDefaultPath(std::filesystem::path path) {
    if (target_.empty()) close();
    defaultPath_ = std::move(path);
    hostFailed_ = false;
}

void PrinterPort::setFault(Fault fault) { fault_ = fault; }

void PrinterPort::setSink(std::unique_ptr<PrinterSink> sink) {
    close();
    sink_ = std::move(sink);
    sinkClosed_ = false;
    hostFailed_ = false;
}

void PrinterPort::fail(std::string message) {
    hostFailed_ = true;
    if (hostError_.empty()) hostError_ = std::move(message);
}

std::string PrinterPort::targetName() const {
    if (!target_.empty() && target_[0] == '|') return target_.substr(1);
    return target_.empty() ? defaultPath_.string() : target_;
}

PrinterPort::Fault PrinterPort::effectiveFault() const {
    if (fault_ != Fault::None) return fault_;
    return hostFailed_ ? Fault::WriteFault : Fault::None;
}

uint8_t PrinterPort::status() const {
    switch (effectiveFault()) {
        case Fault::None:
            return kNotBusy | kSelected;
        case Fault::NotReady:
            return kTimeOut | kIoError;
        case Fault::Paper:
            return kOutOfPaper | kSelected | kIoError;
        case Fault::WriteFault:
            return kSelected | kIoError;
    }
    return kIoError;
}

int PrinterPort::criticalErrorCode() const {
    switch (effectiveFault()) {
        case Fault::None:
            return 0;
        case Fault::NotReady:
            return 2;
        case Fault::Paper:
            return 9;
        case Fault::WriteFault:
            return 10;
    }
    return 10;
}

uint8_t PrinterPort::hardwareStatus() const {
    // Port 379h: busy, acknowledge and error are active low; bits 0-2 read 1.
    Fault f = effectiveFault();
    uint8_t s = 0x07 | 0x40;
    if (f == Fault::None) s |= 0x80 | 0x08;
    if (f == Fault::Paper) s |= 0x20;
    if (f != Fault::NotReady) s |= 0x10;
    return s;
}

void PrinterPort::writeControl(uint8_t value) {
    // The byte on the data lines is taken on the strobe's falling edge.
    bool wasStrobe = control_ & kStrobe;
    control_ = uint8_t(value & 0x1F);
    if (wasStrobe && !(value & kStrobe)) {
        if (write(data_)) flush();
    }
}

bool PrinterPort::open() {
    if (sink_) return !hostFailed_;
    if (fd_ >= 0) return true;
    if (hostFailed_) return false;
    if (!target_.empty() && target_[0] == '|') {
        // The user named this command as the printer: running it is the job.
        pipe_ = ::popen(target_.c_str() + 1, "w");
        if (!pipe_) {
            fail("the printer command '" + targetName() + "' could not be started: " + std::strerror(errno));
            return false;
        }
        fd_ = fileno(pipe_);
        return true;
    }
    if (target_.empty()) {
        // The default file lies in drive C:'s directory and obeys its rules:
        // a link that leads out of the drive is not followed, and printing
        // then fails as a write fault.
        fd_ = openInside(defaultPath_.parent_path(), defaultPath_, O_WRONLY | O_CREAT | O_TRUNC);
    } else {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd_ < 0) {
        fail("cannot open the printer file '" + (target_.empty() ? defaultPath_.string() : target_) + "': " + std::strerror(errno));
        return false;
    }
    return true;
}

bool PrinterPort::write(uint8_t byte) {
    if (effectiveFault() != Fault::None) return false;
    if (!open()) return false;
    buffer_.push_back(byte);
    if (buffer_.size() >= kBufferLimit) return flush();
    return true;
}

bool PrinterPort::flush() {
    if (buffer_.empty()) return !hostFailed_;
    if (sink_) {
        std::string error;
        bool ok = sink_->write(buffer_.data(), buffer_.size(), error);
        buffer_.clear();
        if (!ok) fail(error);
        return ok;
    }
    if (fd_ < 0) {
        buffer_.clear();
        return false;
    }
    bool ok = writeAll(fd_, buffer_.data(), buffer_.size());
    int writeErrno = errno;
    buffer_.clear();
    if (!ok) {
        if (pipe_) {
            commandStopped_ = true;  // told with its exit status when it is closed
            hostFailed_ = true;
        } else {
            fail("cannot write the printer file '" + targetName() + "': " + std::strerror(writeErrno));
        }
    }
    return ok;
}

void PrinterPort::endJob() {
    flush();
    if (!sink_ || hostFailed_) return;
    std::string error;
    if (!sink_->endJob(error)) fail(error);
}

PrinterReport PrinterPort::finish() {
    flush();
    close();
    PrinterReport report;
    if (sink_ && !sinkClosed_) {
        sinkClosed_ = true;
        std::string error;
        if (!sink_->close(error)) fail(error);
        report.lines = sink_->notes();
    }
    if (!hostError_.empty()) {
        report.failed = true;
        report.lines.insert(report.lines.begin(), hostError_);
        hostError_.clear();
    }
    return report;
}

void PrinterPort::close() {
    if (fd_ >= 0) flush();
    if (pipe_) {
        std::string ending = exitDescription(::pclose(pipe_));
        pipe_ = nullptr;
        if (commandStopped_ || !ending.empty()) {
            std::string what = commandStopped_ ? "stopped reading the printer data" : "";
            if (commandStopped_ && ending.empty()) what += " before its end";
            if (commandStopped_ && !ending.empty()) what += " and ";
            fail("the printer command '" + targetName() + "' " + what + ending);
        }
        commandStopped_ = false;
    } else if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    buffer_.clear();
}

}  // namespace pcbox
