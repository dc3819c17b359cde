// Synthetic pages for the tests that need whole pages of every kind
// (only for test files that link the tool library, whose generator this is).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "pagestruct/pagestruct.h"
#include "support/records.h"
#include "synth.h"

namespace pstest {

struct TestPage {
  std::string name;
  std::vector<IodRecord> records;
  int32_t resolution, pageWidth, pageHeight;
  uint16_t mode;
};

// Small pages of every synthetic kind, each in default mode, with kept
// input regions and with the word rule.

inline std::vector<TestPage> SmallPages(int32_t chars = 150) {
  std::vector<TestPage> pages;
  uint64_t seed = 1;
  for (const std::string& kind : pstool::SynthKinds()) {
    pstool::SynthOptions opt;
    opt.kind = kind;
    opt.seed = seed++;
    opt.targetChars = chars;
    opt.skewDegrees = 0.4;
    pstool::SynthPage sp;
    std::string error;
    pstool::Synthesize(opt, sp, error);
    for (uint16_t mode : {uint16_t{0}, uint16_t{kModeKeepInputRegions}, uint16_t{kModeWordRule}}) {
      pages.push_back(TestPage{kind + "/mode" + std::to_string(mode), sp.records, sp.resolution, sp.pageWidth,
                               sp.pageHeight, mode});
    }
  }
  return pages;
}

inline DocStructParams ParamsFor(const TestPage& p) {
  return ParamsFor(p.records, p.mode, p.pageWidth, p.pageHeight, p.resolution);
}

}  // namespace pstest
