// torvik-sim: answers the device protocol as every device of a scenario.
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/scenario.h"
#include "sim/server.h"

namespace {

constexpr char USAGE[] =
    "usage: torvik-sim SCENARIO [--log FILE] [--ready FILE] [--check]\n"
    "\n"
    "The device side of the protocol, for tests, demos and benchmarks: answers the search and the\n"
    "management requests on UDP port 1640 as every device of the JSON file SCENARIO, with the misbehaviour\n"
    "it describes. Run it only inside a lab network namespace (tools/lab sim NS SCENARIO).\n"
    "\n"
    "  --log FILE    append every request received (source, destination, bytes) as a JSON line\n"
    "  --ready FILE  create FILE once the socket listens\n"
    "  --check       read and check SCENARIO, print its device count, exit\n"
    "\n"
    "Exit codes: 0 ended by SIGINT/SIGTERM or checked, 2 usage or bad scenario, 3 socket failure.\n";

// Returns the exit code for bad usage, so that callers can report and leave in one statement.
int Usage(const char* problem) {
    std::fprintf(stderr, "torvik-sim: %s\n\n%s", problem, USAGE);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scenario_path;
    torvik::sim::ServeOptions options;
    bool check_only = false;
    // Arguments are handled strictly left to right: --help ends the run at once, but a bad
    // argument before it is reported first. A repeated --log or --ready keeps the last file name.
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (std::strcmp(argument, "--check") == 0) {
            check_only = true;
        } else if (std::strcmp(argument, "--log") == 0 || std::strcmp(argument, "--ready") == 0) {
            // The test keeps argv[++i] on a real argument. Whatever follows is taken as the file
            // name, even if it starts with a dash: "--log --check" logs to a file called
            // "--check". The third character, 'l' or 'r', then picks the option.
            if (i + 1 == argc) {
                return Usage((std::string(argument) + " needs a file name").c_str());
            }
            (argument[2] == 'l' ? options.log_path : options.ready_path) = argv[++i];
        } else if (argument[0] == '-' || !scenario_path.empty()) {
            // A second scenario path ends up here too, as does any unknown option.
            return Usage((std::string("unexpected argument ") + argument).c_str());
        } else {
            scenario_path = argument;
        }
    }
    if (scenario_path.empty()) {
        return Usage("a scenario file is needed");
    }

    torvik::sim::Scenario scenario;
    try {
        scenario = torvik::sim::LoadScenario(scenario_path);
    } catch (const torvik::sim::ScenarioError& error) {
        std::fprintf(stderr, "torvik-sim: %s\n", error.what());
        return 2;
    }
    // Tested only after loading, so a bad scenario has already ended with 2 and no socket is
    // opened for a check.
    if (check_only) {
        std::printf("%zu devices\n", scenario.devices.size());
        return 0;
    }
    return torvik::sim::Serve(scenario, options);
}
