// Stage 3: the SLD to the output records.
#pragma once

#include <cstdint>

#include "trees/sld.h"
#include "trees/uda.h"

namespace ps {

class Sld2Uda {
 public:
  virtual ~Sld2Uda() = default;

  // Normalises line geometry, marks paragraph ends, builds paragraphs,
  // fixes the reading order and writes the records. On false, errorCode
  // is 2.
  bool Convert(SLD& sld, UDA& uda);

  int32_t errorCode = 0;
  uint16_t mode = 0;  // the whole mode value
};

}  // namespace ps
