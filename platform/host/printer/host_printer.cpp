#include "platform/host/printer/host_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/dos/host_drive.h"

extern char** environ;

namespace pcbox::printer {

namespace {

// How long a command that is asked to end gets before it is made to.
constexpr auto kGraceForCommand = std::chrono::seconds(2);
constexpr int kReapEveryMs = 10;

// How a command ended; empty when it exited with 0.
std::string exitDescription(int status) {
    if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 0) return "";
    int code = WEXITSTATUS(status);
    std::string text = "exited with status " + std::to_string(code);
    // The shell's own codes for a command it could not run.
    if (code == 127) text += " (command not found)";
    if (code == 126) text += " (command cannot be run)";
    return text;
}

// SIGPIPE stays held while a pipe or FIFO is open, so that a reader that goes
// away fails the write instead of ending the session; the signal that such a
// write raises is taken away at once. One mask change at the open, one at the close.
sigset_t pipeSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

bool holdPipeSignal(sigset_t& before) {
    sigset_t set = pipeSignal();
    if (pthread_sigmask(SIG_BLOCK, &set, &before) != 0) return false;
    return !sigismember(&before, SIGPIPE);
}

void takeAwayPipeSignal() {
    sigset_t set = pipeSignal();
    timespec zero{0, 0};
    while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {}
}

void releasePipeSignal() {
    sigset_t set = pipeSignal();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

HostPrinter::HostPrinter(HostPrinterSettings settings) : settings_(std::move(settings)) {}

HostPrinter::~HostPrinter() {
    std::string ignored;
    close(ignored);
}

std::string HostPrinter::name() const {
    if (isCommand()) return settings_.target.substr(1);
    return settings_.target.empty() ? settings_.defaultPath.string() : settings_.target;
}

bool HostPrinter::openCommand(std::string& error) {
#ifdef __EMSCRIPTEN__
    error = "the printer command '" + name() + "' could not be started: there are no commands here";
    return false;
#else
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        error = "the printer command '" + name() + "' could not be started: " + std::strerror(errno);
        return false;
    }
    sigset_t before;
    pipeSignalHeld_ = holdPipeSignal(before);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The command gets the signal mask the session had, SIGPIPE not held.
    posix_spawnattr_setsigmask(&attributes, &before);
    // A group of its own, so that ending it ends what its shell started too.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    // The user named this command as the printer: running it is the job.
    std::string command = name();
    char shell[] = "/bin/sh", dashC[] = "-c";
    char* argv[] = {shell, dashC, command.data(), nullptr};
    int e = posix_spawn(&command_, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[0]);
    if (e != 0) {
        ::close(ends[1]);
        command_ = -1;
        error = "the printer command '" + name() + "' could not be started: " + std::strerror(e);
        return false;
    }
    fd_ = ends[1];
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    return true;
#endif
}

bool HostPrinter::openFile(std::string& error) {
    // Never emptied at the open: first it must be known not to be a file the PC has open.
    int fd;
    if (settings_.target.empty()) {
        // The default file lies in drive C:'s directory and obeys its rules:
        // a link that leads out of the drive is not followed, and printing
        // then fails as a write fault.
        fd = openInside(settings_.defaultPath.parent_path(), settings_.defaultPath, O_WRONLY | O_CREAT);
    } else {
        // Non-blocking: a FIFO with nobody reading is not ready, and a device may be busy.
        fd = ::open(settings_.target.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0 && errno == ENXIO) {
            noReader_ = true;
            return true;
        }
    }
    if (fd < 0) {
        error = "cannot open the printer file '" + name() + "': " + std::strerror(errno);
        return false;
    }
    noReader_ = false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = "cannot open the printer file '" + name() + "': " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (settings_.openInPc && settings_.openInPc(fd)) {
        ::close(fd);
        error = "the printer file '" + name() + "' is a file the PC has open: nothing is printed into it";
        return false;
    }
    // Emptied only once it is this run's: another run printing into it keeps its job whole.
    if (S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) {
            inUse_ = true;  // busy: looked at again at the next write
            return true;
        }
        error = "cannot lock the printer file '" + name() + "': " + std::strerror(e);
        return false;
    }
    inUse_ = false;
    if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        error = "cannot empty the printer file '" + name() + "': " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        sigset_t before;
        pipeSignalHeld_ = holdPipeSignal(before);
    }
    fd_ = fd;
    holding_ = S_ISREG(st.st_mode) && settings_.holdBytes > 0;
    return true;
}

HostPrinter::Opened HostPrinter::open(std::string& error) {
    if (failed_ || closed_) {
        error = "the printer '" + name() + "' failed before";
        return Opened::Failed;
    }
    if (fd_ >= 0) return Opened::Yes;
    bool ok = isCommand() ? openCommand(error) : openFile(error);
    if (!ok) {
        failed_ = true;
        return Opened::Failed;
    }
    return fd_ >= 0 ? Opened::Yes : Opened::NotYet;
}

bool HostPrinter::write(const uint8_t* data, size_t size, size_t& taken, std::string& error) {
    taken = 0;
    switch (open(error)) {
        case Opened::Failed: return false;
        case Opened::NotYet: return true;
        case Opened::Yes: break;
    }
    if (!holding_) return writeOut(data, size, taken, error);
    if (held_.empty()) held_.reserve(std::min(settings_.holdBytes, size_t(1) << 20));
    held_.insert(held_.end(), data, data + size);
    taken = size;
    jobBytes_ += uint64_t(size);
    return held_.size() < settings_.holdBytes || writeHeld(error);
}

bool HostPrinter::writeHeld(std::string& error) {
    if (held_.empty() || fd_ < 0) return true;
    // A regular file takes all or fails: it is never full for now.
    size_t taken = 0;
    const uint64_t jobBytes = jobBytes_;
    bool ok = writeOut(held_.data(), held_.size(), taken, error);
    jobBytes_ = jobBytes;  // counted when they were held
    if (ok && taken < held_.size()) {
        failed_ = true;
        error = "cannot write the printer file '" + name() + "': it took only part of the printer data";
        ok = false;
    }
    held_.clear();
    return ok;
}

bool HostPrinter::writeOut(const uint8_t* data, size_t size, size_t& taken, std::string& error) {
    taken = 0;
    while (taken < size) {
        ssize_t n = ::write(fd_, data + taken, size - taken);
        if (n > 0) {
            taken += size_t(n);
            jobBytes_ += uint64_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;  // the target is full for now
        int e = n < 0 ? errno : ENOSPC;
        failed_ = true;
        if (e == EPIPE) {
            if (pipeSignalHeld_) takeAwayPipeSignal();
            if (isCommand()) {
                commandStopped_ = true;  // told with its exit status when it is closed
                error.clear();
                return false;
            }
            error = "the printer file '" + name() + "' stopped taking the printer data before its end";
            return false;
        }
        error = "cannot write the printer file '" + name() + "': " + std::strerror(e);
        return false;
    }
    return true;
}

bool HostPrinter::endJob(std::string& error) {
    // The job's bytes are in the file before anyone is told it ended.
    if (!writeHeld(error)) return false;
    jobBytes_ = 0;
    if (settings_.jobEnded) settings_.jobEnded();
    return true;
}

bool HostPrinter::waitUntilReady(int milliseconds) {
    if (stopAsked()) return false;
    if (fd_ >= 0) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, milliseconds);
    } else if (milliseconds > 0) {
        // A FIFO without a reader, or a file another run holds, is looked at again when the wait is over.
        ::poll(nullptr, 0, milliseconds);
    }
    return !stopAsked();
}

std::string HostPrinter::waitForCommand() {
    using Clock = std::chrono::steady_clock;
    bool ending = false, stopSeen = false;
    Clock::time_point since{};
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(command_, &status, WNOHANG);
        if (done == command_) {
            command_ = -1;
            // A command ended here because the run stopped is told as that.
            return ending && WIFSIGNALED(status) ? "" : exitDescription(status);
        }
        if (done < 0 && errno != EINTR) {
            command_ = -1;
            return std::string("could not be waited for: ") + std::strerror(errno);
        }
        Clock::time_point now = Clock::now();
        if (!stopSeen && stopAsked()) {
            // The run is being stopped: the command has its whole input, and a grace to finish it.
            stopSeen = true;
            since = now;
        } else if (stopSeen && !ending && now - since > kGraceForCommand) {
            ending = true;
            ::kill(-command_, SIGTERM);
            since = now;
        } else if (ending && now - since > kGraceForCommand) {
            ::kill(-command_, SIGKILL);
        }
        ::poll(nullptr, 0, kReapEveryMs);
    }
}

int HostPrinter::endCommandGroup() {
    // Its input stays open meanwhile, so that nothing in the group reads a
    // clean end of a job it did not get whole. The leader is reaped only after
    // the KILL for what is left, so the group's id is still its own then.
    using Clock = std::chrono::steady_clock;
    ::kill(-command_, SIGTERM);
    Clock::time_point until = Clock::now() + kGraceForCommand;
    for (;;) {
        siginfo_t info{};
        int r = ::waitid(P_PID, id_t(command_), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((r == 0 && info.si_pid == command_) || (r < 0 && errno != EINTR) || Clock::now() > until) break;
        ::poll(nullptr, 0, kReapEveryMs);
    }
    ::kill(-command_, SIGKILL);
    int status = 0;
    while (::waitpid(command_, &status, 0) < 0 && errno == EINTR) {}
    command_ = -1;
    return status;
}

void HostPrinter::closeOutput() {
    fd_ = -1;
    if (pipeSignalHeld_) {
        releasePipeSignal();
        pipeSignalHeld_ = false;
    }
}

std::string HostPrinter::cutOff(size_t dropped) {
    if (closed_ || (jobBytes_ == 0 && dropped == 0)) return {};
    closed_ = true;
    std::string gone = std::to_string(jobBytes_) + (jobBytes_ == 1 ? " byte" : " bytes");
    std::string line;
    if (command_ > 0) {
        endCommandGroup();
        line = "the print job was cut off after " + gone + ": the printer command '" + name() +
               "' was ended before its input was closed";
    } else if (fd_ < 0) {
        line = "the print job was cut off before the printer file '" + name() + "' took any of it";
    } else {
        line = "the print job was cut off after " + gone + ": the printer file '" + name() + "' holds only its start";
    }
    std::string ignored;  // the line says what the file holds
    writeHeld(ignored);
    if (fd_ >= 0) ::close(fd_);
    closeOutput();
    return line;
}

bool HostPrinter::close(std::string& error) {
    if (closed_) return true;
    closed_ = true;
    bool ok = true;
    // A command given up on is ended before its input closes, as a cut job is.
    std::string ending;
    bool ended = command_ > 0 && gaveUp_;
    if (ended) {
        int status = endCommandGroup();
        ending = WIFSIGNALED(status) ? "" : exitDescription(status);
    }
    std::string closeError;
    const bool heldOut = writeHeld(closeError);
    if (fd_ >= 0 && ::close(fd_) != 0 && !isCommand() && errno != EINTR && heldOut)
        closeError = "cannot write the printer file '" + name() + "': " + std::strerror(errno);
    if (ended || command_ > 0) {
        if (!ended) ending = waitForCommand();
        bool stopped = commandStopped_ || gaveUp_;
        if (stopped || !ending.empty()) {
            std::string what = stopped ? "stopped reading the printer data" : "";
            if (stopped && ending.empty()) what += " before its end";
            if (stopped && !ending.empty()) what += " and ";
            error = "the printer command '" + name() + "' " + what + ending;
            ok = false;
        }
    } else if (gaveUp_) {
        error = inUse_      ? "the printer file '" + name() + "' is in use by another run: nothing was printed into it"
                : noReader_ ? "the printer file '" + name() + "' was never opened for reading: nothing was printed"
                            : "the printer file '" + name() + "' stopped taking the printer data before its end";
        ok = false;
    } else if (!closeError.empty()) {
        error = closeError;
        ok = false;
    }
    closeOutput();
    return ok;
}

std::unique_ptr<PrinterSink> makeHostPrinter(HostPrinterSettings settings) {
    return std::make_unique<HostPrinter>(std::move(settings));
}

}  // namespace pcbox::printer
