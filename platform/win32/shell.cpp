#include "platform/win32/shell.h"

#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "platform/platform.h"

namespace torvik::platform {
namespace {

class Win32Shell final : public net::Shell {
  public:
    net::LaunchResult Launch(const std::string& url, net::ShellVerb verb, int show_command) override {
        // Shell extensions that ShellExecute may hand the URL to can be COM objects: the calling thread
        // needs COM, single-threaded, for the duration. A thread that already has COM keeps its own.
        const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        net::LaunchResult result = LaunchInShell(
            [](HWND owner, const char* verb_text, const char* file, const char* parameters,
               const char* directory, int show) {
                return reinterpret_cast<INT_PTR>(::ShellExecuteA(owner, verb_text, file, parameters, directory, show));
            },
            url, verb, show_command);
        if (SUCCEEDED(com)) {
            ::CoUninitialize();
        }
        return result;
    }

    net::SharesUrlForm SharesForm() const override { return net::SharesUrlForm::File; }
};

}  // namespace

const char* ShellVerbText(net::ShellVerb verb) {
    return verb == net::ShellVerb::Explore ? "explore" : "open";
}

net::LaunchResult LaunchInShell(const ExecuteInShell& execute, const std::string& url, net::ShellVerb verb,
                                int show_command) {
    const INT_PTR result = execute(nullptr, ShellVerbText(verb), url.c_str(), nullptr, nullptr, show_command);
    if (result > 32) {
        return {true, {}};
    }
    return {false, "the shell could not open " + url + " (ShellExecute error " + std::to_string(result) + ")"};
}

net::Shell& SystemShell() {
    static Win32Shell shell;
    return shell;
}

}  // namespace torvik::platform
