// A scenario: the simulated devices of one run, read from a JSON file (see SCENARIOS.md).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "sim/device.h"

namespace torvik::sim {

struct Scenario {
    std::vector<Device> devices;
    unsigned send_gap_us = 0;  // pacing between consecutive datagrams; 0 sends bursts at once
};

// A scenario that cannot be used; what() names the file and the field.
class ScenarioError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

Scenario LoadScenario(const std::string& path);
Scenario ParseScenario(const std::string& json_text, const std::string& origin);

}  // namespace torvik::sim
