// The one way the tests run the whole command line: on the fake network, with its output and exit code
// captured, and away from the settings file of whoever runs the tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/fake_network.h"

namespace torvik::cli {

struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Gives an environment variable a value (none: removes it) for as long as it lives, and then puts back
// what it was, absence included.
class ScopedEnvironmentVariable {
  public:
    ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

// A directory of the test's own under the temporary directory, removed with everything in it when it goes.
class TemporaryDirectory {
  public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Runs torvik-cli on `network`. For the runner's life every run reads the settings file at ConfigPath(),
// empty ("{}") until the test writes it, never the user's own (TORVIK_CONFIG points there meanwhile).
class CliRunner {
  public:
    explicit CliRunner(fakes::FakeNetwork& network);

    CliRun Run(const std::vector<std::string>& arguments, bool show_progress = false) const;

    std::string ConfigPath() const { return config_path_.string(); }
    void WriteConfig(const std::string& text) const;
    void RemoveConfig() const;

  private:
    fakes::FakeNetwork& network_;
    TemporaryDirectory directory_;
    std::filesystem::path config_path_;
    ScopedEnvironmentVariable config_variable_;
};

}  // namespace torvik::cli
