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

// Runs the library on one page and renders its output records (the record
// forms; the tool itself renders from the document model). Returns the
// library's result code; out holds the rendering on success.
int32_t AnalyzePage(const PageInput& page, Format f, std::string& out);

// The pages a list of files and folders names: folders give their .iod
// files and their .json page documents (sidecars and the tool's JSON
// outputs excluded), sorted; "-" stays standard input.
std::vector<std::string> ExpandInputs(const std::vector<std::string>& args, std::string& error);

}  // namespace pstool
