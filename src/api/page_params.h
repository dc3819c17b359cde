// The parameter block for one page, as every host in this repository
// (the tool, the benchmark, the tests) fills it: the input fields set,
// everything else zero, so the outputs start empty. Header only; not part
// of the exported library.
#pragma once

#include <cstdint>
#include <cstring>

#include "pagestruct/pagestruct.h"

namespace ps {

inline DocStructParams PageParams(const IodRecord* records, int32_t recordCount, uint16_t mode, int32_t width,
                                  int32_t height, int32_t resolution) {
  DocStructParams p;
  std::memset(&p, 0, sizeof p);
  p.records = records;
  p.recordCount = recordCount;
  p.resolution = resolution;
  p.pageWidth = width;
  p.pageHeight = height;
  p.mode = mode;
  return p;
}

}  // namespace ps
