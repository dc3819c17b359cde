// pagestruct: run the page structure analysis on recogniser output.
//
//   pagestruct analyze PAGE.iod|PAGE.json|DIR|-... [--format text|plain|json|tree|records|listing|hocr|alto|page]
//                      [-o FILE | --out-dir DIR] [--jobs N] [-W W -H H -r R] [--mode M] [--quiet]
//   pagestruct inspect xod|sld PAGE [page flags]
//   pagestruct synth --kind K [--seed S] [--columns N] [--chars N] [--skew DEG] [--force] -o PAGE.iod|PAGE.json
//
// Each command lives in a tools/cmd_*.cpp of its own and registers itself
// here with one line; tools/cli.h holds what they share.
#include <new>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "cli.h"
#include "cmd_import.h"
#include "cmd_ocr.h"
#include "cmd_render.h"
#include "pagestruct/document.h"

namespace pstool {
void RegisterAnalyze(CLI::App& app);
void RegisterInspect(CLI::App& app);
void RegisterSynth(CLI::App& app);
}  // namespace pstool

int main(int argc, char** argv) {
  try {
    CLI::App app{"pagestruct: recover the structure of a recognised page"};
    app.set_version_flag("--version", std::string("pagestruct ") + pagestruct::Version());
    app.require_subcommand(1);
    pstool::RegisterAnalyze(app);
    pstool::RegisterInspect(app);
    pstool::RegisterSynth(app);
    int importExit = pstool::kExitUsage;
    CLI::App* importCmd = pstool::AddImportCommand(app, importExit);
    pstool::AddCommand(importCmd, [&importExit] { return importExit; });
    pstool::AddRenderCommands(app);
    int ocrExit = pstool::kExitUsage;
    CLI::App* ocrCmd = pstool::AddOcrCommand(app, ocrExit);
    pstool::AddCommand(ocrCmd, [&ocrExit] { return ocrExit; });
    return pstool::RunApp(app, argc, argv);
  } catch (const std::bad_alloc&) {
    // The app itself could not be built; nothing to clean up yet.
    static const char kMessage[] = "pagestruct: out of memory\n";
    if (::write(2, kMessage, sizeof kMessage - 1) < 0) return pstool::kExitFailed;
    return pstool::kExitFailed;
  } catch (...) {
    static const char kMessage[] = "pagestruct: unexpected failure\n";
    if (::write(2, kMessage, sizeof kMessage - 1) < 0) return pstool::kExitFailed;
    return pstool::kExitFailed;
  }
}
