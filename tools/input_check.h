// The tool's own reading of an input stream: what the library would skip
// silently, page values that make no sense, and the record behind a
// rejection (codes 3 and 5) or a node-limit failure (code 2).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inspect.h"

namespace pstool {

struct InputCheck {
  std::vector<std::string> warnings;
  // The first record the library rejects, and why ("record 13: type 9 ...").
  int32_t rejected = -1;
  int32_t rejectCode = 0;  // 3 or 5
  std::string rejectWhy;
  // Nodes the intermediate tree needs: the page, regions, cells and the
  // lines and characters the library keeps.
  int64_t xodNodes = 1;
  int64_t lines = 0, chars = 0;
};

InputCheck CheckInput(const PageInput& page);

// Why the library answered code (2, 3 or 5) on this page, as far as the
// tool can tell.
std::string ExplainFailure(int32_t code, const InputCheck& check);

}  // namespace pstool
