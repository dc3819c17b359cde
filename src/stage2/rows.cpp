#include "stage2/rows.h"

namespace ps {

// Placeholder: succeeds and changes nothing.
void FindBlockRows(SLD&) { }

}  // namespace ps
