// The reach settings written back as the window's settings dialog writes them: the reader then finds what
// was written, every other field of the file stays, and a file that cannot take them is left as it was.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "config/settings_file.h"

namespace torvik::config {
namespace {

using testing::ElementsAre;
using testing::StartsWith;

// GoogleTest builds a new fixture object for each test, so every test starts with an empty folder
// of its own. The folder's name comes from the object's address, which sets apart the fixtures
// alive in one process but can come back in a later run.
class SettingsFileTest : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("torvik-settings-test-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        // A run that ended before TearDown may have left a folder of this name. remove_all takes a
        // missing folder as nothing to do, so the first run passes here too.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code reports a failed removal there instead of throwing, so
        // leftovers cannot fail a test that has passed.
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;
};

std::string Contents(const std::filesystem::path& path) {
    // Binary mode keeps line ends as they are on disk, so the comparisons below hold byte for
    // byte. A file that cannot be opened gives an empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(SettingsFileTest, WhatIsWrittenIsReadBackAndEveryOtherFieldStays) {
    const std::filesystem::path path = folder_ / "Torvik" / "config.json";
    ASSERT_EQ(WriteReachSettings(path.string(), {"198.18.4.0/24", "10.0.9.5"}, {"eth1"}), "")
        << "no file and no folder yet";
    ConfigFile read = ReadConfigFile(path.string());
    ASSERT_EQ(read.error, "");
    ASSERT_TRUE(read.settings);
    EXPECT_THAT(read.settings->targets, ElementsAre("198.18.4.0/24", "10.0.9.5"));
    EXPECT_THAT(read.settings->interfaces, ElementsAre("eth1"));

    // A field this writer does not touch, and one it does not even know, keep their values and places.
    std::ofstream(path, std::ios::binary)
        << R"({"later": {"x": [1, 2]}, "remember": false, "targets": ["10.0.0.1"]})";
    // The empty list must replace the old targets with [] rather than leave them, and interfaces,
    // which the file lacks, must be added after the existing fields.
    ASSERT_EQ(WriteReachSettings(path.string(), {}, {"198.18.7.2", "eth0"}), "");
    // ordered_json keeps the keys in file order. The plain json type sorts them, which would put
    // interfaces before later and hide a field that had moved.
    const auto document = nlohmann::ordered_json::parse(Contents(path));
    EXPECT_EQ(document.dump(),
              R"({"later":{"x":[1,2]},"remember":false,"targets":[],"interfaces":["198.18.7.2","eth0"]})");
    std::filesystem::directory_iterator files(path.parent_path());
    EXPECT_EQ(std::distance(files, std::filesystem::directory_iterator()), 1) << "no new file left beside it";
}

TEST_F(SettingsFileTest, AFileThatCannotTakeTheSettingsIsNamedWithTheReasonAndLeftAsItWas) {
    struct Case {
        const char* name;
        const char* text;  // the file's contents; null: a folder stands at the path
        bool blocked;      // a file stands where the file's folder should be
        const char* reason;
    };
    // An empty reason is part of every text, so the two folder cases check only the path and the
    // fixed words before the reason.
    const Case cases[] = {
        {"not JSON", "{\"targets\": [\"10.0.9.5\",]", false, "no valid JSON"},
        {"a JSON list", "[\"10.0.9.5\"]", false, "no JSON object"},
        {"a folder", nullptr, false, ""},
        {"its folder is a file", nullptr, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, since the count at the end of the loop allows
        // exactly one entry.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::path path = folder_ / "config.json";
        if (c.blocked) {
            // The temporary stream closes at the end of the statement, so the file is complete
            // before the writer meets it.
            std::ofstream(folder_ / "Torvik") << "a file";
            path = folder_ / "Torvik" / "config.json";
        } else if (c.text == nullptr) {
            std::filesystem::create_directory(path);
        } else {
            std::ofstream(path, std::ios::binary) << c.text;
        }
        const std::string error = WriteReachSettings(path.string(), {"10.0.0.1"}, {});
        EXPECT_THAT(error, StartsWith(path.string() + ": cannot be written: "));
        EXPECT_THAT(error, testing::HasSubstr(c.reason));
        if (c.text != nullptr) {
            EXPECT_EQ(Contents(path), c.text);
        }
        std::filesystem::directory_iterator files(folder_);
        // The one entry is config.json as a file or a folder, or the file Torvik in the blocked
        // case.
        EXPECT_EQ(std::distance(files, std::filesystem::directory_iterator()), 1) << "nothing new beside it";
    }
}

TEST(TargetProblemTest, SaysWhatTheCommandLineSaysOfATarget) {
    for (const char* good : {"10.0.9.5", "198.18.4.0/24", "198.18.16.0/20", "10.0.0.1/32"}) {
        EXPECT_EQ(TargetProblem(good), "") << good;
    }
    // A name, a block wider than /20, a prefix above 32, an octet above 255 and a leading space
    // are refused alike, and the message repeats the text unchanged, even when it is empty.
    for (const char* bad : {"", "nas.local", "198.18.0.0/8", "10.0.0.1/33", "10.0.0.256", " 10.0.0.1"}) {
        EXPECT_EQ(TargetProblem(bad),
                  "target " + std::string(bad) + ": neither an IPv4 address nor a block from /20 to /32");
    }
}

}  // namespace
}  // namespace torvik::config
