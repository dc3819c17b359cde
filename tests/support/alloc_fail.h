// Heap failure injection for tests.
//
// Test executables link with --wrap=malloc/realloc/free, so every heap
// call the library's own code makes passes through here. The state lives
// in the test support library only; the library itself has none.
#pragma once

#include <cstdint>

namespace pstest {

// Makes the k-th library allocation from now fail (1 = the next one);
// 0 turns failure off. Allocations are counted from the last call.
void FailAllocationAt(int64_t k);
// Library allocations (malloc and realloc) since the last FailAllocationAt.
int64_t AllocationCount();
// Blocks the library allocated and has not freed, over the process.
int64_t LiveBlocks();

// Scoped: fail the k-th allocation while alive.
class AllocFailScope {
 public:
  explicit AllocFailScope(int64_t k) { FailAllocationAt(k); }
  ~AllocFailScope() { FailAllocationAt(0); }
  AllocFailScope(const AllocFailScope&) = delete;
  AllocFailScope& operator=(const AllocFailScope&) = delete;
};

}  // namespace pstest
