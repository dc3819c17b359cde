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

// The ordinary kinds: pages of the kind a recogniser produces.
const std::vector<std::string>& SynthKinds();

// Pages built to be slow or awkward for their size (the benchmark's worst
// cases); Synthesize accepts them too:
//   "stacked"      lines of eight characters all on one spot, one region
//   "longline"     every character in one horizontal line (a wide page)
//   "tinyregions"  one region per character, each with its own line
//   "far"          a two-column page moved next to the largest coordinates
//   "far-negative" the same next to the smallest coordinates
//   "huge"         a few lines of characters 2^26 pixels tall, spanning
//                  most of the 32-bit range (targetChars is ignored)
const std::vector<std::string>& WorstKinds();

// Pages built to be slow for the layout searches (the benchmark's and the
// identity check's; Synthesize accepts them too):
//   "pairs"        one region of two-character lines, the characters
//                  2,300 pixels apart, sizes alternating so none join
//   "vpairs"       the same with vertical lines
//   "staircase"    short lines in a diagonal staircase, one region
//   "finestairs"   the same with 20-pixel characters: up to about 8,900
//                  characters the steps' starts stay within 65,536 pixels
//   "crossing"     four narrow columns with lines crossing all of them
//   "spread"       short lines, a region each, all over the 32-bit plane
//   "overlapping"  one-character regions overlapping their neighbours
const std::vector<std::string>& SearchWorstKinds();

// SynthKinds(), then WorstKinds(), then SearchWorstKinds().
const std::vector<std::string>& AllSynthKinds();

// Builds the page; false (with error set) for an unknown kind or option.
bool Synthesize(const SynthOptions& opt, SynthPage& page, std::string& error);

}  // namespace pstool
