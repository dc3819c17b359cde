// Reading record files and printing records for the pagestruct tool.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pagestruct/pagestruct.h"

namespace pstool {

// Reads a file of raw 32-byte records. On failure returns false and sets
// error to a message naming the file and the problem.
bool ReadRecordFile(const std::string& path, std::vector<IodRecord>& out, std::string& error);

// Name of a result code ("kDocOk", "kDocFailed", ...).
const char* ResultName(int32_t code);

// One readable line per record, with the field names of the format.
std::string FormatRecord(const UdaNode& n);
void PrintRecords(std::ostream& os, const UdaNode* nodes, int32_t count);

}  // namespace pstool
