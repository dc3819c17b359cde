// Column sets.
#pragma once

#include "trees/sld.h"

namespace ps {

// Groups columns into column sets by geometry.
bool BuildColumnSets(SLD& sld);

// Keep-input-regions path: groups columns into column sets in order.
bool BuildOrderedColumnSets(SLD& sld);

}  // namespace ps
