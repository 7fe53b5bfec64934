// The terminal front end on a pseudo-terminal of its own, in a child process
// (it takes over standard input and output).
#include "platform/host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "common/pcservices.h"
#include "tests/support/pc_machine.h"

namespace pcbox {
namespace {

// Runs body in a child whose stdin and stdout are a new terminal; feeds it
// `typed` once it has started; the child's exit status.
int runOnTerminal(const std::function<int()>& body, const std::string& typed) {
    int master = -1;
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) _exit(body());
    if (pid < 0) return -1;
    usleep(200 * 1000);
    ssize_t ignored = write(master, typed.data(), typed.size());
    (void)ignored;
    // Drain the child's drawing so it never blocks on a full terminal.
    char buffer[4096];
    int status = 0;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && read(master, buffer, sizeof buffer) <= 0) break;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            close(master);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    waitpid(pid, &status, 0);
    close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A timer hook that waits for a key inside the tick, as a resident pop-up
// does: the nested wait must still see keys and time.
TEST(TerminalFrontEnd, WaitInsideATickStillGetsKeys) {
    int status = runOnTerminal(
        [] {
            test::PcMachine machine;
            TerminalFrontEnd front(machine, {}, nullptr);
            machine.setFrontEnd(&front);
            pcsys::PcServices pc(machine);
            FarPtr previous = machine.vector(0x08);
            bool inside = false, sawKey = false;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            machine.hookRomVector(0x08, [&](Regs& r) {
                machine.callAsInterrupt(previous, r);
                if (inside || sawKey) return;
                inside = true;
                machine.enableInterrupts();
                while (!sawKey && std::chrono::steady_clock::now() < deadline) {
                    if (pc.keyWaiting()) sawKey = true;
                    else machine.waitForInput();
                }
                inside = false;
            });
            while (!sawKey && std::chrono::steady_clock::now() < deadline) machine.waitForInput();
            return sawKey && pc.readKey() == 'x' ? 0 : 1;
        },
        "x");
    EXPECT_EQ(status, 0);
}

TEST(TerminalFrontEnd, HostClockGivesAboutEighteenTicksASecond) {
    int status = runOnTerminal(
        [] {
            test::PcMachine machine;
            TerminalFrontEnd front(machine, {}, nullptr);
            machine.setFrontEnd(&front);
            pcsys::PcServices pc(machine);
            uint32_t start = pc.tickCount();
            auto begin = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() < begin + std::chrono::milliseconds(1000)) machine.halt();
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            double expected = seconds * 1190000.0 / 65536.0;
            double ticks = double(pc.tickCount() - start);
            // Loose bounds: a loaded host may stall a little, the rate must still follow the clock.
            return (ticks > expected * 0.8 - 3 && ticks < expected * 1.2 + 3) ? 0 : 1;
        },
        "");
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace pcbox
