#include <windows.h>

#include <fstream>
#include <memory>

#include "tests/unit/config/config_test_support.h"

namespace torvik::config {
namespace {

// A handle that the case holds open while the file is read, closed with the case.
std::shared_ptr<void> Held(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    return std::shared_ptr<void>(handle, [](HANDLE h) { CloseHandle(h); });
}

}  // namespace

std::vector<PlatformCase> PlatformCases() {
    const std::string not_regular = "not a regular file";
    auto pipe = std::make_shared<std::shared_ptr<void>>();
    auto locked = std::make_shared<std::shared_ptr<void>>();
    return {
        // A pipe that a server offers: opening it connects, and reading it would wait for the server.
        {"named pipe",
         [pipe](const std::filesystem::path&) {
             const std::string name =
                 "\\\\.\\pipe\\torvik-config-test-" + std::to_string(GetCurrentProcessId());
             *pipe = Held(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                           4096, 4096, 0, nullptr));
             return *pipe ? name : std::string();
         },
         not_regular},
        {"NUL device", [](const std::filesystem::path&) { return std::string("NUL"); }, not_regular},
        // An editor or a backup holding the file without sharing it.
        {"held open by another",
         [locked](const std::filesystem::path& folder) {
             const std::filesystem::path path = folder / "locked.json";
             std::ofstream(path) << "{}";
             *locked = Held(
                 CreateFileA(path.string().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
             return *locked ? path.string() : std::string();
         },
         ""},
    };
}

}  // namespace torvik::config
