// Block rows.
#pragma once

#include "trees/sld.h"

namespace ps {

// Links every text block directly under the root to its adjacent
// side-by-side neighbours of like width and records its row: first
// LinkNeighbours on every top-level block, then SpanRow on every one.
// Horizontal rows run left to right, vertical rows top to bottom; titles
// and other types are not touched, and the two orientations never pair.
// Overwrites leftNeighbour, rightNeighbour, rowFirstCentre, rowLastCentre
// and rowSize. Cannot fail.
void FindBlockRows(SLD& sld);

// First pass on block x: starts x's row at its own first/last line
// centres (0 for a missing line), then takes in every top-level block of
// its orientation that lies beside it without overlap (touching allowed),
// overlaps or touches it across, is the adjacent one (outer edges within
// 0.3 of its extent) and is within 10 % of x's extent. The first match in
// root order on each side becomes the neighbour; every match widens the
// centre span. Horizontal: left/right; vertical: above/below.
void LinkNeighboursH(SLD& sld, NodeIndex x);
void LinkNeighboursV(SLD& sld, NodeIndex x);

// Second pass on block x: follows the neighbour chains to both ends,
// counting the blocks beyond x's own neighbours into rowSize and widening
// x's centre span with each block's current span.
void SpanRowH(SLD& sld, NodeIndex x);
void SpanRowV(SLD& sld, NodeIndex x);

}  // namespace ps
