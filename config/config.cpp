#include "config/config.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace torvik::config {
namespace {

// Reads a list of strings at `key`; an error naming the JSON path otherwise.
bool ReadStrings(const nlohmann::json& document, const char* key, std::vector<std::string>& out,
                 std::string& error) {
    const auto found = document.find(key);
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

}  // namespace

ConfigFile ParseConfigText(const std::string& path, const std::string& text) {
    ConfigFile file{path, std::nullopt, {}};
    const auto fail = [&](const std::string& why) {
        file.error = path + ": " + why;
        return file;
    };
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        return fail("not valid JSON");
    }
    if (!document.is_object()) {
        return fail("/: must be an object with \"targets\" and \"interfaces\"");
    }
    for (const auto& [key, value] : document.items()) {
        if (key != "targets" && key != "interfaces" && key != "remember") {
            return fail("/" + key +
                        ": unknown setting (there are \"targets\", \"interfaces\" and \"remember\")");
        }
    }
    ReachSettings settings;
    std::string error;
    if (!ReadStrings(document, "targets", settings.targets, error) ||
        !ReadStrings(document, "interfaces", settings.interfaces, error)) {
        return fail(error);
    }
    if (const auto remember = document.find("remember"); remember != document.end()) {
        if (!remember->is_boolean()) {
            return fail("/remember: must be true or false");
        }
        settings.remember = remember->get<bool>();
    }
    for (std::size_t i = 0; i < settings.targets.size(); ++i) {
        if (!net::ParseScanTarget(settings.targets[i])) {
            return fail("/targets/" + std::to_string(i) + ": \"" + settings.targets[i] +
                        "\" is neither an IPv4 address nor a block from /20 to /32");
        }
    }
    if (settings.interfaces.size() > MAX_CHOSEN_INTERFACES) {
        return fail("/interfaces/" + std::to_string(MAX_CHOSEN_INTERFACES) + ": at most " +
                    std::to_string(MAX_CHOSEN_INTERFACES) + " interfaces can be chosen");
    }
    file.settings = std::move(settings);
    return file;
}

ConfigFile ReadConfigFile(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    if (!input) {
        return {path, std::nullopt, {}};
    }
    std::ostringstream text;
    text << input.rdbuf();
    if (input.bad()) {
        return {path, std::nullopt, path + ": cannot be read"};
    }
    return ParseConfigText(path, text.str());
}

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
    if (settings.interfaces.empty()) {
        return resolved;
    }
    if (settings.interfaces.size() > MAX_CHOSEN_INTERFACES) {
        resolved.error = "interfaces: at most " + std::to_string(MAX_CHOSEN_INTERFACES) + " can be chosen";
        return resolved;
    }
    std::vector<net::Ipv4Interface> table;
    addresses.Read(table);
    std::vector<std::size_t> rows;
    for (const std::string& wanted : settings.interfaces) {
        std::uint32_t address = 0;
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
            resolved.error = "interface " + wanted + ": no such interface. The interfaces are:" +
                             (known.empty() ? std::string("\n  (none)") : known);
            return resolved;
        }
        rows.push_back(*found);
    }
    resolved.options.chosen_rows = std::move(rows);
    return resolved;
}

}  // namespace torvik::config
