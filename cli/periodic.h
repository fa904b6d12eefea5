// Rounds every few seconds until a stop is requested: how watch and the exporter repeat their work.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <CLI/CLI.hpp>

#include "net/ports.h"

namespace torvik::cli {

inline constexpr int MIN_INTERVAL_S = 2;
inline constexpr int MAX_INTERVAL_S = 24 * 60 * 60;

// --interval S on `command`: seconds from the start of one round to the next, within the limits above.
void AddIntervalOption(CLI::App* command, int& interval_s, const std::string& description);

// Runs `round` at once and then every `interval_s` seconds, from the start of one to the start of the
// next, until a stop is requested. The pauses go through the engine's clock, so they end on a stop
// request like the engine's own waits; a round that a stop cut short should hand nothing on (it can
// ask StopRequested()).
void RunPeriodically(net::Waiting& clock, int interval_s, const std::function<void()>& round);

}  // namespace torvik::cli
