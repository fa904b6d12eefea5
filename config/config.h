// The user's reach settings, shared by the command line and the window: which interfaces the scan probes
// and which addresses it also asks by unicast. One file, read by one reader:
//   TORVIK_CONFIG if set; else $XDG_CONFIG_HOME/torvik/config.json (default ~/.config/torvik/config.json);
//   on Windows %APPDATA%\Torvik\config.json.
//   {"targets": ["198.18.4.0/24", "10.0.9.5"], "interfaces": ["eth1", "192.168.7.2"]}, both optional.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "net/engine.h"

namespace torvik::config {

struct ReachSettings {
    std::vector<std::string> targets;
    std::vector<std::string> interfaces;
    // The file the interfaces were read from, named by errors about them; empty when they came from the
    // command line (whoever replaces `interfaces` with the command line's clears it).
    std::string interfaces_file;
};

struct ConfigFile {
    std::string path;
    std::optional<ReachSettings> settings;  // none when there is no file at the default location
    std::string error;                      // set when the file is there (or was named) and is not as above
};

// Where the configuration file is looked for on this platform (empty when no location can be made out).
std::string ConfigFilePath();

// The largest file read; a settings file is a few hundred bytes.
inline constexpr std::size_t MAX_CONFIG_FILE_BYTES = 1024 * 1024;

// Reads the file at `path`. No file at the default location is no error; every other fault is one that
// names the file:
//   - the file cannot be read: a file that TORVIK_CONFIG names and that is not there, a directory, a
//     pipe or a device (never waited on), no permission, larger than MAX_CONFIG_FILE_BYTES: "PATH: cannot
//     be read: " and why, the system's words where it has them;
//   - not JSON: "PATH:LINE:COLUMN: not valid JSON: " and the parser's reason;
//   - not the settings above: the JSON path of the field at fault ("PATH: /targets/1: ...").
ConfigFile ReadConfigFile(const std::string& path);
// The same from the text of a file (for the tests), `path` only naming it in errors.
ConfigFile ParseConfigText(const std::string& path, const std::string& text);

inline constexpr std::size_t MAX_CHOSEN_INTERFACES = 4;

// What a scan is asked to do from the settings: the rows the named interfaces are in the address table
// and the parsed targets; or a usage error that says what is wrong (an unknown interface is answered with
// the interfaces there are, name and address, and named by its place in the file it came from, if any).
struct ResolvedReach {
    net::ScanOptions options;
    std::string error;
};
ResolvedReach ResolveReach(const ReachSettings& settings, net::AddressTable& addresses);

}  // namespace torvik::config

namespace torvik::config {

// What a front end asks of the reach: interfaces and targets given by the person (they replace the
// file's), and whether the configuration file at `config_path` is read at all.
struct ReachRequest {
    std::vector<std::string> interfaces;
    std::vector<std::string> targets;
    bool read_config_file = true;
    std::string config_path;
};

// The one way both front ends settle what their scans reach: the configuration file read and checked,
// the request's own settings put in place of the file's, the interfaces and targets resolved. A file at
// fault, or a setting that cannot be resolved, gives an error that names the file when the setting came
// from it.
struct LoadedReach {
    net::ScanOptions options;
    std::string error;
    // The configuration file, when its interfaces or targets are in the options; empty otherwise.
    std::string settings_file;
};
LoadedReach LoadReach(const ReachRequest& request, net::AddressTable& addresses);

}  // namespace torvik::config
