// Line normalizers.
#pragma once

#include "trees/sld.h"

namespace ps {

// Respaces line centres evenly within text blocks.
void NormalizeLineSpace(SLD& sld);

// Snaps line ends within columns.
void NormalizeLineTails(SLD& sld);

// Snaps line starts within columns.
void NormalizeLineHeads(SLD& sld);

}  // namespace ps
