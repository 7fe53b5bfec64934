#include "platform/machine/printer_port.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/machine/machine.h"

namespace pcbox {

namespace {
constexpr uint8_t kStrobe = 0x01;
// Each wait at the end of a run, between looks at the target.
constexpr int kEndWaitMs = 100;
}  // namespace

PrinterPort::PrinterPort(Machine& machine) : machine_(machine) {
    buffer_.reserve(kBlockSize);
    machine_.mapPort(
        kBasePort, [this] { return data_; }, [this](uint8_t v) { data_ = v; });
    machine_.mapPort(
        uint16_t(kBasePort + 1), [this] { return hardwareStatus(); }, nullptr);
    machine_.mapPort(
        uint16_t(kBasePort + 2), [this] { return uint8_t(control_ | 0xE0); }, [this](uint8_t v) { writeControl(v); });
}

PrinterPort::~PrinterPort() { finish(); }

void PrinterPort::setFault(Fault fault) { fault_ = fault; }

void PrinterPort::setSink(std::unique_ptr<PrinterSink> sink) {
    finish();
    sink_ = std::move(sink);
    sinkClosed_ = false;
    cut_ = false;
    hostFailed_ = false;
    timedOut_ = false;
}

void PrinterPort::fail(std::string message) {
    hostFailed_ = true;
    if (hostError_.empty()) hostError_ = std::move(message);
}

PrinterPort::Fault PrinterPort::effectiveFault() const {
    if (fault_ != Fault::None) return fault_;
    return hostFailed_ ? Fault::WriteFault : Fault::None;
}

bool PrinterPort::busy() const { return buffer_.size() >= kBlockSize; }

uint8_t PrinterPort::status() const {
    switch (effectiveFault()) {
        case Fault::None: return busy() ? kSelected : uint8_t(kNotBusy | kSelected);
        case Fault::NotReady: return kTimeOut | kIoError;
        case Fault::Paper: return kOutOfPaper | kSelected | kIoError;
        case Fault::WriteFault: return kSelected | kIoError;
    }
    return kIoError;
}

int PrinterPort::criticalErrorCode() const {
    switch (effectiveFault()) {
        case Fault::None: return 0;
        case Fault::NotReady: return 2;
        case Fault::Paper: return 9;
        case Fault::WriteFault: return 10;
    }
    return 10;
}

uint8_t PrinterPort::hardwareStatus() const {
    // Port 379h: busy, acknowledge and error are active low; bits 0-2 read 1.
    Fault f = effectiveFault();
    uint8_t s = 0x07 | 0x40;
    if (f == Fault::None) s |= 0x08;
    if (f == Fault::None && !busy()) s |= 0x80;
    if (f == Fault::Paper) s |= 0x20;
    if (f != Fault::NotReady) s |= 0x10;
    return s;
}

void PrinterPort::writeControl(uint8_t value) {
    // The byte on the data lines is taken on the strobe's falling edge
    // (a busy printer misses it, as a real one does).
    bool wasStrobe = control_ & kStrobe;
    control_ = uint8_t(value & 0x1F);
    if (wasStrobe && !(value & kStrobe)) write(data_);
}

bool PrinterPort::push() {
    if (buffer_.empty() || hostFailed_) return !hostFailed_;
    if (!sink_ || cut_) {
        buffer_.clear();  // nothing behind the port
        return true;
    }
    size_t taken = 0;
    std::string error;
    bool ok = sink_->write(buffer_.data(), buffer_.size(), taken, error);
    if (!ok) {
        buffer_.clear();
        fail(error);
        return false;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(std::min(taken, buffer_.size())));
    if (taken > 0) timedOut_ = false;  // it takes bytes again
    return true;
}

bool PrinterPort::write(uint8_t byte) {
    if (effectiveFault() != Fault::None) return false;
    if (busy() && !push()) return false;
    if (busy()) return false;
    buffer_.push_back(byte);
    // A full block goes out at once; a failure shows at the next byte.
    if (busy()) push();
    return true;
}

size_t PrinterPort::write(const uint8_t* data, size_t size) {
    // As write(byte) for each byte in turn, a block at a time.
    size_t taken = 0;
    while (taken < size && effectiveFault() == Fault::None) {
        if (busy() && !push()) break;
        if (busy()) break;
        const size_t k = std::min(kBlockSize - buffer_.size(), size - taken);
        buffer_.insert(buffer_.end(), data + taken, data + taken + k);
        taken += k;
        if (busy()) push();
    }
    return taken;
}

bool PrinterPort::flush() { return push(); }

bool PrinterPort::waitReady(int milliseconds) {
    if (!busy()) return true;
    if (!push()) return true;  // failed: no longer busy, but faulted
    if (!busy()) return true;
    if (sink_) sink_->waitUntilReady(milliseconds);
    push();
    return !busy();
}

void PrinterPort::endJob() {
    push();
    // A job cut short ends as cut, on its way out of the program too.
    if (!sink_ || hostFailed_ || cut_) return;
    std::string error;
    if (!sink_->endJob(error)) fail(error);
}

void PrinterPort::drainAtEnd() {
    // A target that timed out in the program's wait gets no second one.
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastProgress = Clock::now();
    while (!buffer_.empty() && sink_ && !hostFailed_ && !timedOut_) {
        size_t before = buffer_.size();
        if (!push() || buffer_.empty()) return;
        if (buffer_.size() < before) lastProgress = Clock::now();
        if (Clock::now() - lastProgress > std::chrono::milliseconds(kPatienceAtEndMs)) break;
        if (!sink_->waitUntilReady(kEndWaitMs)) break;
    }
    if (!buffer_.empty() && sink_ && !hostFailed_) sink_->giveUp();
    buffer_.clear();
}

void PrinterPort::cutShort() {
    if (cut_) return;
    cut_ = true;
    size_t dropped = buffer_.size();
    buffer_.clear();
    if (!sink_ || sinkClosed_ || hostFailed_) return;
    cutLine_ = sink_->cutOff(dropped);
}

PrinterReport PrinterPort::finish() {
    drainAtEnd();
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
    if (!cutLine_.empty()) report.lines.push_back(std::exchange(cutLine_, {}));
    return report;
}

}  // namespace pcbox
