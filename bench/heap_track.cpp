/*
 * Keeps a running total of heap bytes and its highest value. The wrappers forward to the real
 * allocator and pass each size change to Note; call ResetPeak before the measured work and
 * PeakBytes after it.
 */
#include "heap_track.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>

extern "C" void* __real_malloc(size_t n);
extern "C" void* __real_realloc(void* p, size_t n);
extern "C" void __real_free(void* p);

namespace {
std::atomic<int64_t> gNow{0};
std::atomic<int64_t> gPeak{0};
std::atomic<int64_t> gBase{0};

void Note(int64_t delta) {
  const int64_t now = gNow += delta;
  int64_t peak = gPeak.load();
  // A failed exchange reloads peak, so the loop ends once another thread has stored a higher one.
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace

extern "C" void* __wrap_malloc(size_t n) {
  void* p = __real_malloc(n);
  if (p != nullptr) Note(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}

extern "C" void* __wrap_realloc(void* p, size_t n) {
  // Read before the call, since p may no longer be valid afterwards.
  const int64_t before = p != nullptr ? static_cast<int64_t>(malloc_usable_size(p)) : 0;
  void* q = __real_realloc(p, n);
  if (q != nullptr) Note(static_cast<int64_t>(malloc_usable_size(q)) - before);
  return q;
}

extern "C" void __wrap_free(void* p) {
  // The size must be taken while the block is still allocated.
  if (p != nullptr) Note(-static_cast<int64_t>(malloc_usable_size(p)));
  __real_free(p);
}

namespace psbench {
// Peak measured from the heap in use now, so earlier allocations of the
// process do not count.
void ResetPeak() {
  gBase = gNow.load();
  gPeak = gBase.load();
}
// With 100 bytes in use at the reset and a high of 160, this gives 60.
int64_t PeakBytes() { return gPeak.load() - gBase.load(); }
}  // namespace psbench
