#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <crtdbg.h>
#include <cstdlib>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // A test run must never stop on a dialog waiting for a click that nobody gives.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // assert() and abort() write to stderr instead of showing a box.
    _set_error_mode(_OUT_TO_STDERR);
#if defined(_MSC_VER) || defined(_UCRT)
    // Only the newer C runtimes have these; the classic msvcrt of mingw-w64 has no abort report to turn off.
    _set_abort_behavior(0, _WRITE_ABORT_MSG | _CALL_REPORTFAULT);
#endif
#ifdef _MSC_VER
    // The debug runtime's own assertion and error reports.
    _CrtSetReportMode(_CRT_ASSERT, _CRTDBG_MODE_FILE);
    _CrtSetReportFile(_CRT_ASSERT, _CRTDBG_FILE_STDERR);
    _CrtSetReportMode(_CRT_ERROR, _CRTDBG_MODE_FILE);
    _CrtSetReportFile(_CRT_ERROR, _CRTDBG_FILE_STDERR);
#endif
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
