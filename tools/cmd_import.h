// pagestruct import: recogniser output files through the analysis.
#pragma once

#include <CLI/CLI.hpp>

namespace pstool {

// Adds the `import` subcommand; after parsing, when it ran, exitCode holds
// its exit status.
CLI::App* AddImportCommand(CLI::App& app, int& exitCode);

}  // namespace pstool
