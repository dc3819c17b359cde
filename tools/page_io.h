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

// The sidecar of a raw record file: PAGE.iod.json next to PAGE.iod (a
// name no one takes for a page document). OldSidecarPath is the name
// earlier versions wrote, PAGE.json, still read with a note.
std::string SidecarPath(const std::string& path);
std::string OldSidecarPath(const std::string& path);

// Loads a page: a JSON page document (.json, or standard input starting
// with '{') or a raw record file whose page values come from the overrides
// or its sidecar. False with a message naming the file and the problem;
// notes gets what deserves a warning (an old sidecar name).
bool LoadPage(const std::string& path, const PageOverrides& over, PageInput& page, std::string& error,
              uint64_t limit = 64ull << 20, std::vector<std::string>* notes = nullptr);

// Writes a raw record file and its sidecar, both whole or neither; without
// force (synth without --force) an existing file of either name is an error.
bool SavePage(const std::string& path, const PageInput& page, std::string& error, bool force = true);

// Raw 32-byte records from a file or from bytes already read. False with
// a message naming the file and the problem.
bool ReadRecordFile(const std::string& path, std::vector<IodRecord>& out, std::string& error,
                    uint64_t limit = 64ull << 20);
bool RecordsFromBytes(const std::string& name, const std::string& bytes, std::vector<IodRecord>& out,
                      std::string& error);

// Name of a result code ("kDocOk", "kDocFailed", ...).
const char* ResultName(int32_t code);

// One readable line per record, with the field names of the format.
std::string FormatRecord(const UdaNode& n);
void PrintRecords(std::ostream& os, const UdaNode* nodes, int32_t count);

}  // namespace pstool
