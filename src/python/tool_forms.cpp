// The tool's own output forms (text, plain, json, tree, records, listing,
// hocr, alto, page), rendered by the tool's code itself, so that
// Document.to_json() and the Dask batches give the bytes `pagestruct
// analyze --format F` gives.
#include "tool_forms.h"

#include "batch.h"
#include "cli.h"
#include "forms.h"
#include "page_io.h"
#include "page_json.h"
#include "pagestruct/formats.h"

namespace pagestruct::python {

std::vector<std::pair<std::string, std::string>> ToolFormats() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* name : {"text", "plain", "json", "tree", "records", "listing", "hocr", "alto", "page"}) {
    out.emplace_back(name, pstool::FormatExtension(name));
  }
  return out;
}

bool ToolRender(const Document& doc, const std::string& format, std::string& out) {
  pstool::FormOptions o;
  // PAGE's creation time as `pagestruct analyze` sets it.
  o.created = pagestruct::CreatedFromEnvironment();
  return pstool::RenderForm(doc, format, o, out);
}

std::vector<std::string> ToolExpandInputs(const std::vector<std::string>& args, std::string& error) {
  return pstool::ExpandInputs(args, error);
}

bool ToolLoadPage(const std::string& path, const Overrides& over, PageInput& page, std::string& error) {
  pstool::PageOverrides o;
  o.hasWidth = over.hasWidth;
  o.hasHeight = over.hasHeight;
  o.hasResolution = over.hasResolution;
  o.hasMode = over.hasMode;
  o.width = over.width;
  o.height = over.height;
  o.resolution = over.resolution;
  o.mode = over.mode;
  PageInput in;  // the tool's PageInput is this one; page stays as it was on an error
  if (!pstool::LoadPage(path, o, in, error)) return false;
  page = std::move(in);
  return true;
}

bool ToolReadDocument(const std::string& json, PageInput& page, std::string& error) {
  // The model's reader, which also refuses duplicate keys.
  return pagestruct::ReadPageDocument(json, page, error);
}

bool ToolParseMode(const std::string& text, uint16_t& mode, std::string& error) {
  return pstool::ParseMode(text, mode, error);
}

}  // namespace pagestruct::python
