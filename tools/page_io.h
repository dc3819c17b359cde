// Reading record files and printing records for the pagestruct tool.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "inspect.h"
#include "pagestruct/pagestruct.h"

namespace pstool {

// Page values given on the command line; unset ones come from the page
// document or the sidecar.
struct PageOverrides {
  bool hasResolution = false, hasWidth = false, hasHeight = false, hasMode = false;
  int32_t resolution = 300;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t mode = 0;
};

// The sidecar of a raw record file: PAGE.json next to PAGE.iod.
std::string SidecarPath(const std::string& path);

// Loads a page: a JSON page document (.json) or a raw record file whose
// page values come from the overrides or its sidecar. False with a
// message naming the file and the problem.
bool LoadPage(const std::string& path, const PageOverrides& over, PageInput& page, std::string& error);

// Writes a raw record file and its sidecar.
bool SavePage(const std::string& path, const PageInput& page, std::string& error);

// Reads a file of raw 32-byte records. On failure returns false and sets
// error to a message naming the file and the problem.
bool ReadRecordFile(const std::string& path, std::vector<IodRecord>& out, std::string& error);

// Name of a result code ("kDocOk", "kDocFailed", ...).
const char* ResultName(int32_t code);

// One readable line per record, with the field names of the format.
std::string FormatRecord(const UdaNode& n);
void PrintRecords(std::ostream& os, const UdaNode* nodes, int32_t count);

}  // namespace pstool
