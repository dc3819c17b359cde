// UDA: the output document, a flat growable array of 32-byte UdaNode
// records in document order (record 0 the Page). Containment follows from
// order and type alone; see the public header for the record layouts.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

#include "pagestruct/pagestruct.h"
#include "trees/grow_array.h"

namespace ps {

class UDA {
 public:
  UDA() = default;
  UDA(const UDA&) = delete;
  UDA& operator=(const UDA&) = delete;

  void Clear() { nodes_.ReleaseAll(); }
  // Position of the appended record, or -1 when the storage cannot grow.
  int32_t Append(const UdaNode& n) { return nodes_.InsertAt(nodes_.Count(), &n, 1); }
  // Appends n, the storage doubling when full (not growing by a fixed
  // step, which at 50,000 records would copy them dozens of times);
  // false, nothing changed, without memory.
  bool Push(const UdaNode& n) {
    UdaNode* r = Extend();
    if (r == nullptr) return false;
    *r = n;
    return true;
  }
  // Push for a caller that writes all 32 bytes of the record in place:
  // the appended record's place, or nullptr, nothing changed.
  UdaNode* Extend() {
    const int32_t c = nodes_.Count();
    if (c == nodes_.Capacity() && !nodes_.Reserve(c < INT32_MAX / 2 - 16 ? 2 * c + 16 : INT32_MAX)) return nullptr;
    return nodes_.AppendInPlace();
  }
  int32_t InsertAt(int32_t pos, const UdaNode* recs, int32_t n) { return nodes_.InsertAt(pos, recs, n); }
  void SetNode(int32_t i, const UdaNode& n) { nodes_[i] = n; }
  bool SetSize(int32_t n, int32_t growBy = -1) { return nodes_.SetSize(n, growBy); }

  // Room for n records in all; false, nothing changed, without memory.
  bool Reserve(int32_t n) { return nodes_.Reserve(n); }

  // The records' storage for the caller (free to release), the UDA empty
  // afterwards; nullptr, nothing changed, without records or memory.
  UdaNode* Surrender() { return nodes_.Surrender(); }

  int32_t Count() const { return nodes_.Count(); }
  int32_t Capacity() const { return nodes_.Capacity(); }
  const UdaNode* Data() const { return nodes_.Data(); }
  UdaNode* Data() { return nodes_.Data(); }
  // For a writer that fills the storage in place (after Reserve or
  // Extend): the first n records, n within the capacity, count as
  // appended.
  void SetCountInPlace(int32_t n) { nodes_.SetCountInPlace(n); }
  const UdaNode& operator[](int32_t i) const { return nodes_[i]; }
  UdaNode& operator[](int32_t i) { return nodes_[i]; }

  // Stream form: a signed 32-bit count, then the records from the last to
  // the first. Input stops with the UDA empty and the stream failed when
  // the count cannot be allocated or the stream ends early.
  void Write(std::ostream& os) const;
  void Read(std::istream& is);

 private:
  GrowArray<UdaNode> nodes_;
};

}  // namespace ps
