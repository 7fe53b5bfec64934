// Runs a shell script on a pseudo-terminal of its own, as a person's terminal
// would run it, and reads what it draws (answering questions as a terminal
// does, when told what to answer); and pcbox's prompt run that way.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace pcbox::test {

// A terminal's size in cells, and in pixels as it tells them (0: not told).
struct PtySize {
    int columns = 80, rows = 25;
    int xPixels = 0, yPixels = 0;
};

inline winsize windowSize(PtySize size) {
    winsize ws{};
    ws.ws_col = uint16_t(size.columns);
    ws.ws_row = uint16_t(size.rows);
    ws.ws_xpixel = uint16_t(size.xPixels);
    ws.ws_ypixel = uint16_t(size.yPixels);
    return ws;
}

class PtyRun {
public:
    // Runs script in /bin/sh on a new pseudo-terminal of columns x rows in cwd,
    // with TERM=xterm and no desktop to open a window on.
    PtyRun(const std::string& script, const std::filesystem::path& cwd, int rows = 25, int columns = 80)
        : PtyRun(script, cwd, PtySize{columns, rows, 0, 0}) {}
    // Of that size in cells and pixels.
    PtyRun(const std::string& script, const std::filesystem::path& cwd, PtySize size)
        : PtyRun(cwd, size, [&] { execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr)); }) {}
    // The same with child() in place of the shell, in the pseudo-terminal's process (it does not return).
    template <typename Child>
    PtyRun(const std::filesystem::path& cwd, int rows, int columns, Child child)
        : PtyRun(cwd, PtySize{columns, rows, 0, 0}, child) {}
    template <typename Child>
    PtyRun(const std::filesystem::path& cwd, PtySize size, Child child) {
        winsize ws = windowSize(size);
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            if (chdir(cwd.c_str()) != 0) _exit(126);
            setenv("TERM", "xterm", 1);
            unsetenv("COLORTERM");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            child();
            _exit(127);
        }
    }
    ~PtyRun() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;

    bool started() const { return pid_ > 0; }

    // Each time `question` appears in the output, `answer` is typed back, as a terminal does.
    void answer(std::string question, std::string answer) {
        answers_.push_back({std::move(question), std::move(answer), 0});
    }
    // A link between the program and the terminal, as ssh makes one: what the
    // program writes is taken at once, and reaches the terminal (output(),
    // the answers) at bytesPerSecond.
    void linkRate(int bytesPerSecond) {
        rate_ = bytesPerSecond;
        linkStart_ = std::chrono::steady_clock::now();
        delivered_ = 0;
    }
    // Written by the program, not yet at the terminal.
    const std::string& onTheLink() const { return backlog_; }
    // Each time the program writes, after the link has taken it.
    void onWrite(std::function<void(const PtyRun&)> watch) { watch_ = std::move(watch); }
    // The terminal's window resized: the program gets SIGWINCH.
    void resize(PtySize size) {
        winsize ws = windowSize(size);
        ioctl(master_, TIOCSWINSZ, &ws);
    }
    // Reads until done(output) holds or the time is up.
    bool waitUntil(const std::function<bool(const std::string&)>& done, int seconds = 15) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done(output_)) {
            if (eof_ || std::chrono::steady_clock::now() > deadline) return false;
            readSome(100);
            while (readSome(0)) {}
        }
        return true;
    }

    // Reads until text has appeared (after `from`) or the time is up.
    bool waitFor(const std::string& text, size_t from = 0, int seconds = 15) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (output_.find(text, from) == std::string::npos) {
            if (eof_ || std::chrono::steady_clock::now() > deadline) return false;
            readSome(100);
        }
        return true;
    }
    // Reads (and answers) for that long.
    void readFor(int milliseconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!eof_ && std::chrono::steady_clock::now() < until) readSome(10);
    }
    void type(const std::string& bytes) {
        ssize_t ignored = write(master_, bytes.data(), bytes.size());
        (void)ignored;
    }
    // Reads to the end and reaps the shell; its exit status.
    int finish(int seconds = 15) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!readSome(100) && eof_) break;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& output() const { return output_; }

private:
    bool readSome(int milliseconds) {
        if (rate_ > 0 && !backlog_.empty()) milliseconds = std::min(milliseconds, 5);
        pollfd p{master_, POLLIN, 0};
        bool got = false;
        if (poll(&p, 1, milliseconds) > 0) {
            char buffer[8192];
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                eofAfterLink_ = true;  // EIO once the last process on the slave side has gone
                if (rate_ > 0 && !backlog_.empty()) usleep(5000);
            } else {
                got = true;
                if (rate_ > 0) {
                    backlog_.append(buffer, size_t(n));
                    if (watch_) watch_(*this);
                } else {
                    deliver(std::string_view(buffer, size_t(n)));
                }
            }
        }
        if (rate_ > 0) {
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - linkStart_).count();
            size_t due = size_t(seconds * rate_);
            size_t n = std::min(backlog_.size(), due > delivered_ ? due - delivered_ : 0);
            if (n > 0) {
                delivered_ += n;
                std::string part = backlog_.substr(0, n);
                backlog_.erase(0, n);
                deliver(part);
                got = true;
            }
        }
        if (eofAfterLink_ && backlog_.empty()) eof_ = true;
        return got;
    }

    void deliver(std::string_view bytes) {
        output_.append(bytes);
        for (Answer& a : answers_)
            for (size_t at; (at = output_.find(a.question, a.seen)) != std::string::npos;) {
                a.seen = at + a.question.size();
                type(a.answer);
            }
    }

    struct Answer {
        std::string question, answer;
        size_t seen;  // where the next question is looked for
    };

    std::vector<Answer> answers_;
    int master_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    bool eof_ = false;
    bool eofAfterLink_ = false;
    std::string output_;
    int rate_ = 0;
    std::chrono::steady_clock::time_point linkStart_{};
    size_t delivered_ = 0;
    std::string backlog_;
    std::function<void(const PtyRun&)> watch_;
};

// A pcbox command line run on a pseudo-terminal by a shell that notes the
// terminal's settings before and after it and then says "status=N", its
// exit status, so that a test can see the terminal handed back as it was.
class PcboxOnPty : public PtyRun {
public:
    PcboxOnPty(const std::string& pcboxCommand, const std::filesystem::path& cwd, int rows = 25, int columns = 80)
        : PcboxOnPty(pcboxCommand, cwd, PtySize{columns, rows, 0, 0}) {}
    PcboxOnPty(const std::string& pcboxCommand, const std::filesystem::path& cwd, PtySize size)
        : PtyRun("stty -g > before.stty; " + pcboxCommand + "; echo \"status=$?\"; stty -g > after.stty", cwd, size),
          cwd_(cwd) {}

    // The shell started and pcbox shows the C:\> prompt.
    ::testing::AssertionResult reachedPrompt() {
        if (!started()) return ::testing::AssertionFailure() << "no pseudo-terminal";
        if (!waitFor("C:\\>")) return ::testing::AssertionFailure() << "no prompt in:\n" << output();
        return ::testing::AssertionSuccess();
    }
    // Types EXIT at the prompt; the run ends with that status and the shell is reaped.
    ::testing::AssertionResult exitWith(int status = 0, int seconds = 15) {
        type("EXIT\r");
        return endsWith(status, seconds);
    }
    // The run ends with that status (the last part of the output otherwise); the shell is reaped.
    ::testing::AssertionResult endsWith(int status, int seconds = 15) {
        const bool ended = waitFor("status=" + std::to_string(status), 0, seconds);
        finish();
        if (ended) return ::testing::AssertionSuccess();
        const std::string& out = output();
        return ::testing::AssertionFailure() << "no status=" << status << " at the end of:\n"
                                             << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    }
    // The terminal's settings after the run are those before it.
    ::testing::AssertionResult settingsKept() const {
        const std::string before = read("before.stty"), after = read("after.stty");
        if (before.empty()) return ::testing::AssertionFailure() << "the settings before were not noted";
        if (before != after) return ::testing::AssertionFailure() << "before: " << before << "after: " << after;
        return ::testing::AssertionSuccess();
    }
    // The run left the alternate screen it took, showed the cursor again and
    // kept the terminal's settings.
    ::testing::AssertionResult terminalHandedBack() const {
        const std::string& out = output();
        const size_t leave = out.rfind("\x1b[?1049l");
        if (leave == std::string::npos || leave < out.rfind("\x1b[?1049h"))
            return ::testing::AssertionFailure() << "the alternate screen was not left at the end";
        if (out.find("\x1b[?25h", leave < 20 ? 0 : leave - 20) == std::string::npos)
            return ::testing::AssertionFailure() << "the cursor was not shown again";
        return settingsKept();
    }

private:
    std::string read(const char* name) const {
        std::ifstream in(cwd_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path cwd_;
};

}  // namespace pcbox::test
