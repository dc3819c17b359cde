// The tool's output forms for the Python module (tool_forms.cpp).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pagestruct/document.h"

namespace pagestruct::python {

// (name, extension of its files in --out-dir) of every form, in the tool's order.
std::vector<std::pair<std::string, std::string>> ToolFormats();

// The page in a form, byte for byte as `pagestruct analyze --format F`
// writes it with no other flags; false for an unknown form.
bool ToolRender(const Document& doc, const std::string& format, std::string& out);

// The pages a list of files and folders names, as the tool finds them.
std::vector<std::string> ToolExpandInputs(const std::vector<std::string>& args, std::string& error);

// Page values given by the caller; unset ones come from the page.
struct Overrides {
  bool hasWidth = false, hasHeight = false, hasResolution = false, hasMode = false;
  int32_t width = 0, height = 0, resolution = 300;
  uint16_t mode = 0;
};

// Reads a page as `pagestruct analyze` does: a page document (.json) or a
// record file with its page values beside it. False with the tool's message.
bool ToolLoadPage(const std::string& path, const Overrides& over, PageInput& page, std::string& error);

// A page document given as JSON text.
bool ToolReadDocument(const std::string& json, PageInput& page, std::string& error);

// Option bits from text, as the tool's --mode takes them.
bool ToolParseMode(const std::string& text, uint16_t& mode, std::string& error);

}  // namespace pagestruct::python
