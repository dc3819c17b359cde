// Whole-or-nothing file writes for the pictures and the report.
#pragma once

#include <string>

namespace pagestruct::render {

// Writes bytes to path.tmp-PID and renames it over path; false with a
// message naming the file.
bool WriteFileAtomic(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace pagestruct::render
