// What the shell port hands to ShellExecuteA, checked on a stand-in: a test must never start a browser.
#include "platform/win32/shell.h"

#include <shellapi.h>

#include <string>

#include <gtest/gtest.h>

namespace torvik::platform {
namespace {

TEST(Win32ShellTest, HandsTheUrlVerbAndShowCommandOverWithNothingElse) {
    struct Case {
        net::ShellVerb verb;
        int show_command;
        const char* url;
        const char* verb_text;
    };
    const Case cases[] = {
        {net::ShellVerb::Open, 0, "http://10.0.0.7:8080", "open"},
        {net::ShellVerb::Explore, 1, "file://10.0.0.7", "explore"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.url);
        // The expectations on the arguments sit inside the lambda and would pass unnoticed if it
        // were never called; the count checked at the end rules that out.
        int calls = 0;
        LaunchInShell(
            [&](HWND owner, const char* verb, const char* file, const char* parameters, const char* directory,
                int show) {
                ++calls;
                EXPECT_EQ(owner, nullptr);
                EXPECT_STREQ(verb, test.verb_text);
                EXPECT_STREQ(file, test.url);
                EXPECT_EQ(parameters, nullptr);
                EXPECT_EQ(directory, nullptr);
                EXPECT_EQ(show, test.show_command);
                return INT_PTR{42};
            },
            test.url, test.verb, test.show_command);
        EXPECT_EQ(calls, 1);
    }
}

TEST(Win32ShellTest, AResultOfUpTo32IsALaunchThatDidNotStart) {
    struct Case {
        INT_PTR result;
        bool started;
    };
    // ShellExecuteA reports success with a value above 32, so 33 and 32 test both sides of the
    // limit. SE_ERR_NOASSOC and 0 are failures further below it.
    for (const Case test : {Case{33, true}, Case{32, false}, Case{SE_ERR_NOASSOC, false}, Case{0, false}}) {
        SCOPED_TRACE(test.result);
        const net::LaunchResult launch = LaunchInShell(
            [&](HWND, const char*, const char*, const char*, const char*, int) { return test.result; },
            "http://10.0.0.7", net::ShellVerb::Open, 0);
        EXPECT_EQ(launch.started, test.started);
        // The failure text is empty exactly when the launch started: 33 must leave it empty, while
        // 32, SE_ERR_NOASSOC and 0 must each produce some text. The wording itself is not checked.
        EXPECT_EQ(launch.failure.empty(), test.started) << launch.failure;
    }
}

}  // namespace
}  // namespace torvik::platform
