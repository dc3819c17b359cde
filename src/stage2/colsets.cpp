#include "stage2/colsets.h"

namespace ps {

// Placeholder: succeeds and changes nothing.
bool BuildColumnSets(SLD&) { return true; }
bool BuildOrderedColumnSets(SLD&) { return true; }

}  // namespace ps
