// pagestruct ocr IMAGE... : page images through Tesseract and the analysis.
#pragma once

#include <CLI/CLI.hpp>

namespace pstool {

// Adds the `ocr` subcommand; after parsing, when it ran, exitCode holds
// its exit status (0 every page analysed, 1 a page failed, 2 bad usage,
// 3 a language model is not installed).
CLI::App* AddOcrCommand(CLI::App& app, int& exitCode);

}  // namespace pstool
