// Stage 2: the XOD to the layout tree SLD.
#pragma once

#include <cstdint>

#include "trees/sld.h"
#include "trees/xod.h"

namespace ps {

class Xod2Sld {
 public:
  virtual ~Xod2Sld() = default;

  // Clears the SLD, makes its root from the XOD page node and runs the
  // fixed sequence of steps; mode bit 0 (keep input regions) selects the
  // input-order variants. On false, errorCode is 2.
  bool Convert(XOD& xod, SLD& sld);

  int32_t errorCode = 0;
  uint16_t mode = 0;  // bit 0 alone
};

}  // namespace ps
