// pagestruct ocr IMAGE... : page images read by Tesseract, line by line,
// and analysed.
#include "cmd_ocr.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "batch.h"
#include "cli.h"
#include "forms.h"
#include "page_io.h"
#include "page_json.h"
#include "pagestruct/ocr.h"

namespace pstool {
namespace {

namespace fs = std::filesystem;

// The option defaults, which hold when a flag is not given. Once parsed, the struct is only read,
// so the worker threads share one copy without a lock.
struct OcrFlags {
  std::vector<std::string> files;
  std::string languages = "kor";
  std::string writing = "auto";
  std::string format = "text";
  std::string output;
  std::string outDir;
  std::string keepRecords;
  std::string mode;
  std::string tessdata;
  // 0 stands for no --dpi on the command line; the option itself accepts 1 to 10000, so a user
  // cannot pass 0.
  int32_t dpi = 0;
  int jobs = 1;
  bool quiet = false;
};

// One page of one image, as the batch reports it.
struct PageResult {
  bool ok = false;
  std::string text;  // the rendering, or the error
  std::vector<std::string> warnings;
  std::string summary;
  // Carried apart from the error text because one such page turns the exit status of the whole run
  // into 3.
  bool missingLanguage = false;
};


// The output name of a page: the image's stem, with the page number for
// the pages after the first of a multi-page file.
std::string PageStem(const std::string& file, int32_t index) {
  // The index counts from 0 and the name from 1: scans/a.tif gives "a" for index 0 and "a.p3" for
  // index 2. The folder is dropped, so images of equal stem in different folders get equal names;
  // Run refuses those before work starts.
  std::string s = fs::path(file).stem().string();
  if (index > 0) s += ".p" + std::to_string(index + 1);
  return s;
}

// Builds the one-line report of a page that was read. As in PageStem, the first page carries no
// number, so an image of one page is named by its file alone.
std::string Summary(const std::string& file, const pagestruct::OcrPage& p) {
  const pagestruct::OcrStats& s = p.stats;
  std::string t = file + (p.index > 0 ? " page " + std::to_string(p.index + 1) : "") + ": " + s.language + ", " +
                  (s.vertical ? "vertical" : "horizontal") + ", " + std::to_string(s.chars) + " characters in " +
                  std::to_string(s.readLines) + " lines (" + std::to_string(s.lines) + " found, " +
                  std::to_string(s.verticalLines) + " vertical), " + std::to_string(s.inkBoxChars) +
                  " with ink boxes, " + std::to_string(s.regions) + " regions";
  return t;
}

// Reads one image and returns a result for each page it got to, in page order. Failures come back
// as results with ok false, and nothing is printed here, because several threads run this at once
// and Run prints afterwards in input order.
std::vector<PageResult> RunOne(pagestruct::Recogniser& rec, const std::string& file, const OcrFlags& f, bool many,
                               bool keepDir) {
  std::vector<PageResult> out;
  // An exception that leaves a std::thread's function ends the process, so exceptions from reading
  // and analysis are turned into a failed result here. Pages finished before the throw stay in the
  // list.
  try {
    pagestruct::OcrResult r = rec.Recognise(file);
    if (!r.ok) {
      out.push_back({false, r.error, {}, {}, false});
      return out;
    }
    for (pagestruct::OcrPage& p : r.pages) {
      PageResult pr;
      pr.warnings = p.warnings;
      if (!p.ok) {
        pr.text = p.error;
        pr.missingLanguage = p.status == pagestruct::OcrStatus::kMissingLanguage;
        out.push_back(std::move(pr));
        // A failed page does not stop the image; the pages after it are still read and reported.
        continue;
      }
      pr.summary = Summary(file, p);
      PageInput in;
      // The records are lent to the PageInput by swapping, which copies nothing. Until they are
      // swapped back, p.page has no records, so Analyze must not be called on it before that.
      in.records.swap(p.page.records);
      in.resolution = p.page.resolution;
      in.pageWidth = p.page.pageWidth;
      in.pageHeight = p.page.pageHeight;
      in.mode = p.page.mode;
      const std::string stem = PageStem(file, p.index);
      if (!f.keepRecords.empty()) {
        // With a folder each page gets its own STEM.iod inside it; otherwise the flag's value is
        // the file name itself.
        const std::string keep = keepDir ? (fs::path(f.keepRecords) / (stem + ".iod")).string() : f.keepRecords;
        std::string error;
        if (!SavePage(keep, in, error)) {
          pr.text = error;
          out.push_back(std::move(pr));
          continue;
        }
      }
      // Through the document model, in any form of `analyze`; the
      // characters carry Tesseract's confidences for hOCR, ALTO and PAGE.
      std::string rendered;
      // Gives the records back after saving. Without this line the analysis would see an empty
      // page.
      in.records.swap(p.page.records);
      const pagestruct::Document doc = pagestruct::Analyze(p.page);
      if (doc.result != kDocOk) {
        pr.text = file + ": analysis failed: " + ResultName(doc.result) + " (result " + std::to_string(doc.result) + ")";
        out.push_back(std::move(pr));
        continue;
      }
      FormOptions fo;
      fo.imageFile = fs::path(file).filename().string();
      fo.confidences = true;
      fo.manyToStream = many;
      // The stem names the page in forms that share one stream, such as the "== a.p2 ==" heading
      // of text or the "input" key of a JSON line.
      fo.input = stem;
      RenderForm(doc, f.format, fo, rendered);
      std::string dest;
      // With an output folder the rendering goes to disk here and pr.text stays empty. Without one
      // it is handed back in pr.text, for Run to print or to gather for -o.
      if (!f.outDir.empty()) dest = (fs::path(f.outDir) / (stem + FormatExtension(f.format))).string();
      if (!dest.empty()) {
        std::string error;
        if (!WriteFileAtomic(dest, rendered, error)) {
          pr.text = error;
          out.push_back(std::move(pr));
          continue;
        }
      } else {
        pr.text = std::move(rendered);
      }
      pr.ok = true;
      out.push_back(std::move(pr));
    }
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so this handler has to come first to be reached.
    out.push_back({false, file + ": out of memory", {}, {}, false});
  } catch (const std::exception& e) {
    out.push_back({false, file + ": " + e.what(), {}, {}, false});
  }
  return out;
}

// Checks the flags against each other, reads the images in parallel, then reports in input order.
// The checks come first because recognition is slow and a usage mistake should cost none of it.
int Run(const OcrFlags& f) {
  static const std::vector<std::string> kForms = {"text", "plain", "json",  "tree", "records",
                                                  "listing", "hocr", "alto", "page"};
  // RunOne does not look at RenderForm's return value, so an unknown format name has to be stopped
  // here.
  if (std::find(kForms.begin(), kForms.end(), f.format) == kForms.end()) {
    std::cerr << "pagestruct: unknown format '" << f.format
              << "' (text, plain, json, tree, records, listing, hocr, alto, page)\n";
    return 2;
  }
  pagestruct::OcrOptions opt;
  opt.languages = f.languages;
  opt.dpi = f.dpi;
  opt.tessdata = f.tessdata;
  // Any other word means auto; the option's own check already limits the value to the three names.
  opt.writing = f.writing == "horizontal" ? pagestruct::OcrWriting::kHorizontal
                : f.writing == "vertical" ? pagestruct::OcrWriting::kVertical
                                          : pagestruct::OcrWriting::kAuto;
  if (!f.mode.empty()) {
    std::string error;
    if (!ParseMode(f.mode, opt.mode, error)) {
      std::cerr << "pagestruct: " << error << "\n";
      return 2;
    }
  }
  if (!f.output.empty() && !f.outDir.empty()) {
    std::cerr << "pagestruct: -o and --out-dir exclude each other\n";
    return 2;
  }
  if (!f.output.empty() && f.files.size() > 1) {
    std::cerr << "pagestruct: -o names one output; several images need --out-dir\n";
    return 2;
  }
  // The records form is raw bytes with no page heading or separator, so several images written to
  // one stream could not be told apart.
  if (f.files.size() > 1 && f.outDir.empty() && f.format == "records") {
    std::cerr << "pagestruct: --format records with several images needs --out-dir\n";
    return 2;
  }
  if (!f.outDir.empty() && !MakeOutputFolder(f.outDir)) return 2;
  bool keepDir = false;
  if (!f.keepRecords.empty()) {
    std::error_code ec;
    // The error_code overload does not throw: a path that does not exist yet gives false and is
    // then taken as a file name, which is fine for one image only.
    keepDir = fs::is_directory(f.keepRecords, ec);
    if (f.files.size() > 1 && !keepDir) {
      std::cerr << "pagestruct: --keep-input-records with several images needs a folder\n";
      return 2;
    }
  }
  // Files in a folder are named by stem alone, so a/p1.png and b/p1.tif would both write p1.
  // Sorting brings equal stems next to each other, and comparing neighbours then finds them.
  if (!f.outDir.empty() || keepDir) {
    std::vector<std::string> stems;
    for (const std::string& file : f.files) stems.push_back(fs::path(file).stem().string());
    std::sort(stems.begin(), stems.end());
    for (size_t i = 1; i < stems.size(); ++i)
      if (stems[i] == stems[i - 1]) {
        std::cerr << "pagestruct: two images would both write '" << stems[i] << "'; rename one\n";
        return 2;
      }
  }

  const size_t n = f.files.size();
  std::vector<std::vector<PageResult>> results(n);
  std::atomic<size_t> next{0};
  // One Recogniser (its own Tesseract instances) per thread.
  auto worker = [&] {
    pagestruct::Recogniser rec(opt);
    // fetch_add hands out each index once, so a slot of results is written by one thread only and
    // needs no lock. The slots are read after the joins. Pages are marked as sharing a stream only
    // when there are several images and no output folder.
    for (size_t i; (i = next.fetch_add(1)) < n;) results[i] = RunOne(rec, f.files[i], f, n > 1 && f.outDir.empty(), keepDir);
  };
  // No more threads than images: -j 8 with 3 images gives 3, which is two new threads and this
  // one. The lower bound keeps the count at 1 or more.
  const int jobs = std::max(1, std::min<int>(f.jobs, static_cast<int>(n)));
  std::vector<std::thread> threads;
  for (int j = 1; j < jobs; ++j) threads.emplace_back(worker);
  worker();
  for (std::thread& t : threads) t.join();

  int pages = 0, failed = 0;
  bool missingLanguage = false;
  std::string single;
  // Runs after all threads have ended, so output and messages follow the order of the command
  // line, whatever order the images finished in.
  for (size_t i = 0; i < n; ++i) {
    for (const PageResult& r : results[i]) {
      ++pages;
      for (const std::string& w : r.warnings) std::cerr << "pagestruct: warning: " << w << "\n";
      if (!r.ok) {
        ++failed;
        missingLanguage |= r.missingLanguage;
        std::cerr << "pagestruct: " << r.text << "\n";
        continue;
      }
      if (!f.quiet && (n > 1 || !f.outDir.empty())) std::cerr << "pagestruct: " << r.summary << "\n";
      if (f.outDir.empty()) {
        if (f.output.empty()) std::cout << r.text;
        else single += r.text;
      }
    }
  }
  // The -o file is written only when no page failed, so a failed run does not replace an earlier
  // good output with a partial one. Pages printed to standard output have no such hold: the good
  // ones go out even when others fail.
  if (!f.output.empty() && failed == 0) {
    std::string error;
    if (!WriteFileAtomic(f.output, single, error)) {
      std::cerr << "pagestruct: " << error << "\n";
      return 1;
    }
  }
  // Output may sit in the stream's buffer until now, so a full disk or a closed pipe may only show
  // after the flush. Testing the stream before it could miss the error.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "pagestruct: cannot write to standard output\n";
    return 1;
  }
  if (pages > 1 || n > 1)
    std::cerr << "pagestruct: " << pages << " pages, " << (pages - failed) << " analysed, " << failed << " failed\n";
  // Tested before the general failure, since a page with a missing language also counts as failed
  // and would otherwise end as 1.
  if (missingLanguage) return 3;
  return failed == 0 ? 0 : 1;
}

}  // namespace

CLI::App* AddOcrCommand(CLI::App& app, int& exitCode) {
  // The options bind to fields of this struct and are filled in after this function returns; the
  // callback's copy of the pointer keeps them valid.
  auto f = std::make_shared<OcrFlags>();
  CLI::App* cmd = app.add_subcommand("ocr", "read page images with Tesseract, line by line, and analyse them");
  cmd->add_option("images", f->files, "PNG, TIFF (every page) or JPEG images")->required();
  cmd->add_option("--lang,-l", f->languages,
                  "Tesseract languages joined by '+' (kor, jpn, chi_sim...); alternatives joined by ',' "
                  "are chosen between per page")
      ->capture_default_str();
  cmd->add_option("--writing", f->writing, "horizontal, vertical or auto (from each page's ink)")
      ->check(CLI::IsMember({"horizontal", "vertical", "auto"}))
      ->capture_default_str();
  cmd->add_option("--dpi", f->dpi, "resolution over the file's (default: the file's, or 300)")
      ->check(CLI::Range(1, 10000));
  cmd->add_option("--format,-f", f->format, "text, plain, json, tree, records, listing, hocr, alto or page")->capture_default_str();
  cmd->add_option("--output,-o", f->output, "write the output of one image into this file");
  cmd->add_option("--out-dir", f->outDir, "write one output file per page into this folder (created when missing)");
  cmd->add_option("--jobs,-j", f->jobs, "images read at once, one Tesseract per job")->check(CLI::Range(1, 256));
  cmd->add_option("--keep-input-records", f->keepRecords,
                  "write the input records given to the analysis (PAGE.iod and its sidecar; a folder for "
                  "several images)");
  cmd->add_option("--mode,-m", f->mode, "option bits: a number, or keep-regions and word-rule joined by '+'");
  cmd->add_option("--tessdata", f->tessdata, "Tesseract's model folder (default: Tesseract's own)");
  cmd->add_flag("--quiet,-q", f->quiet, "no summary lines");
  // exitCode is held by reference, so the caller's variable must still exist when the command line
  // is parsed. It is left untouched when another subcommand runs.
  cmd->callback([f, &exitCode] { exitCode = Run(*f); });
  return cmd;
}

}  // namespace pstool
