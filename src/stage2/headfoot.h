// Header and footer separation.
#pragma once

#include "trees/sld.h"
#include "trees/xod.h"

namespace ps {

// Moves the header and footer regions of the XOD under header and footer
// nodes of the SLD and deletes them from the XOD. False on memory exhaustion.
bool SeparateHeadersFooters(XOD& xod, SLD& sld, bool keepInputRegions);

}  // namespace ps
