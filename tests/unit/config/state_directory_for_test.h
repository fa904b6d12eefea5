// The user's state directory for a test: a private temporary directory that DeviceBookPath() points into
// (XDG_STATE_HOME, on Windows LOCALAPPDATA) while it lives. It is removed with everything in it, and the
// variable is put back as it was, when it goes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace torvik::test_support {

class StateDirectoryForTest {
  public:
    StateDirectoryForTest();
    ~StateDirectoryForTest();
    StateDirectoryForTest(const StateDirectoryForTest&) = delete;
    StateDirectoryForTest& operator=(const StateDirectoryForTest&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Where the device book is kept meanwhile, as config::DeviceBookPath() gives it.
    std::string BookPath() const;
    // The text of the file at `path` ("" when there is none).
    static std::string ReadText(const std::filesystem::path& path);
    static void WriteText(const std::filesystem::path& path, const std::string& text);

  private:
    std::filesystem::path path_;
    std::optional<std::string> previous_;
};

// Sets an environment variable; none removes it.
void SetEnvironmentVariable(const char* name, const std::optional<std::string>& value);

}  // namespace torvik::test_support
