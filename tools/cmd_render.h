// `pagestruct render` and `pagestruct report`: pictures of the analysis.
#pragma once

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "page_io.h"

namespace pstool {

// Adds both subcommands to the tool; each runs from its own callback and
// leaves through CLI::RuntimeError with its exit status.
void AddRenderCommands(CLI::App& app);

// The HTML report of these pages (`report`, `analyze --report`): each page
// read, analysed and added with the page image beside it, if any, jobs
// pages at once. Returns the number of pages that failed (named on err
// when namePages), or -1 when the report itself could not be written.
int ReportFiles(const std::vector<std::string>& files, const PageOverrides& over, const std::string& dir,
                std::ostream& err, bool namePages, int jobs = 1);

}  // namespace pstool
