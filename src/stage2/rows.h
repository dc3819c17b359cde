// Block rows.
#pragma once

#include "trees/sld.h"

namespace ps {

// Links side-by-side text blocks into rows.
void FindBlockRows(SLD& sld);

}  // namespace ps
