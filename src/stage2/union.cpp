#include "stage2/union.h"

namespace ps {

// Placeholder: succeeds and changes nothing.
bool UnionBlocksIntoColumns(SLD&) { return true; }
bool UnionBlocksInOrder(SLD&) { return true; }

}  // namespace ps
