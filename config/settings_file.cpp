/*
 * Checks the text of a single scan target and rewrites the two reach lists inside a JSON settings
 * file. The writer loads the existing file, changes the parsed document in memory and hands the
 * complete text to ReplaceFileAtomically, so a file it refuses is turned down before anything is
 * written.
 */
#include "config/settings_file.h"

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "config/device_book_file.h"
#include "config/read_file.h"

namespace torvik::config {

std::string TargetProblem(const std::string& text) {
    if (net::ParseScanTarget(text)) {
        return {};
    }
    return "target " + text + ": neither an IPv4 address nor a block from /20 to /32";
}

std::string WriteReachSettings(const std::string& path, const std::vector<std::string>& targets,
                               const std::vector<std::string>& interfaces) {
    const auto fail = [&](const std::string& why) { return path + ": cannot be written: " + why; };
    if (path.empty()) {
        return "The settings file has no place: neither TORVIK_CONFIG nor the user's application data "
               "folder is set.";
    }
    // Read, changed and written whole, so that the fields this program does not know (a later version's)
    // stay, in their order.
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    const detail::FileRead read = detail::ReadRegularFile(path, MAX_CONFIG_FILE_BYTES);
    switch (read.outcome) {
        // The document stays the empty object from above, so a first save holds just the two
        // lists.
        case detail::FileRead::Outcome::Missing:
            break;
        case detail::FileRead::Outcome::Read:
            // An empty file lands in the catch too, since empty text is not valid JSON.
            try {
                document = nlohmann::ordered_json::parse(read.text);
            } catch (const nlohmann::json::exception&) {
                return fail("it holds no valid JSON, which writing would lose; correct or remove it first");
            }
            // Text such as [] or 3 parses without an exception, but has no fields to set by name.
            if (!document.is_object()) {
                return fail("it holds no JSON object, which writing would lose; correct or remove it first");
            }
            break;
        case detail::FileRead::Outcome::TooLarge:
            return fail("it is larger than a settings file can be");
        case detail::FileRead::Outcome::Failed:
            return fail(read.reason);
    }
    // Assigning to a key that exists keeps its position; a new key goes to the end.
    document["targets"] = targets;
    document["interfaces"] = interfaces;
    if (std::string error = detail::ReplaceFileAtomically(path, document.dump(2) + "\n"); !error.empty()) {
        return fail(error);
    }
    return {};
}

}  // namespace torvik::config
