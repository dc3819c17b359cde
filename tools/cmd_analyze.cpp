// pagestruct analyze: pages in, the library's structure out in one of the
// tool's forms or a standard OCR format.
#include <algorithm>
#include <iostream>
#include <memory>

#include "batch.h"
#include "cli.h"
#include "cmd_render.h"
#include "forms.h"
#include "input_check.h"
#include "page_flags.h"
#include "page_json.h"
#include "pagestruct/formats.h"

namespace pstool {

namespace {

// Turns each input page into one chosen output form. Registration binds the options to a shared
// flags struct and hands AddCommand a lambda that holds it. When that runs, the overrides and the
// list of files are worked out once, and usage errors return before any page is loaded. RunPages
// then calls back into AnalyzeOne for each page, which loads, checks, analyses and renders it; the
// flags and overrides are shared by these calls and only read.
struct AnalyzeFlags {
  PageFlags pages;
  OutputOptions out;
  int jobs = 1;
  bool noHeaders = false;
  std::string image;
  bool confidences = false;
  std::string report;
};

PageStatus AnalyzeOne(const AnalyzeFlags& f, const PageOverrides& over, const PageTask& task, std::string& bytes,
                      std::string& error) {
  const std::string name = task.input == "-" ? "standard input" : task.input;
  PageInput page;
  std::vector<std::string> notes;
  // Input that cannot be loaded gives kBadInput (2), while a failed analysis or rendering below
  // gives kPageFailed (1).
  if (!LoadPage(task.input, over, page, error, f.out.maxInput, &notes)) return kBadInput;
  for (const std::string& n : notes) Warn(name, n);
  const InputCheck check = CheckInput(page);
  for (const std::string& w : check.warnings) Warn(name, w);

  const pagestruct::Document doc = pagestruct::Analyze(page);
  // Swapping with an empty temporary releases the records' memory before rendering starts; clear()
  // would keep the capacity. Nothing below reads page.records.
  std::vector<IodRecord>().swap(page.records);
  if (doc.result != kDocOk) {
    std::string why = ExplainFailure(doc.result, check);
    // The record number is only a fallback for when ExplainFailure has no text; a negative
    // errorRecord adds nothing.
    if (why.empty() && doc.errorRecord >= 0) why = "record " + std::to_string(doc.errorRecord);
    error = name + ": " + ResultName(doc.result) + " (result " + std::to_string(doc.result) + ")" +
            (why.empty() ? "" : ": " + why);
    return kPageFailed;
  }
  FormOptions o;
  o.headers = !f.noHeaders;
  o.pretty = f.out.pretty;
  o.manyToStream = task.manyToStream;
  o.input = task.input;
  o.imageFile = f.image;
  o.confidences = f.confidences;
  o.created = pagestruct::CreatedFromEnvironment();
  if (!RenderForm(doc, f.out.format, o, bytes)) {
    error = name + ": unknown format " + f.out.format;
    return kPageFailed;
  }
  return kPageOk;
}

int RunAnalyze(const AnalyzeFlags& f) {
  PageOverrides over;
  std::string error;
  if (!f.pages.Overrides(over, error)) {
    Error(error);
    return kExitUsage;
  }
  const std::vector<std::string> files = ExpandInputs(f.pages.paths, error);
  if (!error.empty()) {
    Error(error);
    return kExitUsage;
  }
  if (files.empty()) {
    Error("no pages found in " + f.pages.paths[0]);
    return kExitUsage;
  }
  const std::string& fmt = f.out.format;
  const bool oneStream = f.out.outDir.empty();
  if (oneStream && files.size() > 1 && (fmt == "records" || fmt == "hocr" || fmt == "alto" || fmt == "page")) {
    Error("--format " + fmt + " with several pages needs --out-dir (one file per page)");
    return kExitUsage;
  }
  BatchOptions b;
  b.jobs = f.jobs;
  b.verb = "analysed";
  int rc = RunPages(files, f.out, b, [&](const PageTask& t, std::string& bytes, std::string& err) {
    return AnalyzeOne(f, over, t, bytes, err);
  });
  // The report is made even when pages failed. Its own failure can only raise the code: 0 becomes
  // 1, but 2 stays 2.
  if (!f.report.empty() && ReportFiles(files, over, f.report, std::cerr, false, f.jobs) < 0) rc = std::max(rc, kExitFailed);
  return rc;
}

}  // namespace

void RegisterAnalyze(CLI::App& app) {
  // The options write into this struct during parsing, after this function has returned, so the
  // lambda's copy of the pointer keeps it alive.
  auto f = std::make_shared<AnalyzeFlags>();
  CLI::App* cmd = app.add_subcommand("analyze", "analyse pages and write their structure");
  AddPageFlags(cmd, f->pages, true);
  AddOutputOptions(cmd, f->out, {"text", "plain", "json", "tree", "records", "listing", "hocr", "alto", "page"},
                   "text");
  cmd->add_option("--jobs,-j", f->jobs, "pages analysed at once")->check(CLI::Range(1, 256));
  cmd->add_flag("--no-headers", f->noHeaders, "text and plain: leave running headers and footers out");
  cmd->add_option("--image", f->image, "hocr, alto, page: the page image the coordinates refer to");
  cmd->add_flag("--confidences", f->confidences,
                "hocr, alto, page: charData1 holds a confidence x 100 (as `pagestruct ocr` writes it)");
  cmd->add_option("--report", f->report, "also write an HTML report of the pages into this folder");
  AddCommand(cmd, [f] { return RunAnalyze(*f); });
}

}  // namespace pstool
