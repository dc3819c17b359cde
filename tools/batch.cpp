/*
 * Turns the names given to the tool into a list of page files, and runs single pages through the
 * structure analysis to render the resulting records. The Format value ties the parts together: it
 * is parsed from a name, selects the rendering and gives the file extension. The JSON extensions
 * made here are the ones the folder listing skips, so a folder that also holds earlier output can
 * be listed again without taking that output for pages.
 */
#include "batch.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <sstream>

#include "api/page_params.h"
#include "page_json.h"

namespace pstool {

namespace fs = std::filesystem;

// Names must match exactly, in lower case. An unknown name leaves f as it was.
bool ParseFormat(const std::string& name, Format& f) {
  if (name == "text") f = Format::kText;
  else if (name == "json") f = Format::kJson;
  else if (name == "tree") f = Format::kTree;
  else if (name == "plain") f = Format::kPlain;
  else if (name == "records") f = Format::kRecords;
  else return false;
  return true;
}

const char* FormatExtension(Format f) {
  switch (f) {
    case Format::kText: return ".txt";
    case Format::kJson: return ".out.json";
    case Format::kTree: return ".tree.json";
    case Format::kPlain: return ".plain.txt";
    case Format::kRecords: return ".uda";
  }
  // Reached only for a value outside the enumerators.
  return ".out";
}

int32_t AnalyzePage(const PageInput& page, Format f, std::string& out) {
  DocStructParams p = ps::PageParams(page.records.data(), static_cast<int32_t>(page.records.size()), page.mode,
                                     page.pageWidth, page.pageHeight, page.resolution);
  const int32_t code = UnderstandDocStruct(&p);
  if (code != kDocOk) return code;
  std::ostringstream os;
  switch (f) {
    case Format::kText:
      PrintRecords(os, p.nodes, p.nodeCount);
      break;
    case Format::kJson:
      os << DumpRecordArray(RecordsToJson(p.nodes, p.nodeCount)) << "\n";
      break;
    case Format::kTree:
      os << RecordsToTree(p.nodes, p.nodeCount).dump(1) << "\n";
      break;
    case Format::kPlain:
      os << RecordsToPlain(p.nodes, p.nodeCount);
      break;
    case Format::kRecords:
      // The count is widened before the multiplication, as 32 bytes a record would overflow 32
      // bits from 67108864 records on.
      os.write(reinterpret_cast<const char*>(p.nodes), static_cast<std::streamsize>(p.nodeCount) * 32);
      break;
  }
  // The records are needed until the rendering is complete, and os holds its own copy of the text,
  // so they can be released before out is set.
  SafeFreeNodes(p.nodes);
  out = os.str();
  return kDocOk;
}

namespace {
// The size is compared first, because the subtraction would wrap for a name shorter than the
// suffix.
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

std::vector<std::string> ExpandInputs(const std::vector<std::string>& args, std::string& error) {
  std::vector<std::string> files;
  for (const std::string& a : args) {
    std::error_code ec;
    // A path that does not exist is no folder either, so it stays in the list and fails later,
    // where it is opened.
    if (a == "-" || !fs::is_directory(a, ec)) {
      files.push_back(a);
      continue;
    }
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(a, ec)) {
      // A separate error code, so that a check on one entry cannot overwrite ec, which is tested
      // after the loop.
      std::error_code fec;
      if (!e.is_regular_file(fec)) continue;
      const fs::path p = e.path();
      const std::string name = p.filename().string();
      if (p.extension() == ".iod") {
        found.push_back(p.string());
      } else if (p.extension() == ".json") {
        // Sidecars (PAGE.iod.json, and the old PAGE.json beside PAGE.iod)
        // and the tool's own JSON outputs are not page documents.
        if (EndsWith(name, ".iod.json") || EndsWith(name, ".out.json") || EndsWith(name, ".tree.json")) continue;
        fs::path iod = p;
        iod.replace_extension(".iod");
        // With page.iod beside it, page.json is a sidecar. Alone it is a page.
        if (!fs::exists(iod, fec)) found.push_back(p.string());
      }
    }
    if (ec) {
      error = a + ": cannot list (" + ec.message() + ")";
      return {};
    }
    // Folder iteration has no defined order. Sorting is per folder, so the order of the arguments
    // is kept.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

}  // namespace pstool
