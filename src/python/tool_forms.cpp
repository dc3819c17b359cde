// The tool's own output forms (text, json, tree, plain, records), rendered
// by the tool's code itself, so that Document.to_json() and the Dask
// batches give the bytes `pagestruct analyze --format F` gives.
#include "tool_forms.h"

#include <sstream>

#include "batch.h"
#include "page_io.h"
#include "page_json.h"

namespace pagestruct::python {

std::vector<std::pair<std::string, std::string>> ToolFormats() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* name : {"text", "json", "tree", "plain", "records"}) {
    pstool::Format f;
    if (pstool::ParseFormat(name, f)) out.emplace_back(name, pstool::FormatExtension(f));
  }
  return out;
}

bool ToolRender(const Document& doc, const std::string& format, std::string& out) {
  pstool::Format f;
  if (!pstool::ParseFormat(format, f)) return false;
  const UdaNode* recs = doc.records.data();
  const int32_t count = static_cast<int32_t>(doc.records.size());
  std::ostringstream os;
  switch (f) {
    case pstool::Format::kText:
      pstool::PrintRecords(os, recs, count);
      break;
    case pstool::Format::kJson:
      os << pstool::DumpRecordArray(pstool::RecordsToJson(recs, count)) << "\n";
      break;
    case pstool::Format::kTree:
      os << pstool::RecordsToTree(recs, count).dump(1) << "\n";
      break;
    case pstool::Format::kPlain:
      os << pstool::RecordsToPlain(recs, count);
      break;
    case pstool::Format::kRecords:
      os.write(reinterpret_cast<const char*>(recs), static_cast<std::streamsize>(count) * 32);
      break;
  }
  out = os.str();
  return true;
}

}  // namespace pagestruct::python
