// Deterministic synthetic pages with a known structure, for examples,
// end-to-end tests and the benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pagestruct/pagestruct.h"

namespace pstool {

struct SynthOptions {
  // "columns" (horizontal text), "vertical", "table", "pictures", "mixed".
  std::string kind = "columns";
  uint64_t seed = 1;
  int columns = 2;          // 1..4 for "columns" and "vertical"
  int32_t targetChars = 0;  // about this many characters; 0 = one ordinary page
  bool title = true;
  bool header = true;       // running head and page number at the top
  bool footer = true;       // foot line at the bottom
  double skewDegrees = 0;   // rotation of every box about the page centre
};

struct SynthPage {
  std::vector<IodRecord> records;
  int32_t resolution = 300;
  int32_t pageWidth = 2480;
  int32_t pageHeight = 3508;
  int32_t charCount = 0;
};

// The kinds SynthOptions::kind accepts.
const std::vector<std::string>& SynthKinds();

// Builds the page; false (with error set) for an unknown kind or option.
bool Synthesize(const SynthOptions& opt, SynthPage& page, std::string& error);

}  // namespace pstool
