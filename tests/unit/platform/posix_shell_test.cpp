// The shell starts xdg-open with the URL as its one argument, takes its exit status as the verdict (one
// still running after the wait has started the program), and leaves no zombie. PATH points at stand-ins
// only, so nothing real is ever opened.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/shell.h"

namespace torvik::platform {
namespace {

namespace fs = std::filesystem;

// Child processes of this test process, zombies included, from /proc.
int ChildProcesses() {
    int children = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // pid (comm) state ppid ...; comm may hold spaces, so read after its closing parenthesis.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        children += parent == ::getpid() ? 1 : 0;
    }
    return children;
}

// The children left once every child that is going to end has ended (waits at most 5 s).
int ChildProcessesOnceSettled() {
    int children = ChildProcesses();
    for (int i = 0; i < 500 && children != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        children = ChildProcesses();
    }
    return children;
}

class PosixShellTest : public testing::Test {
  protected:
    void SetUp() override {
        directory_ = fs::temp_directory_path() / ("torvik-shell-test-" + std::to_string(::getpid()));
        fs::create_directories(directory_);
        output_ = directory_ / "arguments";
        const fs::path program = directory_ / "xdg-open";
        std::ofstream(program) << "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s\\n' \"$#\" \"$@\" > '"
                               << output_.string() << ".tmp' && mv '" << output_.string() << ".tmp' '"
                               << output_.string() << "'\n";
        fs::permissions(program, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        saved_path_ = path != nullptr ? path : "";
        ::setenv("PATH", directory_.c_str(), 1);
    }

    void TearDown() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
        fs::remove_all(directory_);
    }

    // A stand-in opener named `name` that runs `script` (sh).
    void WriteOpener(const std::string& name, const std::string& script) const {
        const fs::path program = directory_ / name;
        std::ofstream(program) << "#!/bin/sh\nPATH=/usr/bin:/bin\n" << script << "\n";
        fs::permissions(program, fs::perms::owner_all);
    }

    // The stand-in's record of its arguments, once it has written it.
    std::string RecordedArguments() {
        for (int i = 0; i < 500 && !fs::exists(output_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream input(output_);
        return std::string(std::istreambuf_iterator<char>(input), {});
    }

    fs::path directory_;
    fs::path output_;
    std::string saved_path_;
};

TEST_F(PosixShellTest, PassesTheUrlAsOneUninterpretedArgumentAndReapsTheChild) {
    const std::string url = "file://10.0.0.7/a b;echo x|$(touch y)`z`'\"";
    EXPECT_TRUE(SystemShell().Launch(url, net::ShellVerb::Explore, 1).started);

    EXPECT_EQ(RecordedArguments(), "1\n" + url + "\n");
    EXPECT_FALSE(fs::exists(directory_ / "y"));

    EXPECT_EQ(ChildProcessesOnceSettled(), 0) << "an unreaped child stays a zombie";
}

TEST_F(PosixShellTest, AMissingProgramIsReportedWithItsCause) {
    ::setenv("PATH", (directory_ / "nowhere").c_str(), 1);
    const net::LaunchResult launch = SystemShell().Launch("http://10.0.0.7", net::ShellVerb::Open, 0);
    EXPECT_FALSE(launch.started);
    EXPECT_EQ(launch.failure, "cannot start xdg-open: No such file or directory");
    EXPECT_EQ(ChildProcessesOnceSettled(), 0);
}

// xdg-open without a desktop to hand the URL to says so on its standard error and exits with 3: the
// launch fails with its words, not with a success and a message printed later.
TEST_F(PosixShellTest, AnOpenerThatFailsIsAFailureInItsOwnWords) {
    WriteOpener("refusing", "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3");
    WriteOpener("killed", "kill -TERM $$");
    const net::LaunchResult refused = LaunchWithOpener("refusing", "http://10.0.0.7", OPENER_VERDICT_WAIT);
    EXPECT_FALSE(refused.started);
    EXPECT_EQ(refused.failure,
              "refusing exited with status 3: xdg-open: no method available for opening 'http://10.0.0.7'");
    const net::LaunchResult killed = LaunchWithOpener("killed", "http://10.0.0.7", OPENER_VERDICT_WAIT);
    EXPECT_FALSE(killed.started);
    EXPECT_EQ(killed.failure, "killed was ended by signal 15");
    EXPECT_EQ(ChildProcessesOnceSettled(), 0);
}

// An opener that runs the program itself (a browser started in its process) is still running when the wait
// ends: it has started it. The launch returns then, and the child is reaped once it ends.
TEST_F(PosixShellTest, AnOpenerStillRunningAfterTheWaitHasStartedTheProgram) {
    const fs::path ended = directory_ / "ended";
    WriteOpener("browser", "echo 'some warning' >&2\nsleep 3\ntouch '" + ended.string() + "'\nexit 1");
    const net::LaunchResult launch =
        LaunchWithOpener("browser", "http://10.0.0.7", std::chrono::milliseconds(200));
    EXPECT_TRUE(launch.started) << launch.failure;
    EXPECT_FALSE(fs::exists(ended)) << "the launch waited for the program";
    EXPECT_EQ(ChildProcessesOnceSettled(), 0) << "an unreaped child stays a zombie";
    EXPECT_TRUE(fs::exists(ended));
}

TEST_F(PosixShellTest, ADesktopOpensAHostsSharesAsAnSmbUrl) {
    EXPECT_EQ(SystemShell().SharesForm(), net::SharesUrlForm::Smb);
}

}  // namespace
}  // namespace torvik::platform
