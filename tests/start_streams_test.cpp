// How a start's standard input and output choose the display: started as a
// desktop launcher starts a program (nothing to read, output to /dev/null or
// a socket, closed streams) the window opens and waits for the person; answers
// piped in keep a tool run whatever standard output is; a terminal that cannot
// draw the screen (TERM=dumb, no TERM) is read and written as a pipe is.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/directory_test.h"
#include "tests/support/pty_run.h"
#include "tests/support/source_tree.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kPcbox = PCBOX_BINARY;

enum class In { DevNull, Closed, Answers };
enum class Out { DevNull, Socket, Closed };

// pcbox started with these streams on SDL's offscreen driver, a desktop named.
class LauncherStart {
public:
    LauncherStart(const fs::path& cwd, In in, Out out, const std::vector<std::string>& args,
                  const std::string& answers = "") {
        int pipeFds[2] = {-1, -1};
        if (in == In::Answers && pipe(pipeFds) != 0) return;
        if (out == Out::Socket && socketpair(AF_UNIX, SOCK_STREAM, 0, socket_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(cwd.c_str()) != 0) _exit(126);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 2);
            if (in == In::Answers) dup2(pipeFds[0], 0);
            else if (in == In::DevNull) dup2(null, 0);
            else close(0);
            if (out == Out::Socket) dup2(socket_[1], 1);
            else if (out == Out::DevNull) dup2(null, 1);
            else close(1);
            for (int fd = 3; fd < 256; ++fd) close(fd);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("DISPLAY", ":0", 1);
            std::vector<char*> argv{const_cast<char*>(kPcbox.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (in == In::Answers) {
            close(pipeFds[0]);
            ssize_t ignored = write(pipeFds[1], answers.data(), answers.size());
            (void)ignored;
            close(pipeFds[1]);
        }
        if (socket_[1] >= 0) close(socket_[1]);
    }
    ~LauncherStart() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (socket_[0] >= 0) close(socket_[0]);
    }
    // Whether the run ended within seconds; status() then.
    bool endsWithin(int seconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    int status() const { return status_; }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    int socket_[2] = {-1, -1};
};

bool appears(const fs::path& file, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!fs::exists(file))
        if (Clock::now() > deadline) return false;
        else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
}

struct LauncherCase {
    const char* name;
    In in;
    Out out;
};

class DesktopStartTest : public pcbox::test::DirectoryTest, public ::testing::WithParamInterface<LauncherCase> {};

// The key script's dump shows the prompt; then the window waits for the
// person, where a headless run would end with 124 at once.
TEST_P(DesktopStartTest, OpensTheWindowThatWaitsForThePerson) {
    LauncherStart run(dir_, GetParam().in, GetParam().out, {"--keys", "VER{Enter}{dump}", "--dump-dir", "dumps"});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(appears(dir_ / "dumps" / "01.txt", 30)) << "no dump";
    EXPECT_FALSE(run.endsWithin(2)) << "ended with " << run.status() << ": no window waited";
}

INSTANTIATE_TEST_SUITE_P(Streams, DesktopStartTest,
                         ::testing::Values(LauncherCase{"NullInNullOut", In::DevNull, Out::DevNull},
                                           LauncherCase{"NullInSocketOut", In::DevNull, Out::Socket},
                                           LauncherCase{"ClosedInClosedOut", In::Closed, Out::Closed}),
                         [](const ::testing::TestParamInfo<LauncherCase>& info) {
                             return std::string(info.param.name);
                         });

class ToolRunTest : public pcbox::test::DirectoryTest {};

// Answers piped in stay a tool run, also with output to /dev/null or a socket and a desktop there.
TEST_F(ToolRunTest, PipedAnswersStayAToolRunWhateverTheOutput) {
    fs::copy_file(pcbox::test::samplesDirectory() / "PIC.ART", dir_ / "PIC.ART");
    for (Out out : {Out::DevNull, Out::Socket}) {
        LauncherStart run(dir_, In::Answers, out, {"orvanix"}, "PIC\n");
        ASSERT_TRUE(run.endsWithin(30));
        EXPECT_EQ(run.status(), 0);
        EXPECT_TRUE(fs::exists(dir_ / "PIC.IMG"));
        fs::remove(dir_ / "PIC.IMG");
    }
}

struct DumbTerminalCase {
    const char* name;
    const char* term;  // nullptr: TERM unset
};

class DumbTerminalTest : public pcbox::test::DirectoryTest, public ::testing::WithParamInterface<DumbTerminalCase> {};

// On a terminal that cannot draw the screen, typed lines are answers and the
// program's text is written as to a pipe.
TEST_P(DumbTerminalTest, TypedLinesAreAnswers) {
    fs::copy_file(pcbox::test::samplesDirectory() / "PIC.ART", dir_ / "PIC.ART");
    const char* term = GetParam().term;
    pcbox::test::PtyRun run(dir_, 25, 80, [&] {
        if (term) setenv("TERM", term, 1);
        else unsetenv("TERM");
        std::string orvanix = ORVANIX_BINARY;
        execl(orvanix.c_str(), orvanix.c_str(), static_cast<char*>(nullptr));
    });
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor("Input filename:")) << run.output();
    run.type("PIC\r");
    EXPECT_TRUE(run.waitFor("PIC.art has 640 pixels per line")) << run.output();
    EXPECT_EQ(run.finish(), 0) << run.output();
    EXPECT_TRUE(fs::exists(dir_ / "PIC.IMG"));
    EXPECT_EQ(run.output().find("has none to give"), std::string::npos) << run.output();
}

INSTANTIATE_TEST_SUITE_P(Terminals, DumbTerminalTest,
                         ::testing::Values(DumbTerminalCase{"Dumb", "dumb"}, DumbTerminalCase{"Unset", nullptr}),
                         [](const ::testing::TestParamInfo<DumbTerminalCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
