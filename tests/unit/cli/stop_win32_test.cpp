// The console's events to a long-running command (tests/unit/cli/stop_test_program_win32.cpp): Ctrl-C, a
// closed console window and a shutdown ask it to stop, and it finishes before Windows ends the process.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace torvik::cli {
namespace {

// The defaults describe a child that never started: `ended` is false, and exit_code 0 is neither 3
// nor 77, so such a run fails the tests below rather than passing or being skipped.
struct ProgramRun {
    DWORD exit_code = 0;
    std::string out;
    bool ended = false;
};

// Runs the test program beside this test with `arguments`; waits up to 30 s for it to end.
ProgramRun RunStopTestProgram(const std::string& arguments) {
    char own_path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, own_path, MAX_PATH);
    std::string program(own_path, length);
    // Keeps everything up to and including the last backslash: C:\t\some_test.exe gives
    // C:\t\stop_test_program.exe.
    program = program.substr(0, program.find_last_of('\\') + 1) + "stop_test_program.exe";

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ProgramRun run;
    if (CreatePipe(&read_end, &write_end, &inheritable, 0) == FALSE) {
        return run;
    }
    // Both ends are created inheritable; only the write end is meant for the child, so the read
    // end is taken out again before CreateProcessA inherits handles.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // Quoted because the folder may contain spaces and CreateProcessA, given no application name,
    // takes the program from this line. It also needs a writable buffer, hence a non-const string.
    std::string command_line = "\"" + program + "\" " + arguments;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process) != FALSE;
    // Must come before the read loop: while this process holds a write end, ReadFile never sees
    // the end of the output.
    CloseHandle(write_end);
    if (started) {
        char buffer[256];
        DWORD count = 0;
        while (ReadFile(read_end, buffer, sizeof buffer, &count, nullptr) != FALSE && count > 0) {
            run.out.append(buffer, count);
        }
        run.ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
        // Read before the TerminateProcess below, so a child that is still running reports
        // STILL_ACTIVE (259), not the 1 it is then ended with.
        GetExitCodeProcess(process.hProcess, &run.exit_code);
        if (!run.ended) {
            TerminateProcess(process.hProcess, 1);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(read_end);
    return run;
}

TEST(ConsoleStopTest, CtrlCClosingTheWindowAndShutdownLetTheCommandFinish) {
    struct Case {
        const char* name;
        DWORD event;
    };
    for (const Case& c :
         {Case{"Ctrl-C", CTRL_C_EVENT}, Case{"Ctrl-Break", CTRL_BREAK_EVENT},
          Case{"console window closed", CTRL_CLOSE_EVENT}, Case{"shutdown", CTRL_SHUTDOWN_EVENT}}) {
        SCOPED_TRACE(c.name);
        // The event travels as its decimal number: a shutdown is "6 finishes".
        const ProgramRun run = RunStopTestProgram(std::to_string(c.event) + " finishes");
        if (run.exit_code == 77) {
            GTEST_SKIP() << "this system has no CtrlRoutine to deliver console events with";
        }
        ASSERT_TRUE(run.ended);
        // 3 comes only from the program's own return; had Windows ended it, the code would be
        // 0xC000013A.
        EXPECT_EQ(run.exit_code, 3u) << "the program's own exit code";
        EXPECT_EQ(run.out, "finished");
    }
}

TEST(ConsoleStopTest, ACommandThatDoesNotFinishInTimeIsEndedByTheSystemAsBefore) {
    const ProgramRun run = RunStopTestProgram(std::to_string(CTRL_CLOSE_EVENT) + " hangs");
    if (run.exit_code == 77) {
        GTEST_SKIP() << "this system has no CtrlRoutine to deliver console events with";
    }
    EXPECT_TRUE(run.ended) << "the handler lets the close go through after its grace period";
    EXPECT_NE(run.exit_code, 3u);
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace torvik::cli
