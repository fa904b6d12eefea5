// torvik-cli.exe on a console window. The console's output code page belongs to the window, which goes on
// showing the shell and the next programs, so the command line leaves it as it found it. Here because
// a console window needs the display that these tests have.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace torvik::gui_tests {
namespace {

// The program as Windows names it; a cross build run under Wine sees the build tree through drive Z:.
std::string WindowsPath(std::string path) {
    if (!path.empty() && path.front() == '/') {
        path = "Z:" + path;
    }
    for (char& character : path) {
        character = character == '/' ? '\\' : character;
    }
    return path;
}

// Runs torvik-cli.exe with `arguments` on this process's console, its output thrown away; its exit code.
DWORD RunCommandLine(const std::string& arguments) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nothing = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nothing;
    std::string command_line = "\"" + WindowsPath(TORVIK_CLI_PROGRAM) + "\" " + arguments;
    PROCESS_INFORMATION process{};
    DWORD exit_code = 0xFFFFFFFF;
    if (CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process) != FALSE) {
        if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process.hProcess, &exit_code);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(nothing);
    return exit_code;
}

TEST(ConsoleCodePageTest, TheCommandLineLeavesTheConsolesOutputCodePageAsItFoundIt) {
    // The test's output is a pipe, so it makes a console window of its own (Wine may attach a console
    // that has no window and no code page: that one goes first).
    if (GetConsoleOutputCP() == 0) {
        FreeConsole();
        if (AllocConsole() == FALSE || GetConsoleOutputCP() == 0) {
            GTEST_SKIP() << "no console window can be made here";
        }
    }
    ASSERT_TRUE(SetConsoleOutputCP(850));
    EXPECT_EQ(RunCommandLine("--version"), 0u);
    EXPECT_EQ(GetConsoleOutputCP(), 850u) << "after a run that ended well";
    EXPECT_EQ(RunCommandLine("--no-such-option"), 2u);
    EXPECT_EQ(GetConsoleOutputCP(), 850u) << "after a usage error";
    FreeConsole();
}

}  // namespace
}  // namespace torvik::gui_tests
