// Text blocks.
#pragma once

#include "trees/sld.h"
#include "trees/xod.h"

namespace ps {

// Moves every line of the XOD into text blocks of the SLD and merges the
// blocks. False on memory exhaustion or a full tree.
bool BuildLinesAndBlocks(XOD& xod, SLD& sld);

}  // namespace ps
