// `pagestruct render` and `pagestruct report`: pictures of the analysis.
#pragma once

#include <CLI/CLI.hpp>

namespace pstool {

// Adds both subcommands to the tool; each runs from its own callback and
// leaves through CLI::RuntimeError with its exit status.
void AddRenderCommands(CLI::App& app);

}  // namespace pstool
