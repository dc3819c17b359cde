// Reading order.
#pragma once

#include "trees/sld.h"

namespace ps {

// Puts the header first and the footer last among the root's children.
void AdjustReadingOrder(SLD& sld, bool keepInputRegions);

}  // namespace ps
