// pagestruct render PAGE [--image PAGE.png] -o OUT.svg|OUT.png|OUT.pdf
// pagestruct report PAGES|DIRS... -o report/
//
// Exit status: 0 done; 1 a page failed to analyse or a picture could not be
// drawn or written (the other pages of a report go on); 2 an unreadable
// page for render, a bad picture name, no pages for report.
#include "cmd_render.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "batch.h"
#include "page_io.h"
#include "page_json.h"
#include "pagestruct/document.h"
#include "pagestruct/render.h"

namespace pstool {

namespace {

// One struct type serves both commands, each with its own instance. image, legend, text and scale
// are bound only by render and jobs only by report; the other command leaves them at their
// defaults.
struct Flags {
  std::vector<std::string> inputs;
  std::string out, image;
  bool lines = false, chars = false, legend = true, text = true;
  double scale = 1.0;
  int jobs = 1;
  int32_t resolution = 300, width = 0, height = 0;
  std::string mode;
  // Set by AddCommon and owned by the CLI11 command. Their counts tell a value that was typed from
  // a default: an explicit -r 300 is an override, the built-in 300 is not.
  CLI::Option *resolutionOpt = nullptr, *widthOpt = nullptr, *heightOpt = nullptr, *modeOpt = nullptr;
};

void AddCommon(CLI::App* cmd, Flags& f) {
  cmd->add_flag("--lines", f.lines, "draw every line box");
  cmd->add_flag("--chars", f.chars, "draw every character box");
  f.resolutionOpt = cmd->add_option("--resolution,-r", f.resolution, "dots per inch (default 300)");
  f.widthOpt = cmd->add_option("--width,-W", f.width, "page width in pixels");
  f.heightOpt = cmd->add_option("--height,-H", f.height, "page height in pixels");
  f.modeOpt = cmd->add_option("--mode,-m", f.mode, "option bits: a number, or keep-regions and word-rule joined by '+'");
}

// Leaves a callback with an exit status by throwing. Success goes the same way with code 0, and
// Overrides can use it to stop from inside Render or Report without passing an error back.
[[noreturn]] void Exit(int code) { throw CLI::RuntimeError(code); }

// Must run after parsing and on flags that went through AddCommon, since it follows the option
// pointers. The numbers are copied whether given or not; the has fields say which of them count.
PageOverrides Overrides(const Flags& f) {
  PageOverrides o;
  o.hasResolution = f.resolutionOpt->count() > 0;
  o.hasWidth = f.widthOpt->count() > 0;
  o.hasHeight = f.heightOpt->count() > 0;
  o.resolution = f.resolution;
  o.width = f.width;
  o.height = f.height;
  if (f.modeOpt->count() > 0) {
    std::string error;
    if (!ParseMode(f.mode, o.mode, error)) {
      std::cerr << "pagestruct: " << error << "\n";
      Exit(2);
    }
    o.hasMode = true;
  }
  return o;
}

// Reads and analyses one page; false with the message when it cannot be read.
bool Load(const std::string& path, const PageOverrides& over, pagestruct::Document& doc, std::string& error) {
  // True means only that the page could be read. An analysis that failed also returns true, with
  // its code in doc.result, so each caller has to test that as well.
  PageInput in;
  if (!LoadPage(path, over, in, error)) return false;
  doc = pagestruct::Analyze(in);
  return true;
}

// Record 0 is a real position, so a negative errorRecord is what marks a failure tied to no
// record.
std::string Failure(const std::string& path, const pagestruct::Document& doc) {
  std::string s = path + ": " + ResultName(doc.result) + " (result " + std::to_string(doc.result) + ")";
  if (doc.errorRecord >= 0) s += " at input record " + std::to_string(doc.errorRecord);
  return s;
}

int Render(const Flags& f) {
  const PageOverrides over = Overrides(f);
  // The picture's name is tested before the page is loaded, so a wrong ending costs no analysis.
  // The format found here is only a check; RenderFile is given the name again.
  pagestruct::RenderFormat format;
  if (!pagestruct::RenderFormatOf(f.out, format)) {
    std::cerr << "pagestruct: " << f.out << ": the picture's name must end in .svg, .png or .pdf\n";
    return 2;
  }
  pagestruct::Document doc;
  std::string error;
  if (!Load(f.inputs[0], over, doc, error)) {
    std::cerr << "pagestruct: " << error << "\n";
    return 2;
  }
  // A page that was read but not analysed exits with 1, whereas one that could not be read exits
  // with 2 above.
  if (doc.result != kDocOk) {
    std::cerr << "pagestruct: " << Failure(f.inputs[0], doc) << "\n";
    return 1;
  }
  pagestruct::RenderOptions ro;
  ro.image = f.image;
  ro.lines = f.lines;
  ro.chars = f.chars;
  ro.legend = f.legend;
  ro.text = f.text;
  ro.scale = f.scale;
  if (!pagestruct::RenderFile(doc, f.out, ro, error)) {
    std::cerr << "pagestruct: " << error << "\n";
    return 1;
  }
  return 0;
}

// The page image beside PAGE.iod or PAGE.json (PAGE.png, .tif, .jpg...), if
// there is one.
std::string ImageBeside(const std::string& input) {
  // Tries the endings in the listed order and takes the first file that exists, so for scan.iod a
  // scan.png wins over a scan.jpg. Both letter cases are tried because file names may be
  // case-sensitive. The error_code keeps an unreadable path from throwing; it just counts as no
  // match.
  std::filesystem::path p(input);
  for (const char* ext : {".png", ".tif", ".tiff", ".jpg", ".jpeg", ".PNG", ".TIF", ".TIFF", ".JPG", ".JPEG"}) {
    std::filesystem::path img = p;
    img.replace_extension(ext);
    std::error_code ec;
    if (std::filesystem::is_regular_file(img, ec)) return img.string();
  }
  return "";
}

int Report(const Flags& f) {
  const PageOverrides over = Overrides(f);
  std::string error;
  const std::vector<std::string> files = ExpandInputs(f.inputs, error);
  if (!error.empty()) {
    std::cerr << "pagestruct: " << error << "\n";
    return 2;
  }
  if (files.empty()) {
    std::cerr << "pagestruct: no pages found\n";
    return 2;
  }
  const int failed = ReportFiles(files, over, f.out, std::cerr, true, f.jobs);
  // ReportFiles gives -1 when the report could not be written and a count when pages failed; both
  // become exit status 1.
  return failed != 0 ? 1 : 0;
}

}  // namespace

// Worker threads take pages by index, load and analyse them, and add each at its index. The
// calling thread then waits, prints the messages and finishes the report. Pages that fail are
// still added, with their error, so the report covers them too.
int ReportFiles(const std::vector<std::string>& files, const PageOverrides& over, const std::string& dir,
                std::ostream& err, bool namePages, int jobs) {
  std::string error;
  pagestruct::ReportWriter report;
  if (!report.Open(dir, error)) {
    err << "pagestruct: " << error << "\n";
    return -1;
  }
  // Pages are drawn in parallel, each at its own place; messages are kept
  // per page and told in input order.
  std::vector<std::string> messages(files.size());
  std::atomic<size_t> next{0};
  std::atomic<int> failed{0};
  std::atomic<bool> broken{false};
  std::mutex brokenMutex;
  std::string brokenMessage;
  auto work = [&] {
    // Each thread draws the next unused index until none are left. Once a page could not be added,
    // broken stops the threads from starting further pages; those already in hand are completed.
    for (size_t i = next++; i < files.size() && !broken; i = next++) {
      const std::string& path = files[i];
      // page.document only borrows this object, which is freed at the end of the iteration, so
      // AddAt is called while it still exists.
      auto doc = std::make_unique<pagestruct::Document>();
      pagestruct::ReportPage page;
      page.source = path;
      page.image = ImageBeside(path);
      if (!Load(path, over, *doc, page.error)) {
        ++failed;
      } else {
        // A page that loaded but failed analysis is added with both its document and an error; one
        // that could not be loaded has an error only.
        page.document = doc.get();
        if (doc->result != kDocOk) {
          page.error = Failure(path, *doc);
          ++failed;
        }
      }
      messages[i] = page.error;
      std::string addError;
      if (!report.AddAt(i, page, addError)) {
        std::lock_guard<std::mutex> lock(brokenMutex);
        // exchange returns the old value, so only the first thread to fail stores its message. The
        // lock keeps the flag and the text together, and the text is read after the joins.
        if (!broken.exchange(true)) brokenMessage = addError;
      }
    }
  };
  // The calling thread works too, so the pool holds one fewer: 4 jobs and 10 pages start 3
  // threads. An empty list still gives 1, and that thread finds no work.
  const int threads = std::max(1, std::min<int>(jobs, static_cast<int>(files.size())));
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  if (namePages)
    for (const std::string& m : messages)
      if (!m.empty()) err << "pagestruct: " << m << "\n";
  // A report with a page that could not be added is not finished, and the result is -1 rather than
  // a count of failed pages.
  if (broken) {
    err << "pagestruct: " << brokenMessage << "\n";
    return -1;
  }
  if (!report.Finish(error)) {
    err << "pagestruct: " << error << "\n";
    return -1;
  }
  err << "pagestruct: " << (std::filesystem::path(dir) / "index.html").string() << ": " << files.size()
      << " pages, " << failed << " failed\n";
  return failed;
}

void AddRenderCommands(CLI::App& app) {
  auto render = std::make_shared<Flags>();
  CLI::App* r = app.add_subcommand("render", "draw the structure of one page as SVG, PNG or PDF");
  // Exactly one page is required, which is what lets Render use inputs[0] without a test.
  r->add_option("page", render->inputs, "a record file (.iod) or a page document (.json)")->required()->expected(1);
  r->add_option("--output,-o", render->out, "OUT.svg, OUT.png or OUT.pdf")->required();
  r->add_option("--image,-i", render->image, "the page image to draw over (PNG, TIFF, JPEG, ...)")->check(CLI::ExistingFile);
  r->add_option("--scale", render->scale, "PNG pixels (PDF: physical size) per page pixel")
      ->check(CLI::Range(0.01, 16.0))
      ->capture_default_str();
  // The leading "!" makes this a negative flag in CLI11: giving --no-legend sets legend to false,
  // and leaving it out keeps the default of true.
  r->add_flag("!--no-legend", render->legend, "leave the legend out");
  r->add_flag("!--no-text", render->text, "on a white page, leave the characters out");
  AddCommon(r, *render);
  r->callback([render] { Exit(Render(*render)); });

  auto report = std::make_shared<Flags>();
  CLI::App* p = app.add_subcommand("report", "write a static HTML report of pages, with pictures");
  p->add_option("pages", report->inputs, "record files (.iod), page documents (.json) or folders of them")
      ->required();
  p->add_option("--output,-o", report->out, "the report folder (made if missing)")->required();
  p->add_option("--jobs,-j", report->jobs, "pages drawn at once")->check(CLI::Range(1, 256));
  AddCommon(p, *report);
  p->callback([report] { Exit(Report(*report)); });
}

}  // namespace pstool
