// Block union.
#pragma once

#include "trees/sld.h"

namespace ps {

// Unites text blocks into columns by geometry.
bool UnionBlocksIntoColumns(SLD& sld);

// Keep-input-regions path: unites blocks, titles, pictures and tables into
// columns in input order.
bool UnionBlocksInOrder(SLD& sld);

}  // namespace ps
