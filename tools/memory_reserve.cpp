// The tool's allocation failures, made reportable.
//
// Allocation can fail anywhere, including where C++ cannot take an
// exception: nlohmann::json's destructor allocates, and it runs in
// destructors and during unwinding, where a std::bad_alloc ends the process.
// So the tool keeps a reserve: when an allocation fails, the reserve is
// released, the allocation is tried once more, and the thread notes that
// memory ran out. The batch runner then fails the page it was working on
// (named, exit 1, no output written) and rebuilds the reserve. Only when
// the reserve is gone too does operator new throw.
//
// Linked into the executable alone, so the tests of the library's own
// allocation failures keep the ordinary operator new.
#include <atomic>
#include <cstdlib>
#include <new>

#include "cli.h"

namespace {

constexpr size_t kReserveBytes = 4u << 20;
std::atomic<void*> g_reserve{nullptr};

void Rearm() {
  if (g_reserve.load() != nullptr) return;
  void* p = std::malloc(kReserveBytes);
  void* expected = nullptr;
  if (p != nullptr && !g_reserve.compare_exchange_strong(expected, p)) std::free(p);
}

void* Allocate(size_t n) {
  if (n == 0) n = 1;
  void* p = std::malloc(n);
  if (p != nullptr) return p;
  pstool::NoteMemoryRanOut();
  void* r = g_reserve.exchange(nullptr);
  if (r != nullptr) {
    std::free(r);
    p = std::malloc(n);
    if (p != nullptr) return p;
  }
  throw std::bad_alloc();
}

struct Install {
  Install() {
    Rearm();
    pstool::SetMemoryReserve(Rearm);
  }
} g_install;

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
// The nothrow forms too (std::stable_sort's buffer, for one), so that every
// allocation and its release go through the same pair.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
