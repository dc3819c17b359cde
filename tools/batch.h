// Analysing pages in batches for the pagestruct tool.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "page_io.h"

namespace pstool {

enum class Format { kText, kJson, kTree, kPlain, kRecords };

bool ParseFormat(const std::string& name, Format& f);
// File extension of a format's output in --out-dir.
const char* FormatExtension(Format f);

// Runs the library on one page and renders its output. Returns the
// library's result code; out holds the rendering on success.
int32_t AnalyzePage(const PageInput& page, Format f, std::string& out);

// The pages a list of files and folders names: folders give their .iod
// files and their .json page documents (sidecars excluded), sorted.
std::vector<std::string> ExpandInputs(const std::vector<std::string>& args, std::string& error);

struct BatchOptions {
  Format format = Format::kText;
  std::string outDir;  // empty: everything to stdout, in input order
  int jobs = 1;
  PageOverrides overrides;
  bool progress = false;  // a progress line on stderr
};

// Analyses every page; a failing page is reported on err by name and the
// others go on. Returns the number of pages that failed.
int RunBatch(const std::vector<std::string>& files, const BatchOptions& opt, std::ostream& out, std::ostream& err);

}  // namespace pstool
