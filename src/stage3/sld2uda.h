// Stage 3: the SLD to the output records.
#pragma once

#include <cstdint>

#include "trees/sld.h"
#include "trees/uda.h"

namespace ps {

// Stage 3. Normalises line geometry, marks paragraph ends, builds
// paragraphs, fixes the reading order and writes the records; it sees the
// whole mode value (bit 0 in the passes, bit 1 in the view builder).
// Returns 0, or 2 when memory or the node limit ran out. With consume the
// view builder gives the SLD's pages back as it goes (BuildViewConsuming):
// for a caller that only wants the records; the SLD is then only fit for
// Clear.
int32_t Sld2Uda(SLD& sld, UDA& uda, uint16_t mode, bool consume = false);

}  // namespace ps
