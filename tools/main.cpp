// pagestruct: run the page structure analysis on recogniser output.
//
//   pagestruct analyze PAGE.iod|PAGE.json|DIR... [--format text|json|tree|plain|records]
//                      [--out-dir DIR] [--jobs N] [--report DIR] [--width W --height H --resolution R] [--mode M]
//   pagestruct inspect xod|sld PAGE [page flags]
//   pagestruct synth --kind K [--seed S] [--columns N] [--chars N] [--skew DEG] -o PAGE.iod|PAGE.json
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>

#include "batch.h"
#include "cmd_import.h"
#include "cmd_render.h"
#include "cmd_ocr.h"
#include "inspect.h"
#include "page_io.h"
#include "page_json.h"
#include "synth.h"

namespace {

struct PageFlags {
  std::vector<std::string> paths;
  int32_t resolution = 300;
  int32_t width = 0;
  int32_t height = 0;
  std::string mode;
  CLI::Option* resolutionOpt = nullptr;
  CLI::Option* widthOpt = nullptr;
  CLI::Option* heightOpt = nullptr;
  CLI::Option* modeOpt = nullptr;

  bool Overrides(pstool::PageOverrides& o) const {
    o.hasResolution = resolutionOpt->count() > 0;
    o.hasWidth = widthOpt->count() > 0;
    o.hasHeight = heightOpt->count() > 0;
    o.resolution = resolution;
    o.width = width;
    o.height = height;
    if (modeOpt->count() > 0) {
      std::string error;
      if (!pstool::ParseMode(mode, o.mode, error)) {
        std::cerr << "pagestruct: " << error << "\n";
        return false;
      }
      o.hasMode = true;
    }
    return true;
  }
};

void AddPageFlags(CLI::App* cmd, PageFlags& f, bool many) {
  auto* paths = cmd->add_option("pages", f.paths,
                                many ? "record files (.iod), page documents (.json) or folders of them"
                                     : "a record file (.iod) or a page document (.json)");
  paths->required();
  if (!many) paths->expected(1);
  f.resolutionOpt = cmd->add_option("--resolution,-r", f.resolution, "dots per inch (default 300)");
  f.widthOpt = cmd->add_option("--width,-W", f.width, "page width in pixels");
  f.heightOpt = cmd->add_option("--height,-H", f.height, "page height in pixels");
  f.modeOpt = cmd->add_option("--mode,-m", f.mode,
                              "option bits: a number, or keep-regions and word-rule joined by '+'");
}

int Analyze(const PageFlags& f, const std::string& format, const std::string& outDir, int jobs,
            const std::string& report) {
  pstool::BatchOptions opt;
  if (!f.Overrides(opt.overrides)) return 2;
  if (!pstool::ParseFormat(format, opt.format)) {
    std::cerr << "pagestruct: unknown format '" << format << "' (text, json, tree, plain, records)\n";
    return 2;
  }
  std::string error;
  const std::vector<std::string> files = pstool::ExpandInputs(f.paths, error);
  if (!error.empty()) {
    std::cerr << "pagestruct: " << error << "\n";
    return 2;
  }
  if (files.empty()) {
    std::cerr << "pagestruct: no pages found\n";
    return 2;
  }
  opt.outDir = outDir;
  opt.jobs = jobs;
  opt.progress = files.size() > 1 && isatty(STDERR_FILENO);
  if (opt.format == pstool::Format::kRecords && outDir.empty() && files.size() > 1) {
    std::cerr << "pagestruct: --format records with several pages needs --out-dir\n";
    return 2;
  }
  const int failed = pstool::RunBatch(files, opt, std::cout, std::cerr);
  if (!report.empty() && pstool::ReportFiles(files, opt.overrides, report, std::cerr, false) < 0) return 1;
  return failed == 0 ? 0 : 1;
}

int Inspect(const PageFlags& f, bool sld) {
  pstool::PageOverrides over;
  if (!f.Overrides(over)) return 2;
  pstool::PageInput in;
  std::string error;
  if (!pstool::LoadPage(f.paths[0], over, in, error)) {
    std::cerr << "pagestruct: " << error << "\n";
    return 2;
  }
  std::string text;
  const int32_t code = sld ? pstool::InspectSld(in, text) : pstool::InspectXod(in, text);
  if (code != kDocOk) {
    std::cerr << "pagestruct: " << f.paths[0] << ": " << pstool::ResultName(code) << " (result " << code << ")\n";
    return 1;
  }
  std::cout << text;
  return 0;
}

int Synth(const pstool::SynthOptions& opt, const std::string& out) {
  pstool::SynthPage page;
  std::string error;
  if (!pstool::Synthesize(opt, page, error)) {
    std::cerr << "pagestruct: synth: " << error << "\n";
    return 2;
  }
  pstool::PageInput in;
  in.records = std::move(page.records);
  in.resolution = page.resolution;
  in.pageWidth = page.pageWidth;
  in.pageHeight = page.pageHeight;
  const bool json = out.size() > 5 && out.compare(out.size() - 5, 5, ".json") == 0;
  if (json) {
    std::ofstream f(out);
    f << pstool::DumpDocument(pstool::PageToJson(in));
    if (!f) {
      std::cerr << "pagestruct: " << out << ": cannot write\n";
      return 1;
    }
  } else if (!pstool::SavePage(out, in, error)) {
    std::cerr << "pagestruct: " << error << "\n";
    return 1;
  }
  std::cerr << "pagestruct: " << out << ": " << page.charCount << " characters, " << in.records.size()
            << " records\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"pagestruct: recover the structure of a recognised page"};
  app.require_subcommand(1);

  PageFlags analyzeFlags;
  std::string format = "text", outDir, report;
  int jobs = 1;
  CLI::App* analyze = app.add_subcommand("analyze", "analyse pages and print their output records");
  AddPageFlags(analyze, analyzeFlags, true);
  analyze->add_option("--format,-f", format, "text, json, tree, plain or records")->capture_default_str();
  analyze->add_option("--out-dir,-o", outDir, "write one output file per page into this folder")
      ->check(CLI::ExistingDirectory);
  analyze->add_option("--jobs,-j", jobs, "pages analysed at once")->check(CLI::Range(1, 256));
  analyze->add_option("--report", report, "also write an HTML report of the pages into this folder");

  CLI::App* inspect = app.add_subcommand("inspect", "print an intermediate tree");
  inspect->require_subcommand(1);
  PageFlags xodFlags, sldFlags;
  CLI::App* xod = inspect->add_subcommand("xod", "the intermediate tree after stage 1");
  AddPageFlags(xod, xodFlags, false);
  CLI::App* sld = inspect->add_subcommand("sld", "the layout tree after stages 2 and 3");
  AddPageFlags(sld, sldFlags, false);

  pstool::SynthOptions synthOpt;
  std::string synthOut;
  CLI::App* synth = app.add_subcommand("synth", "make a deterministic synthetic page");
  synth->add_option("--kind,-k", synthOpt.kind,
                    "columns, vertical, table, pictures or mixed; worst cases: stacked, longline, "
                    "tinyregions, far, far-negative or huge")
      ->check(CLI::IsMember(pstool::AllSynthKinds()))
      ->capture_default_str();
  synth->add_option("--seed,-s", synthOpt.seed, "random seed")->capture_default_str();
  synth->add_option("--columns,-c", synthOpt.columns, "columns, 1 to 4")->check(CLI::Range(1, 4));
  synth->add_option("--chars", synthOpt.targetChars, "about this many characters (0: one ordinary page)")
      ->check(CLI::Range(0, 200000));
  synth->add_option("--skew", synthOpt.skewDegrees, "rotation in degrees")->check(CLI::Range(-5.0, 5.0));
  synth->add_flag("!--no-title", synthOpt.title, "leave the title out");
  synth->add_flag("!--no-header", synthOpt.header, "leave the running head and page number out");
  synth->add_flag("!--no-footer", synthOpt.footer, "leave the foot line out");
  synth->add_option("--output,-o", synthOut, "PAGE.iod (with PAGE.json beside it) or PAGE.json")->required();

  int importExit = 2;
  CLI::App* importCmd = pstool::AddImportCommand(app, importExit);
  pstool::AddRenderCommands(app);
  int ocrExit = 2;
  CLI::App* ocrCmd = pstool::AddOcrCommand(app, ocrExit);

  CLI11_PARSE(app, argc, argv);
  if (importCmd->parsed()) return importExit;
  if (ocrCmd->parsed()) return ocrExit;
  if (analyze->parsed()) return Analyze(analyzeFlags, format, outDir, jobs, report);
  if (xod->parsed()) return Inspect(xodFlags, false);
  if (sld->parsed()) return Inspect(sldFlags, true);
  if (synth->parsed()) return Synth(synthOpt, synthOut);
  return 2;
}
