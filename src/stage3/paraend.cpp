#include "stage3/paraend.h"

namespace ps {

// Placeholder: succeeds and changes nothing.
bool CutColumnSets(SLD&) { return true; }

}  // namespace ps
