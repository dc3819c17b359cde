#include "stage3/order.h"

namespace ps {

// Placeholder: succeeds and changes nothing.
void AdjustReadingOrder(SLD&, bool) { }

}  // namespace ps
