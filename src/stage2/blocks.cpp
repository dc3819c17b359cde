#include "stage2/blocks.h"

namespace ps {

// Placeholder: succeeds and changes nothing.
bool BuildLinesAndBlocks(XOD&, SLD&) { return true; }

}  // namespace ps
