// The shared plumbing of every `pagestruct` subcommand: exit codes, input
// reading with a size limit, whole-or-absent output files, the batch runner
// with its progress and summary line, and warnings.
//
// How a command uses it (see tools/main.cpp and tools/cmd_analyze.cpp):
//
//   void RegisterOcr(CLI::App& app) {              // tools/cmd_ocr.cpp
//     auto* cmd = app.add_subcommand("ocr", "...");
//     auto o = std::make_shared<OcrFlags>();       // lives as long as the app
//     cmd->add_option("images", o->inputs)->required();
//     pstool::AddOutputOptions(cmd, o->out, {"hocr", "alto", "page", "json"}, "hocr");
//     pstool::AddCommand(cmd, [o] {
//       pstool::BatchOptions b;                    // verb, jobs
//       b.verb = "recognised";
//       return pstool::RunPages(o->inputs, o->out, b,
//           [&](const pstool::PageTask& t, std::string& bytes, std::string& error) {
//             std::string in;
//             if (!pstool::ReadInput(t.input, o->out.maxInput, in, error)) return pstool::kBadInput;
//             // error names the file: "scan.png: cannot open (...)"
//             ...                                  // throw freely: bad_alloc and others are caught
//             bytes = ...;                         // the whole output of this page
//             return pstool::kPageOk;
//           });
//     });
//   }
//   // and in tools/main.cpp: void RegisterOcr(CLI::App&); ... RegisterOcr(app);
//
// RunPages writes each page's bytes to `-o FILE` (one page), to standard
// output (the default, or `-o -`; several pages in input order) or to
// OUTDIR/STEM.EXT (`--out-dir`, created when missing; two inputs with one
// output name are refused before any work). Files are written to a
// temporary file in the same folder and renamed; a failure or SIGINT/SIGTERM
// removes the temporary file. The return value is the exit code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace pstool {

// Exit codes of the tool (docs/tool.md).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // some page failed, or its output could not be written
inline constexpr int kExitUsage = 2;   // a usage error or unreadable input

// The outcome of one page; the batch exits with the worst.
enum PageStatus { kPageOk = 0, kPageFailed = 1, kBadInput = 2 };

// The default input size limit (bytes); --max-input raises it.
inline constexpr uint64_t kDefaultMaxInput = 64ull << 20;

struct OutputOptions {
  std::string format;   // one of the names given to AddOutputOptions
  std::string file;     // -o: one page to this file, "-" for standard output
  std::string outDir;   // --out-dir
  bool quiet = false;   // no progress, summary or warnings
  bool pretty = false;  // --pretty: indented JSON trees
  uint64_t maxInput = kDefaultMaxInput;
};

// Adds --format/-f (when formats is not empty), -o/--output, --out-dir,
// --quiet/-q, --pretty and --max-input to a subcommand.
void AddOutputOptions(CLI::App* cmd, OutputOptions& o, const std::vector<std::string>& formats,
                      const std::string& defaultFormat);

// The extension of a format's output files in --out-dir (".txt", ".hocr",
// ".alto.xml", ...); unknown names give "." + name.
std::string FormatExtension(const std::string& format);

// What a page function gets.
struct PageTask {
  std::string input;        // a path, or "-" for standard input
  size_t index = 0;         // position in the batch
  bool manyToStream = false;  // several pages go to one stream (JSON Lines)
};

// Renders one page: the whole output in bytes, or a message in error that
// names the input ("p.iod: ..."). Exceptions are caught and reported with
// the input's name.
using PageFn = std::function<PageStatus(const PageTask& task, std::string& bytes, std::string& error)>;

struct BatchOptions {
  std::string verb = "analysed";  // in the summary line: "3 pages, 2 analysed, 1 failed"
  std::string extension;          // overrides FormatExtension(format)
  int jobs = 1;
};

// Runs fn on every input and writes the outputs; returns the exit code.
int RunPages(const std::vector<std::string>& inputs, const OutputOptions& out, const BatchOptions& batch,
             const PageFn& fn);

// Registers what a parsed subcommand runs; RunApp calls it.
void AddCommand(CLI::App* cmd, std::function<int()> run);

// Parses the command line and runs the parsed command. CLI11's own errors
// exit 2 (help and --version 0); any exception becomes a message and its
// exit code; standard output is checked at the end.
int RunApp(CLI::App& app, int argc, char** argv);

// Reads a whole input ("-": standard input) of at most limit bytes. A
// folder or a device is refused; a FIFO is read like a stream. False with
// a message naming the file.
bool ReadInput(const std::string& path, uint64_t limit, std::string& bytes, std::string& error);

struct WriteOptions {
  bool noReplace = false;  // fail if the destination exists (synth without --force)
};

// Writes a whole file through a temporary file in the same folder:
// written, flushed, closed and checked, then renamed. On any failure the
// destination is untouched and no temporary file is left.
bool WriteFileAtomic(const std::string& path, const std::string& bytes, std::string& error,
                     const WriteOptions& opt = {});

// Creates the --out-dir folder when missing; false with a message naming
// it when it cannot be made or is not a folder.
bool MakeOutputFolder(const std::string& dir);

// Writes to standard output, checked; false with a message on failure.
bool WriteStdout(const std::string& bytes, std::string& error);

// A warning about an input, on standard error unless --quiet.
void Warn(const std::string& input, const std::string& message);
// An error line on standard error ("pagestruct: MESSAGE").
void Error(const std::string& message);

// Allocation failures that the executable's reserve absorbed
// (tools/memory_reserve.cpp): noted per thread, so that the runner fails
// the page that met one.
void NoteMemoryRanOut() noexcept;
bool TakeMemoryRanOut() noexcept;
void SetMemoryReserve(void (*rearm)()) noexcept;

// errno as text, taken at once so later calls cannot change it.
std::string ErrnoText(int err);

}  // namespace pstool
