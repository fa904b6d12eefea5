// Writing the reach settings back: the window's Search Settings dialog edits the targets and the chosen
// interfaces of the same file the command line and the window read (config.h), and nothing else of it.
#pragma once

#include <string>
#include <vector>

namespace torvik::config {

// Why `text` cannot be a target, in the words the command line's --target uses; empty when it can be one.
std::string TargetProblem(const std::string& text);

// Puts `targets` and `interfaces` into the settings file at `path`, keeping every other field of it as it
// was, in one step (a new file renamed over the old one). No file yet: one is made, its folder too.
// Empty, or what went wrong, naming the file ("PATH: cannot be written: REASON"); the file is then as it
// was. A file that is there but is no JSON object is not written over: what it holds would be lost.
std::string WriteReachSettings(const std::string& path, const std::vector<std::string>& targets,
                               const std::vector<std::string>& interfaces);

}  // namespace torvik::config
