/*
 * Redirects the per-user state directory to a fresh temporary one for as long as an object lives.
 * The constructor makes the directory, remembers the variable's old value and only then sets the
 * new one; the destructor undoes this in reverse. The variable belongs to the whole process, so
 * objects whose lifetimes overlap must end in the reverse order of their making, or an old value
 * comes back too early.
 */
#include "tests/unit/config/state_directory_for_test.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "config/device_book.h"

namespace torvik::test_support {
namespace {

#ifdef _WIN32
constexpr char STATE_VARIABLE[] = "LOCALAPPDATA";
#else
constexpr char STATE_VARIABLE[] = "XDG_STATE_HOME";
#endif

}  // namespace

void SetEnvironmentVariable(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // An empty value removes the variable.
    _putenv_s(name, value ? value->c_str() : "");
#else
    if (value) {
        // The 1 lets setenv replace a value that is already there; with 0 it would keep the old
        // one and still report success.
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
#endif
}

StateDirectoryForTest::StateDirectoryForTest() {
    // A random name: test programs running side by side never share one.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("torvik-state-test-" + std::to_string(random()));
        // create_directory returns true only when it made the directory itself. A name already
        // taken gives false, path_ stays empty and the loop draws another number, up to 100 times.
        if (std::filesystem::create_directory(candidate)) {
            path_ = std::move(candidate);
        }
    }
    if (path_.empty()) {
        throw std::runtime_error("no temporary directory could be made");
    }
    // The text is copied before the variable changes, because the pointer from getenv may not
    // outlive that change. With no variable set, previous_ stays empty and the destructor removes
    // the variable again.
    if (const char* previous = std::getenv(STATE_VARIABLE); previous != nullptr) {
        previous_ = previous;
    }
    SetEnvironmentVariable(STATE_VARIABLE, path_.string());
}

StateDirectoryForTest::~StateDirectoryForTest() {
    SetEnvironmentVariable(STATE_VARIABLE, previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string StateDirectoryForTest::BookPath() const {
    return config::DeviceBookPath();
}

std::string StateDirectoryForTest::ReadText(const std::filesystem::path& path) {
    std::ifstream input(path, std::ios::binary);
    std::ostringstream text;
    text << input.rdbuf();
    return text.str();
}

void StateDirectoryForTest::WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace torvik::test_support
