// Paragraph-end marking.
#pragma once

#include "trees/sld.h"

namespace ps {

// Appends a carriage-return character to the last line of every paragraph
// of the column sets. False on memory exhaustion or a full tree.
bool CutColumnSets(SLD& sld);

}  // namespace ps
