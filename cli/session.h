// One command's run of the engine: the platform's ports, what its scans reach, the devices of its scan, the
// detail query of one of them and the failures the engine reported. Each command (scan, info, open, ...)
// lives in a file of its own and works through this; commands.cpp sets it up.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/progress.h"
#include "net/engine.h"
#include "protocol/device_list.h"

namespace torvik::cli {

// The engine's failure messages, printed on standard error after ERROR_PREFIX. A message that carries the
// socket layer's error code ("... failed with error 101") gets the system's words for the code after it.
class PrintedMessages final : public net::MessageBoxes {
  public:
    explicit PrintedMessages(std::ostream& err, net::SocketLayer* sockets = nullptr)
        : err_(err), sockets_(sockets) {}
    void ShowMessage(const std::string& text) override;
    int Shown() const { return shown_; }

  private:
    std::ostream& err_;
    net::SocketLayer* sockets_;
    int shown_ = 0;
};

// The command line keeps no list box that mirrors the device list.
class NoListBox final : public protocol::DeviceListView {
  public:
    void AppendDeviceName(const char*) override {}
    void DeleteFirstDeviceName() override {}
    void RepaintNow() override {}
};

// The options that choose what a scan reaches and how long it listens: --interface, --target, --no-config,
// --wait.
struct ReachArguments {
    std::vector<std::string> interfaces;
    std::vector<std::string> targets;
    bool no_config = false;
    unsigned wait_s = 0;  // 0: the scan's own listening window
};

class Session {
  public:
    explicit Session(CliEnvironment& environment);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Settles what the scans reach: the command line's options, else the configuration file's. 0, or the
    // exit code of a usage error after saying what is wrong.
    int UseReach(const ReachArguments& arguments);
    const net::ScanOptions& scan_options() const { return scan_options_; }
    // The settings file whose interfaces or targets the scans use; empty when they use none.
    const std::string& settings_file() const { return settings_file_; }

    // One discovery scan; the device list then holds exactly its devices. `report`, when given, is filled.
    // False when the network failed (no request could leave): the list is then empty, and says nothing.
    bool Scan(net::ScanReport* report = nullptr);
    // What the latest Scan returned.
    bool Searched() const { return searched_; }
    // The detail query of the listed device at `index` (which must be listed), where the scan reached it.
    net::DeviceDetails Query(long index);

    // The index of the device that `argument` names, or -1 after saying why there is none.
    long Select(const std::string& argument);

    // A failure the engine reported outweighs what followed from it.
    int ExitCode(int otherwise) const { return messages_.Shown() > 0 ? EXIT_NETWORK_FAILURE : otherwise; }

    CliEnvironment& environment() { return environment_; }
    std::ostream& out() { return environment_.out; }
    std::ostream& err() { return environment_.err; }
    const net::NetPorts& ports() const { return ports_; }
    protocol::DeviceList& devices() { return devices_; }
    const net::BroadcastTable& broadcast_table() const { return broadcast_table_; }

  private:
    CliEnvironment& environment_;
    ProgressSocketLayer progress_;
    PrintedMessages messages_;
    net::NetPorts ports_;
    NoListBox list_box_;
    protocol::DeviceList devices_{list_box_};
    net::BroadcastTable broadcast_table_{};
    net::ScanOptions scan_options_;
    std::string settings_file_;
    bool searched_ = false;
};

}  // namespace torvik::cli
