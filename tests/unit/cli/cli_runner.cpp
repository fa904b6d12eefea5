/*
 * Runs the command line inside the test process and returns its exit code and both outputs.
 * Building a runner makes a private directory, points TORVIK_CONFIG into it and writes an empty
 * settings object there; destroying it undoes this in reverse order. That order comes from the
 * order of the members, so the variable is restored before the directory goes. The environment
 * belongs to the whole process, so runners have to be nested, not interleaved.
 */
#include "tests/unit/cli/cli_runner.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "cli/cli.h"

namespace torvik::cli {
namespace {

void SetVariable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // An empty value removes the variable.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
#endif
}

}  // namespace

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name,
                                                     const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // The old value is copied before the variable changes, since a later setenv may invalidate
    // getenv's pointer. A null result leaves previous_ empty, which makes the destructor remove
    // the variable.
    if (const char* previous = std::getenv(name_.c_str()); previous != nullptr) {
        previous_ = previous;
    }
    SetVariable(name_, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    SetVariable(name_, previous_);
}

TemporaryDirectory::TemporaryDirectory() {
    // Random names, so that test programs running side by side (two builds' ctest) never share one.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("torvik-test-" + std::to_string(random()));
        // create_directory returns false for a directory that already exists, so a taken name
        // leads to another try and not to sharing.
        if (std::filesystem::create_directory(candidate)) {
            path_ = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("no temporary directory could be made");
}

TemporaryDirectory::~TemporaryDirectory() {
    // With an error code remove_all reports failure without a filesystem exception, which would
    // end the program if it left a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

CliRunner::CliRunner(fakes::FakeNetwork& network)
    : network_(network),
      config_path_(directory_.path() / "config.json"),
      config_variable_("TORVIK_CONFIG", config_path_.string()) {
    // A file that TORVIK_CONFIG names must be there: an empty one of the runner's own.
    WriteConfig("{}");
}

CliRun CliRunner::Run(const std::vector<std::string>& arguments, bool show_progress) const {
    std::vector<const char*> argv{"torvik-cli"};
    for (const std::string& argument : arguments) {
        // These pointers refer to the caller's strings, which outlive the RunCli call below.
        argv.push_back(argument.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    CliEnvironment environment{
        network_.sockets, network_.waiting, network_.addresses, network_.shell, out, err, show_progress};
    const int code = RunCli(static_cast<int>(argv.size()), argv.data(), environment);
    return {code, out.str(), err.str()};
}

void CliRunner::WriteConfig(const std::string& text) const {
    // Opening truncates the file, so each call replaces the settings completely.
    std::ofstream(config_path_, std::ios::binary) << text;
}

void CliRunner::RemoveConfig() const {
    std::filesystem::remove(config_path_);
}

}  // namespace torvik::cli
