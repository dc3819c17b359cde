// Paragraph building.
#pragma once

#include "trees/sld.h"

namespace ps {

// Gathers the lines of each paragraph under a paragraph node. False on
// memory exhaustion or a full tree.
bool BuildParagraphs(SLD& sld);

}  // namespace ps
