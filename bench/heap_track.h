// Peak heap of the library's own allocations (the bench wraps malloc,
// realloc and free at link time).
#pragma once

#include <cstdint>

namespace psbench {
void ResetPeak();
int64_t PeakBytes();
}  // namespace psbench
