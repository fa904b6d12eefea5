// The runner every command-line test goes through keeps the settings file of whoever runs the tests out of
// its runs: a malformed file there would otherwise turn every run into a usage error.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli.h"
#include "config/config.h"
#include "tests/unit/cli/cli_runner.h"

namespace torvik::cli {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

TEST(CliRunnerTest, TheUsersOwnSettingsFileReachesNoRun) {
    // A malformed file where the user's own would be found: under XDG_CONFIG_HOME or HOME, or on Windows
    // under APPDATA, all pointed at a directory of this test.
    const TemporaryDirectory user;
    const ScopedEnvironmentVariable chosen("TORVIK_CONFIG", std::nullopt);
    const ScopedEnvironmentVariable config_home("XDG_CONFIG_HOME", user.path().string());
    const ScopedEnvironmentVariable home("HOME", user.path().string());
    const ScopedEnvironmentVariable app_data("APPDATA", user.path().string());
    const std::filesystem::path users_file = config::ConfigFilePath();
    ASSERT_THAT(users_file.string(), StartsWith(user.path().string()));
    std::filesystem::create_directories(users_file.parent_path());
    std::ofstream(users_file, std::ios::binary) << "{\"targets\": [7]";
    ASSERT_THAT(config::ReadConfigFile(users_file.string()).error, Not(testing::IsEmpty()))
        << "a run that read it would fail";

    fakes::FakeNetwork network;
    network.addresses.Add(0xC6120101, 0xFFFFFF00);  // 198.18.1.1/24
    fakes::FakeDevice device;
    device.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x01};
    device.name = "Home NAS";
    device.ip_address = "198.18.1.10";
    network.devices.push_back(device);
    {
        const CliRunner cli(network);
        const CliRun run = cli.Run({"scan"});
        EXPECT_EQ(run.code, EXIT_DONE) << run.err;
        EXPECT_THAT(run.out, HasSubstr("Home NAS"));
        EXPECT_THAT(run.err, Not(HasSubstr(users_file.string())));

        cli.WriteConfig("{\"targets\": [\"198.18.4.2\"]}");
        EXPECT_EQ(cli.Run({"scan"}).code, EXIT_DONE);
        EXPECT_TRUE(std::any_of(network.sockets.sent.begin(), network.sockets.sent.end(),
                                [](const fakes::SentDatagram& sent) { return sent.address == 0xC6120402u; }))
            << "the runner's own file is read";
    }
    EXPECT_EQ(config::ConfigFilePath(), users_file.string()) << "the variable is put back after the runner";
}

}  // namespace
}  // namespace torvik::cli
