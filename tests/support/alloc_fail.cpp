/*
 * Malloc and realloc draw numbers from one shared counter, and the call whose number equals the
 * armed one returns null without reaching the real allocator.
 */
#include "support/alloc_fail.h"

#include <atomic>
#include <cstddef>

extern "C" void* __real_malloc(size_t n);
extern "C" void* __real_realloc(void* p, size_t n);
extern "C" void __real_free(void* p);

namespace {
// Atomic so that threaded tests can share the counters harmlessly.
std::atomic<int64_t> gFailAt{0};
std::atomic<int64_t> gCount{0};
std::atomic<int64_t> gLive{0};

// The match is exact, so later calls succeed again: with 2 armed, call 1 passes, 2 fails and 3
// passes.
bool ShouldFail() {
  const int64_t k = ++gCount;
  const int64_t f = gFailAt.load();
  return f != 0 && k == f;
}
}  // namespace

extern "C" void* __wrap_malloc(size_t n) {
  if (ShouldFail()) return nullptr;
  void* p = __real_malloc(n);
  if (p != nullptr) ++gLive;
  return p;
}

extern "C" void* __wrap_realloc(void* p, size_t n) {
  if (ShouldFail()) return nullptr;
  void* q = __real_realloc(p, n);
  // Resizing or moving an existing block leaves the live count unchanged.
  if (q != nullptr && p == nullptr) ++gLive;
  return q;
}

extern "C" void __wrap_free(void* p) {
  if (p != nullptr) --gLive;
  __real_free(p);
}

namespace pstest {
void FailAllocationAt(int64_t k) {
  gCount = 0;
  gFailAt = k;
}
int64_t AllocationCount() { return gCount.load(); }
int64_t LiveBlocks() { return gLive.load(); }
}  // namespace pstest
