// pagestruct import FILE... : Tesseract's hOCR or ALTO, or pagestruct's own
// hOCR, ALTO or PAGE XML, read, repaired and analysed.
#include "cmd_import.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "batch.h"
#include "cli.h"
#include "page_io.h"
#include "page_json.h"
#include "pagestruct/import.h"

namespace pstool {
namespace {

namespace fs = std::filesystem;

// Imports OCR files on several threads and reports on them in input order. Run checks the flags
// first, then lets workers claim file indices; RunOne imports, analyses and renders one file into
// its own result slot. With an output folder the worker writes the file itself, otherwise the text
// waits in the slot until the workers have been joined. Only then does the calling thread print
// warnings, errors, summaries and text.
struct ImportFlags {
  std::vector<std::string> files;
  std::string format = "text";
  std::string outDir;
  std::string output;  // -o: the one input's output to this file ("-": standard output)
  std::string keepRecords;
  std::string image;
  std::string mode;
  int32_t resolution = 0;
  int jobs = 1;
  bool noRepair = false;
  bool separators = false;
  bool quiet = false;
  // Kept to tell whether the option was given at all, which the number alone cannot show. The
  // CLI11 app owns the object.
  CLI::Option* resolutionOpt = nullptr;
};

// One slot per input, filled by the worker that claimed it. After a success with an output folder,
// text stays empty because the file is already written.
struct PageResult {
  bool ok = false;
  std::string text;      // the rendering, or the error
  std::vector<std::string> warnings;
  std::string summary;   // what the import did
};

// pagestruct's own files carry the analysis already: their records are
// shown as read, not analysed again.
std::string RenderRecords(const std::vector<UdaNode>& records, Format f) {
  const UdaNode* n = records.data();
  const int32_t count = static_cast<int32_t>(records.size());
  std::ostringstream os;
  switch (f) {
    case Format::kText: PrintRecords(os, n, count); break;
    case Format::kJson: os << DumpRecordArray(RecordsToJson(n, count)) << "\n"; break;
    case Format::kTree: os << RecordsToTree(n, count).dump(1) << "\n"; break;
    case Format::kPlain: os << RecordsToPlain(n, count); break;
    case Format::kRecords:
      // The records go out as raw memory, so the bytes follow this build's UdaNode layout and byte
      // order.
      os.write(reinterpret_cast<const char*>(n), static_cast<std::streamsize>(records.size() * sizeof(UdaNode)));
      break;
  }
  return os.str();
}

// Drops the folder and the last extension only: "a/p1.hocr" gives "p1", "p1.alto.xml" gives
// "p1.alto". Inputs from different folders can therefore share a stem.
std::string Stem(const std::string& path) { return fs::path(path).stem().string(); }

std::string Summary(const pagestruct::ImportResult& r) {
  const pagestruct::ImportStats& s = r.stats;
  std::string t = std::string(pagestruct::ImportFormatName(r.format)) + ", " + std::to_string(s.outChars) +
                  " characters in " + std::to_string(s.outLines) + " lines, " + std::to_string(s.outRegions) +
                  " regions";
  // This clause and those after it appear only for non-zero counts, so an import that changed
  // nothing gives just the format and the totals.
  if (s.rotatedDropped) t += "; dropped " + std::to_string(s.rotatedDropped) + " lines read rotated (" +
                             std::to_string(s.rotatedDroppedChars) + " characters)";
  if (s.noiseDropped) t += "; dropped " + std::to_string(s.noiseDropped) + " noise lines (" +
                           std::to_string(s.noiseDroppedChars) + " characters)";
  if (s.gutterCuts) t += "; " + std::to_string(s.gutterCuts) + " gutter cuts";
  if (s.joins) t += "; " + std::to_string(s.joins) + " pieces joined";
  if (s.inkBoxChars) t += "; " + std::to_string(s.inkBoxChars) + " ink boxes";
  return t;
}

PageResult RunOne(const std::string& file, const ImportFlags& f, const pagestruct::ImportOptions& opt, Format fmt,
                  const std::string& keepPath) {
  PageResult out;
  // This runs on worker threads, where an exception that left the thread function would end the
  // whole process. Catching it here makes it the failure of one file.
  try {
    pagestruct::ImportResult r = pagestruct::ImportFile(file, opt);
    // Copied before the check of r.ok, so a failed import still shows its warnings.
    out.warnings = r.warnings;
    if (!r.ok) {
      out.text = r.error;
      return out;
    }
    out.summary = file + ": " + Summary(r);
    PageInput in;
    // Moved, not copied, so r.page.records must not be used after this. The r.records tested below
    // is a separate vector.
    in.records = std::move(r.page.records);
    in.resolution = r.page.resolution;
    in.pageWidth = r.page.pageWidth;
    in.pageHeight = r.page.pageHeight;
    in.mode = r.page.mode;
    in.trueBoxes = std::move(r.page.trueBoxes);
    // Saved before the analysis, so the repaired input is on disk even when the analysis then
    // fails. A failed save ends this file's work.
    if (!keepPath.empty()) {
      std::string error;
      if (!SavePage(keepPath, in, error)) {
        out.text = error;
        return out;
      }
    }
    std::string rendered;
    int32_t code = kDocOk;
    // Records that came with the file skip the analysis, so code keeps kDocOk. The other two
    // branches set code, and a failure there is reported below.
    if (!r.records.empty()) {
      rendered = RenderRecords(r.records, fmt);
    } else if (!in.trueBoxes.empty()) {
      // Lines carried to the line end: the model gives their last
      // characters their true boxes back.
      const pagestruct::Document doc = pagestruct::Analyze(in);
      code = doc.result;
      if (code == kDocOk) rendered = RenderRecords(doc.records, fmt);
    } else {
      code = AnalyzePage(in, fmt, rendered);
    }
    if (code != kDocOk) {
      out.text = file + ": analysis failed: " + ResultName(code) + " (result " + std::to_string(code) + ")";
      return out;
    }
    if (!f.outDir.empty()) {
      // With the folder "out" and the extension ".txt", "a/p1.hocr" is written to "out/p1.txt".
      const std::string path = (fs::path(f.outDir) / (Stem(file) + FormatExtension(fmt))).string();
      std::string error;
      if (!WriteFileAtomic(path, rendered, error)) {
        out.text = error;
        return out;
      }
    } else {
      out.text = std::move(rendered);
    }
    // Set only after everything has succeeded, so each early return above leaves the result marked
    // as failed.
    out.ok = true;
  } catch (const std::bad_alloc&) {
    out.ok = false;
    out.text = file + ": out of memory";
  } catch (const std::exception& e) {
    out.ok = false;
    out.text = file + ": " + e.what();
  }
  return out;
}

// Returns 2 when a flag check or the output folder fails, before any file is imported, and 1 when
// an import or a write fails.
int Run(const ImportFlags& f) {
  Format fmt;
  if (!ParseFormat(f.format, fmt)) {
    std::cerr << "pagestruct: unknown format '" << f.format << "' (text, json, tree, plain, records)\n";
    return 2;
  }
  pagestruct::ImportOptions opt;
  opt.repair = !f.noRepair;
  opt.separators = f.separators;
  // Asks whether the option was given, not what it holds. Without it, opt keeps its own resolution
  // and forceResolution is left alone.
  if (f.resolutionOpt->count() > 0) {
    opt.resolution = f.resolution;
    opt.forceResolution = true;
  }
  if (!f.mode.empty()) {
    std::string error;
    if (!ParseMode(f.mode, opt.mode, error)) {
      std::cerr << "pagestruct: " << error << "\n";
      return 2;
    }
  }
  bool imageDir = false;
  if (!f.image.empty()) {
    std::error_code ec;
    // The error_code overload does not throw: a path that cannot be examined simply counts as no
    // folder.
    imageDir = fs::is_directory(f.image, ec);
    if (!imageDir && !fs::is_regular_file(f.image, ec)) {
      std::cerr << "pagestruct: " << f.image << ": no such image\n";
      return 2;
    }
    if (f.files.size() > 1 && !imageDir) {
      std::cerr << "pagestruct: --image with several files needs a folder of NAME.png\n";
      return 2;
    }
  }
  // Ensures that -o comes with a single input and no output folder, so the loop at the end writes
  // that file at most once.
  if (!f.output.empty() && (f.files.size() > 1 || !f.outDir.empty())) {
    std::cerr << "pagestruct: -o takes the output of one input; use --out-dir for several\n";
    return 2;
  }
  if (f.files.size() > 1 && f.outDir.empty() && fmt == Format::kRecords) {
    std::cerr << "pagestruct: --format records with several files needs --out-dir\n";
    return 2;
  }
  bool keepDir = false;
  if (!f.keepRecords.empty()) {
    std::error_code ec;
    // A path that does not exist yet is not a folder, so for a single input it is taken as the
    // name of the file to write.
    keepDir = fs::is_directory(f.keepRecords, ec);
    if (f.files.size() > 1 && !keepDir) {
      std::cerr << "pagestruct: --keep-input-records with several files needs a folder\n";
      return 2;
    }
  }
  // Comes after the flag checks above, so a mistake they catch creates no folder.
  if (!f.outDir.empty() && !MakeOutputFolder(f.outDir)) return 2;
  // Output names must not collide.
  if (!f.outDir.empty() || keepDir) {
    // Within one folder all outputs share an extension, so equal stems mean equal paths:
    // "a/p1.hocr" and "b/p1.xml" clash. Sorting puts equal stems side by side, where comparing
    // neighbours finds them.
    std::vector<std::string> stems;
    for (const std::string& file : f.files) stems.push_back(Stem(file));
    std::vector<std::string> sorted = stems;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i)
      if (sorted[i] == sorted[i - 1]) {
        std::cerr << "pagestruct: two inputs would both write '" << sorted[i] << "'; rename one\n";
        return 2;
      }
  }
  const size_t n = f.files.size();
  // Sized before the threads start and not resized after, so workers can fill different elements
  // without a lock.
  std::vector<PageResult> results(n);
  std::atomic<size_t> next{0};
  auto worker = [&] {
    // fetch_add returns the old value, so each index goes to exactly one worker. With 3 files and
    // 2 workers, 0, 1 and 2 are handed out, then 3 and 4 end the loops.
    for (size_t i; (i = next.fetch_add(1)) < n;) {
      std::string keep;
      if (!f.keepRecords.empty())
        keep = keepDir ? (fs::path(f.keepRecords) / (Stem(f.files[i]) + ".iod")).string() : f.keepRecords;
      // Each file gets its own copy, because the image path can differ per file and opt is shared
      // by the workers.
      pagestruct::ImportOptions o = opt;
      if (!f.image.empty()) o.image = imageDir ? (fs::path(f.image) / (Stem(f.files[i]) + ".png")).string() : f.image;
      results[i] = RunOne(f.files[i], f, o, fmt, keep);
    }
  };
  // No more workers than files: 8 jobs for 3 files gives 3, that is two new threads plus the
  // calling one, which is why the loop below starts at 1.
  const int jobs = std::max(1, std::min<int>(f.jobs, static_cast<int>(n)));
  std::vector<std::thread> threads;
  for (int j = 1; j < jobs; ++j) threads.emplace_back(worker);
  worker();
  // The results may be read only after this; joining also makes the workers' writes visible here.
  for (std::thread& t : threads) t.join();

  int failed = 0;
  for (size_t i = 0; i < n; ++i) {
    for (const std::string& w : results[i].warnings) std::cerr << "pagestruct: warning: " << w << "\n";
    if (!results[i].ok) {
      ++failed;
      std::cerr << "pagestruct: " << results[i].text << "\n";
      continue;
    }
    // A single input without an output folder gets no summary line.
    if (!f.quiet && (n > 1 || !f.outDir.empty())) std::cerr << "pagestruct: " << results[i].summary << "\n";
    if (!f.output.empty() && f.output != "-") {
      std::string error;
      if (!WriteFileAtomic(f.output, results[i].text, error)) {
        std::cerr << "pagestruct: " << error << "\n";
        return 1;
      }
    } else if (f.outDir.empty()) {
      // Reached without -o or with "-". Texts of several inputs follow one another in input order,
      // whichever worker finished first.
      std::cout << results[i].text;
    }
  }
  // Buffered text may not have reached the system yet. Flushing first lets the check below see a
  // write error, such as a full disk.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "pagestruct: cannot write to standard output\n";
    return 1;
  }
  if (n > 1)
    std::cerr << "pagestruct: " << n << " files, " << (n - failed) << " analysed, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}

}  // namespace

// The callback stores the result through exitCode, so that variable must still exist when the
// command line is parsed. Its copy of f keeps alive the fields the options write to.
CLI::App* AddImportCommand(CLI::App& app, int& exitCode) {
  auto f = std::make_shared<ImportFlags>();
  CLI::App* cmd = app.add_subcommand(
      "import", "read Tesseract's hOCR or ALTO, repaired, and analyse it; pagestruct's own hOCR, ALTO and PAGE give their records back");
  cmd->add_option("files", f->files, "hOCR or ALTO files; the format is found from the content")
      ->required()
      ->check(CLI::ExistingPath);
  cmd->add_option("--format,-f", f->format, "text, json, tree, plain or records")->capture_default_str();
  cmd->add_option("--output,-o", f->output, "write the one input's output to this file ('-': standard output)");
  cmd->add_option("--out-dir", f->outDir, "write one output file per input into this folder (created when missing)");
  cmd->add_option("--jobs,-j", f->jobs, "files analysed at once")->check(CLI::Range(1, 256));
  cmd->add_option("--keep-input-records", f->keepRecords,
                  "write the repaired input records and page values (PAGE.iod and its PAGE.json sidecar; "
                  "a folder for several files)");
  cmd->add_option("--image", f->image,
                  "the page image, for the characters' ink boxes (a folder of NAME.png for several files)");
  f->resolutionOpt = cmd->add_option("--resolution,-r", f->resolution,
                                     "dots per inch, over the file's (default: the file's, or 300)")
                         ->check(CLI::Range(1, 100000));
  cmd->add_option("--mode,-m", f->mode, "option bits: a number, or keep-regions and word-rule joined by '+'");
  cmd->add_flag("--no-repair", f->noRepair, "take Tesseract's lines and boxes as they are");
  cmd->add_flag("--separators", f->separators, "keep Tesseract's separators as picture regions");
  cmd->add_flag("--quiet,-q", f->quiet, "no summary lines");
  cmd->callback([f, &exitCode] { exitCode = Run(*f); });
  return cmd;
}

}  // namespace pstool
