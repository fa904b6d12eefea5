/*
 * Turns the JSON settings file into checked settings, and settings into what a scan is given.
 * ReadConfigFile fetches the text and passes it to ParseConfigText, which yields either settings
 * or an error; a missing file at the default location yields neither. ResolveReach then parses the
 * targets and looks the interfaces up in the machine's address table. Faults in the settings come
 * back as text in an `error` field, so callers have to look there before using the rest.
 */
#include "config/config.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "config/read_file.h"

namespace torvik::config {
namespace {

// Reads a list of strings at `key`; an error naming the JSON path otherwise.
bool ReadStrings(const nlohmann::json& document, const char* key, std::vector<std::string>& out,
                 std::string& error) {
    const auto found = document.find(key);
    // An absent key is a success that leaves `out` as it was, since both settings are optional.
    if (found == document.end()) {
        return true;
    }
    if (!found->is_array()) {
        error = std::string("/") + key + ": must be a list of texts";
        return false;
    }
    for (std::size_t i = 0; i < found->size(); ++i) {
        const nlohmann::json& item = (*found)[i];
        if (!item.is_string()) {
            error = std::string("/") + key + "/" + std::to_string(i) + ": must be a text";
            return false;
        }
        out.push_back(item.get<std::string>());
    }
    return true;
}

// The parser's message without its "[json.exception.NAME.ID] " in front.
std::string WithoutExceptionName(std::string message) {
    if (!message.empty() && message.front() == '[') {
        if (const std::size_t end = message.find("] "); end != std::string::npos) {
            message.erase(0, end + 2);
        }
    }
    return message;
}

// "LINE:COLUMN: not valid JSON: REASON" for the parser's error, counted in bytes from 1 as editors do.
std::string DescribeJsonError(const std::string& text, const nlohmann::json::parse_error& error) {
    // The parser gives how many bytes it had read: the last of them is where the text went wrong.
    const std::size_t before = std::min<std::size_t>(error.byte > 0 ? error.byte - 1 : 0, text.size());
    // With "{", a line feed, two blanks and "x", and `error.byte` at 5, `before` is 4: the line
    // feed at index 1 makes `line` 2 and `line_start` 2, which gives column 4 - 2 + 1 = 3.
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < before; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    // The parser's own words, after its "[json.exception.parse_error.101] parse error at line 1, column 9: ".
    std::string reason = WithoutExceptionName(error.what());
    // The search for ": " starts at "column " because the reason may hold colons of its own; a
    // message without that position stays whole.
    if (const std::size_t column = reason.find("column "); column != std::string::npos) {
        if (const std::size_t colon = reason.find(": ", column); colon != std::string::npos) {
            reason.erase(0, colon + 2);
        }
    }
    return std::to_string(line) + ":" + std::to_string(before - line_start + 1) +
           ": not valid JSON: " + reason;
}

// True when `path` is the file that TORVIK_CONFIG names: a file the user named must be there.
bool NamedByUser(const std::string& path) {
    // An empty variable counts as unset, as in ConfigFilePath, whose result has to reach here
    // unaltered for the comparison to hold.
    const char* chosen = std::getenv("TORVIK_CONFIG");
    return chosen != nullptr && *chosen != '\0' && path == chosen;
}

}  // namespace

// All or nothing: `settings` is filled in the last step, so each earlier return carries an error
// and no settings. The checks run from syntax to single values, and the first fault found is the
// one reported.
ConfigFile ParseConfigText(const std::string& path, const std::string& text) {
    ConfigFile file{path, std::nullopt, {}};
    const auto fail = [&](const std::string& why) {
        file.error = path + ": " + why;
        return file;
    };
    nlohmann::json document;
    // parse_error derives from json::exception, so its handler has to come first; it has the byte
    // position that the message needs.
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        // Not through `fail`, which puts a blank after the path's colon: here the line number
        // follows directly.
        file.error = path + ":" + DescribeJsonError(text, error);
        return file;
    } catch (const nlohmann::json::exception& error) {
        // A number too large for a double has no place in the text to point at.
        return fail("not valid JSON: " + WithoutExceptionName(error.what()));
    }
    if (!document.is_object()) {
        return fail("/: must be an object with \"targets\" and \"interfaces\"");
    }
    // Without this a misspelt key would be passed over in silence and the scan would run without
    // that setting.
    for (const auto& [key, value] : document.items()) {
        if (key != "targets" && key != "interfaces") {
            return fail("/" + key + ": unknown setting (there are \"targets\" and \"interfaces\")");
        }
    }
    ReachSettings settings;
    std::string error;
    if (!ReadStrings(document, "targets", settings.targets, error) ||
        !ReadStrings(document, "interfaces", settings.interfaces, error)) {
        return fail(error);
    }
    // ResolveReach takes an empty file name to mean that the interfaces came from the command
    // line.
    if (!settings.interfaces.empty()) {
        settings.interfaces_file = path;
    }
    // Only a check: the texts are kept and ResolveReach parses them again. Here the error can
    // still give the place in the file.
    for (std::size_t i = 0; i < settings.targets.size(); ++i) {
        if (!net::ParseScanTarget(settings.targets[i])) {
            return fail("/targets/" + std::to_string(i) + ": \"" + settings.targets[i] +
                        "\" is neither an IPv4 address nor a block from /20 to /32");
        }
    }
    // The place named is that of the first entry too many: with a maximum of 4, the fifth, at
    // index 4. Whether the interfaces exist is left to ResolveReach, which has the address table.
    if (settings.interfaces.size() > MAX_CHOSEN_INTERFACES) {
        return fail("/interfaces/" + std::to_string(MAX_CHOSEN_INTERFACES) + ": at most " +
                    std::to_string(MAX_CHOSEN_INTERFACES) + " interfaces can be chosen");
    }
    file.settings = std::move(settings);
    return file;
}

ConfigFile ReadConfigFile(const std::string& path) {
    const detail::FileRead read = detail::ReadRegularFile(path, MAX_CONFIG_FILE_BYTES);
    switch (read.outcome) {
        case detail::FileRead::Outcome::Read:
            return ParseConfigText(path, read.text);
        case detail::FileRead::Outcome::Missing:
            if (!NamedByUser(path)) {
                return {path, std::nullopt, {}};
            }
            return {path, std::nullopt,
                    path + ": cannot be read: " + read.reason + " (named by TORVIK_CONFIG)"};
        case detail::FileRead::Outcome::TooLarge:
            return {path, std::nullopt,
                    path + ": cannot be read: larger than " +
                        std::to_string(MAX_CONFIG_FILE_BYTES / 1024 / 1024) +
                        " MiB, far more than a settings file holds"};
        case detail::FileRead::Outcome::Failed:
            break;
    }
    return {path, std::nullopt, path + ": cannot be read: " + read.reason};
}

// On an error, `options` may already hold the targets parsed before it, so it counts only while
// `error` is empty.
ResolvedReach ResolveReach(const ReachSettings& settings, net::AddressTable& addresses) {
    ResolvedReach resolved;
    for (const std::string& text : settings.targets) {
        const auto target = net::ParseScanTarget(text);
        if (!target) {
            resolved.error = "target " + text + ": neither an IPv4 address nor a block from /20 to /32";
            return resolved;
        }
        resolved.options.targets.push_back(*target);
    }
    // With no interface named, the address table is not read and `chosen_rows` keeps its default.
    if (settings.interfaces.empty()) {
        return resolved;
    }
    // Checked again because a list from the command line has not been through ParseConfigText.
    if (settings.interfaces.size() > MAX_CHOSEN_INTERFACES) {
        resolved.error = "interfaces: at most " + std::to_string(MAX_CHOSEN_INTERFACES) + " can be chosen";
        return resolved;
    }
    std::vector<net::Ipv4Interface> table;
    addresses.Read(table);
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < settings.interfaces.size(); ++i) {
        const std::string& wanted = settings.interfaces[i];
        std::uint32_t address = 0;
        // A text that parses as an address is compared with addresses only, any other with names
        // only, and exactly. The first row that matches wins.
        const bool by_address = net::ParseDottedQuad(wanted.c_str(), address);
        std::optional<std::size_t> found;
        for (std::size_t row = 0; row < table.size() && !found; ++row) {
            if (by_address ? table[row].address == address : table[row].name == wanted) {
                found = row;
            }
        }
        if (!found) {
            std::string known;
            for (const net::Ipv4Interface& row : table) {
                known += "\n  " + (row.name.empty() ? std::string("(unnamed)") : row.name) + "  " +
                         net::FormatDottedQuad(row.address);
            }
            // Said where it was written: at its place in the file, or (no file) by the command line.
            const std::string place =
                settings.interfaces_file.empty()
                    ? std::string()
                    : settings.interfaces_file + ": /interfaces/" + std::to_string(i) + ": ";
            resolved.error = place + "interface " + wanted + ": no such interface. The interfaces are:" +
                             (known.empty() ? std::string("\n  (none)") : known);
            return resolved;
        }
        rows.push_back(*found);
    }
    resolved.options.chosen_rows = std::move(rows);
    return resolved;
}

}  // namespace torvik::config
