// The desktop shell through ShellExecuteA, with the call exposed so that what is handed over can be
// checked without starting a browser.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "net/ports.h"

namespace torvik::platform {

// ShellExecuteA's shape: owner window, verb, file (here a URL), parameters, directory, show command; its
// result (greater than 32 when the launch started, an error code up to 32 otherwise).
using ExecuteInShell = std::function<INT_PTR(HWND owner, const char* verb, const char* file,
                                             const char* parameters, const char* directory, int show_command)>;

// The verb ShellExecuteA is given: "open" (the browser) or "explore" (the file manager).
const char* ShellVerbText(net::ShellVerb verb);

// Hands `url` to `execute` as ShellExecuteA(nullptr, verb, url, nullptr, nullptr, show_command); started
// when the result is greater than 32, else the failure says which code ShellExecute gave.
net::LaunchResult LaunchInShell(const ExecuteInShell& execute, const std::string& url, net::ShellVerb verb,
                                int show_command);

}  // namespace torvik::platform
