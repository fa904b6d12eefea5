// One command's run of the engine: the platform's ports, the options every command shares, the devices of
// its scan and the failures the engine reported. Each command (scan, info, open, ...) lives in a file of
// its own and works through this.
#pragma once

#include <ostream>
#include <string>

#include "cli/cli.h"
#include "cli/progress.h"
#include "net/engine.h"
#include "protocol/device_list.h"

namespace torvik::cli {

// The engine's failure messages, printed on standard error.
class PrintedMessages final : public net::MessageBoxes {
  public:
    explicit PrintedMessages(std::ostream& err) : err_(err) {}
    void ShowMessage(const std::string& text) override;
    int Shown() const { return shown_; }

  private:
    std::ostream& err_;
    int shown_ = 0;
};

// The command line keeps no list box that mirrors the device list.
class NoListBox final : public protocol::DeviceListView {
  public:
    void AppendDeviceName(const char*) override {}
    void DeleteFirstDeviceName() override {}
    void RepaintNow() override {}
};

class Session {
  public:
    explicit Session(CliEnvironment& environment);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // One discovery scan; the device list then holds exactly its devices.
    void Scan();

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
};

}  // namespace torvik::cli
