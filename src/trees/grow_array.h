// GrowArray: a growable array of fixed-size elements moved as raw bytes.
//
// Storage comes from malloc/realloc/free; elements are never constructed
// or destroyed one by one, so E must be trivially copyable. Every
// operation that can run out of memory reports it and leaves the array
// unchanged.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace ps {

template <typename E>
class GrowArray {
  static_assert(std::is_trivially_copyable_v<E>, "GrowArray moves elements as bytes");

 public:
  static constexpr int32_t kDefaultStep = 1024;

  GrowArray() = default;
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;
  ~GrowArray() { ReleaseAll(); }

  int32_t Count() const { return elementCount_; }
  int32_t Capacity() const { return capacity_; }
  int32_t GrowStep() const { return growBy_; }
  E* Data() { return storage_; }
  const E* Data() const { return storage_; }
  E& operator[](int32_t i) { return storage_[i]; }
  const E& operator[](int32_t i) const { return storage_[i]; }

  // New capacity = max(minimum, capacity + growBy); at least
  // initialCapacity for the first allocation.
  bool Grow(int32_t minimum) {
    int64_t want = static_cast<int64_t>(capacity_) + growBy_;
    if (minimum > want) want = minimum;
    if (storage_ == nullptr && want < initialCapacity_) want = initialCapacity_;
    if (want <= 0 || want > INT32_MAX) return false;
    const size_t bytes = static_cast<size_t>(want) * sizeof(E);
    void* p = storage_ == nullptr ? std::malloc(bytes) : std::realloc(storage_, bytes);
    if (p == nullptr) return false;
    storage_ = static_cast<E*>(p);
    capacity_ = static_cast<int32_t>(want);
    return true;
  }

  // Inserts n elements from src at pos; returns pos, or -1 when the
  // storage cannot grow (nothing changes then).
  int32_t InsertAt(int32_t pos, const E* src, int32_t n) {
    const int64_t need = static_cast<int64_t>(elementCount_) + n;
    if (need > INT32_MAX) return -1;
    if (need > capacity_ && !Grow(static_cast<int32_t>(need))) return -1;
    if (pos < elementCount_) {
      std::memmove(storage_ + pos + n, storage_ + pos,
                   static_cast<size_t>(elementCount_ - pos) * sizeof(E));
    }
    // One element (every node insertion) as a plain copy, not a library call.
    if (n == 1) {
      storage_[pos] = *src;
    } else if (n > 0) {
      std::memcpy(storage_ + pos, src, static_cast<size_t>(n) * sizeof(E));
    }
    elementCount_ += n;
    return pos;
  }

  int32_t Append(const E& e) { return InsertAt(elementCount_, &e, 1); }

  // The place of one more element at the end, counted, its bytes the
  // caller's to write; nullptr, nothing changed, when the array is full
  // (it does not grow: Reserve first).
  E* AppendInPlace() {
    if (elementCount_ == capacity_) return nullptr;
    return storage_ + elementCount_++;
  }

  // For a writer that fills the storage in place: the first n elements
  // (n within the capacity, their bytes written) count as the array's.
  void SetCountInPlace(int32_t n) { elementCount_ = n; }

  // Makes room for at least n elements in all (exactly n when it has to
  // grow), so that a caller who knows its final size never regrows.
  // False, nothing changed, when the storage cannot grow.
  bool Reserve(int32_t n) {
    if (n <= capacity_) return true;
    const size_t bytes = static_cast<size_t>(n) * sizeof(E);
    void* p = storage_ == nullptr ? std::malloc(bytes) : std::realloc(storage_, bytes);
    if (p == nullptr) return false;
    storage_ = static_cast<E*>(p);
    capacity_ = n;
    return true;
  }

  // n = 0 releases everything; a step other than -1 is kept for later
  // growth. Added elements are left undefined.
  bool SetSize(int32_t n, int32_t newGrowBy = -1) {
    if (newGrowBy != -1) growBy_ = newGrowBy;
    if (n == 0) {
      ReleaseAll();
      return true;
    }
    if (capacity_ < n && !Grow(n)) return false;
    elementCount_ = n;
    return true;
  }

  void RemoveAt(int32_t pos) {
    if (pos + 1 < elementCount_) {
      std::memmove(storage_ + pos, storage_ + pos + 1,
                   static_cast<size_t>(elementCount_ - pos - 1) * sizeof(E));
    }
    --elementCount_;
  }

  void ReleaseAll() {
    std::free(storage_);
    storage_ = nullptr;
    elementCount_ = 0;
    capacity_ = 0;
  }

  // Gives the storage, shrunk to the elements, to the caller, who frees it
  // with free; the array is empty afterwards. nullptr, nothing changed,
  // when there is no element or the shrinking realloc fails.
  E* Surrender() {
    if (elementCount_ == 0) return nullptr;
    if (elementCount_ != capacity_) {
      void* p = std::realloc(storage_, static_cast<size_t>(elementCount_) * sizeof(E));
      if (p == nullptr) return nullptr;
      storage_ = static_cast<E*>(p);
      capacity_ = elementCount_;
    }
    E* out = storage_;
    storage_ = nullptr;
    elementCount_ = 0;
    capacity_ = 0;
    return out;
  }

  void ShrinkToFit() {
    if (elementCount_ == capacity_) return;
    if (elementCount_ == 0) {
      ReleaseAll();
      return;
    }
    E* p = static_cast<E*>(std::malloc(static_cast<size_t>(elementCount_) * sizeof(E)));
    if (p == nullptr) return;
    std::memcpy(p, storage_, static_cast<size_t>(elementCount_) * sizeof(E));
    std::free(storage_);
    storage_ = p;
    capacity_ = elementCount_;
  }

 private:
  int32_t elementCount_ = 0;
  int32_t capacity_ = 0;
  int32_t growBy_ = kDefaultStep;
  int32_t initialCapacity_ = kDefaultStep;
  E* storage_ = nullptr;
};

using NodeIndex = uint16_t;
constexpr NodeIndex kNoNode = 0xFFFF;
constexpr int32_t kMaxNodes = 65535;

// The list in which passes collect nodes.
using IndexList = GrowArray<NodeIndex>;

}  // namespace ps
