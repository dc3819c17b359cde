// Stage 2: the XOD to the layout tree SLD.
#pragma once

#include <cstdint>

#include "trees/sld.h"
#include "trees/xod.h"

namespace ps {

// Stage 2. Clears the SLD, makes its root from the XOD page node and runs
// the fixed sequence of steps; keepInputRegions (mode bit 0) selects the
// input-order variants. Moves what it takes out of the XOD. Returns 0, or
// 2 when memory or the node limit ran out (the SLD then holds a partial
// tree).
int32_t Xod2Sld(XOD& xod, SLD& sld, bool keepInputRegions);

}  // namespace ps
