// The settings file as the reader finds it on disk, read and resolved the way both front ends do: what it
// takes, and what it says about every file it cannot use. Every error names the file; nothing at the path
// ever makes the reader wait or read without end.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "tests/fakes/fake_address_table.h"
#include "tests/unit/config/config_test_support.h"

namespace torvik::config {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// With an empty value Windows removes the variable, while POSIX keeps it set but empty. The cases
// that are not named by the variable expect the same result either way.
void SetConfigVariable(const std::string& value) {
#ifdef _WIN32
    _putenv_s("TORVIK_CONFIG", value.c_str());
#else
    setenv("TORVIK_CONFIG", value.c_str(), 1);
#endif
}

class ConfigFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // The fixture's address keeps fixtures that are alive together apart. An address can come
        // back in a later run, so leftovers are removed before the folder is made.
        folder_ = std::filesystem::temp_directory_path() /
                  ("torvik-config-test-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        addresses_.Add(0xC6120101u, 0xFFFFFF00u, true, "eth0");
    }
    void TearDown() override {
        SetConfigVariable("");
        std::error_code ignored;
        // Runs after the test body, when its table of cases and any handle held by a case's `make`
        // are gone. The error_code form keeps a failed removal from throwing.
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;
    fakes::FakeAddressTable addresses_;
};

// What a front end makes of the file: the reader's error, else the resolver's.
std::string ReadAndResolve(const std::string& path, net::AddressTable& addresses, ConfigFile& file) {
    file = ReadConfigFile(path);
    // No error and no settings means there was no file to use; there is nothing to resolve, and
    // the empty error is returned.
    if (!file.error.empty() || !file.settings) {
        return file.error;
    }
    return ResolveReach(*file.settings, addresses).error;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    // Binary, so that Windows does not turn \n into \r\n and change the sizes and columns that the
    // cases count on. The temporary stream closes at the end of the statement, before anyone reads
    // the file.
    std::ofstream(path, std::ios::binary) << text;
}

TEST_F(ConfigFileTest, EveryFileIsReadOrRefusedWithAnErrorThatNamesIt) {
    struct Case {
        const char* name;
        MakeAtPath make;
        bool named_by_variable;              // TORVIK_CONFIG names the path
        std::vector<std::string> error_has;  // empty: no error
        // Separate from the error: a bad interface leaves settings and an error, a missing default
        // file leaves neither.
        bool has_settings;
    };
    const auto file_with = [](const std::string& text) -> MakeAtPath {
        // Captures the text by value, because the function is called long after file_with has
        // returned.
        return [text](const std::filesystem::path& folder) {
            WriteFile(folder / "config.json", text);
            return (folder / "config.json").string();
        };
    };
    // Two braces and MAX_CONFIG_FILE_BYTES - 2 spaces are still a valid empty object of exactly
    // the limit; one more space makes the smallest file that is refused.
    const std::string one_mebibyte_of_settings = "{}" + std::string(MAX_CONFIG_FILE_BYTES - 2, ' ');
    // The expected parts follow straight after the path, so the malformed file reads "<path>:2:26:
    // ...": on its second line the comma is column 25 and the unexpected bracket column 26. The
    // deeply nested file is exactly at the size limit, so it is refused for what it holds, not for
    // its size.
    std::vector<Case> cases = {
        {"regular file",
         file_with(R"({"targets": ["10.0.9.5"], "interfaces": ["198.18.1.1", "eth0"]})"),
         true,
         {},
         true},
        {"exactly 1 MiB", file_with(one_mebibyte_of_settings), false, {}, true},
        {"over 1 MiB",
         file_with(one_mebibyte_of_settings + " "),
         false,
         {": cannot be read: larger than 1 MiB"},
         false},
        {"malformed JSON",
         file_with("{\n  \"targets\": [\"10.0.9.5\",]\n}"),
         false,
         {":2:26: not valid JSON: ", "unexpected ']'"},
         false},
        {"number too large",
         file_with(R"({"targets": [1e999]})"),
         false,
         {": not valid JSON: ", "1e999"},
         false},
        {"deeply nested",
         file_with(std::string(MAX_CONFIG_FILE_BYTES / 2, '[') + std::string(MAX_CONFIG_FILE_BYTES / 2, ']')),
         false,
         {": /: must be an object"},
         false},
        {"bad interface from the file",
         file_with(R"({"interfaces": ["eth0", "wlan9"]})"),
         false,
         {": /interfaces/1: interface wlan9: no such interface", "eth0  198.18.1.1"},
         true},
        {"directory",
         [](const std::filesystem::path& folder) {
             std::filesystem::create_directory(folder / "config.json");
             return (folder / "config.json").string();
         },
         false,
         {": cannot be read: Is a directory"},
         false},
        {"no file at the default location",
         [](const std::filesystem::path& folder) { return (folder / "absent" / "config.json").string(); },
         false,
         {},
         false},
        {"no file where TORVIK_CONFIG points",
         [](const std::filesystem::path& folder) { return (folder / "absent.json").string(); },
         true,
         {": cannot be read: ", "(named by TORVIK_CONFIG)"},
         false},
    };
    // Pipes, devices, no permission: made the platform's way.
    for (const PlatformCase& special : PlatformCases()) {
        // A reason may be empty, as for the Windows file held open by another; then only the
        // "cannot be read: " before it is checked.
        cases.push_back({special.name, special.make, false, {": cannot be read: " + special.reason}, false});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // The cases put different things at the same config.json, a file, a folder or a link, so
        // each starts from an empty folder.
        std::filesystem::remove_all(folder_, ignored);
        std::filesystem::create_directories(folder_, ignored);
        const std::string path = c.make(folder_);
        if (path.empty()) {
            continue;  // cannot be made here
        }
        // Set for every case, also to clear it: the first case leaves the variable naming the very
        // path that the next one uses.
        SetConfigVariable(c.named_by_variable ? path : "");
        ConfigFile file;
        const std::string error = ReadAndResolve(path, addresses_, file);
        // The path is expected back for refused and absent files too, not just for those that were
        // read.
        EXPECT_EQ(file.path, path);
        EXPECT_EQ(file.settings.has_value(), c.has_settings);
        if (c.error_has.empty()) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_THAT(error, StartsWith(path + ":"));
            for (const std::string& part : c.error_has) {
                EXPECT_THAT(error, HasSubstr(part));
            }
        }
    }
}

}  // namespace
}  // namespace torvik::config
