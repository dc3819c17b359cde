// The tool's output forms for the Python module (tool_forms.cpp).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pagestruct/document.h"

namespace pagestruct::python {

// (name, extension of its files in --out-dir) of every form, in the tool's order.
std::vector<std::pair<std::string, std::string>> ToolFormats();

// The page in a form, byte for byte as the tool writes it; false for an
// unknown form.
bool ToolRender(const Document& doc, const std::string& format, std::string& out);

}  // namespace pagestruct::python
