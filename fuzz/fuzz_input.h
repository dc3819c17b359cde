// Turning fuzzer bytes into one call of the library.
//
// Layout of an input: resolution, page width, page height (4 bytes each,
// little-endian), mode (2 bytes), 2 bytes unused, then the 32-byte input
// records; a trailing partial record is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pagestruct/pagestruct.h"

namespace psfuzz {

constexpr size_t kHeaderBytes = 16;

struct Input {
  std::vector<IodRecord> records;  // aligned copy of the record bytes
  DocStructParams params;
};

inline int32_t ReadI32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

inline bool Decode(const uint8_t* data, size_t size, Input& in) {
  if (size < kHeaderBytes) return false;
  const size_t n = (size - kHeaderBytes) / sizeof(IodRecord);
  in.records.resize(n);
  if (n > 0) std::memcpy(in.records.data(), data + kHeaderBytes, n * sizeof(IodRecord));
  std::memset(&in.params, 0, sizeof in.params);
  in.params.resolution = ReadI32(data);
  in.params.pageWidth = ReadI32(data + 4);
  in.params.pageHeight = ReadI32(data + 8);
  in.params.mode = static_cast<uint16_t>(data[12] | (data[13] << 8));
  in.params.records = in.records.data();
  in.params.recordCount = static_cast<int32_t>(n);
  return true;
}

// The output's own promises: record 0 the page, known types only, every
// word followed by at least charCount characters of its line.
inline bool WellNested(const UdaNode* nodes, int32_t count) {
  if (count < 1 || nodes[0].type != kNodePage) return false;
  for (int32_t i = 1; i < count; ++i) {
    const uint16_t t = nodes[i].type;
    if (t == kNodePage || t > kNodeWord) return false;
    if (t == kNodeWord) {
      const uint32_t k = nodes[i].word.charCount;
      if (k < 1 || static_cast<int64_t>(i) + k >= count) return false;
      for (uint32_t j = 1; j <= k; ++j) {
        if (nodes[i + j].type != kNodeChar) return false;
      }
    }
  }
  return true;
}

}  // namespace psfuzz
