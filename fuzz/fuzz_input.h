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

// The output grammar of the public header ("Reading the output"): record
// 0 the page, known types and kinds only, each record where its type may
// stand, every word followed by charCount characters of its line.
inline bool WellNested(const UdaNode* nodes, int32_t count) {
  if (count < 1 || nodes[0].type != kNodePage) return false;
  bool textOpen = false, tableOpen = false, cellOpen = false, lineOpen = false;
  uint16_t prev = kNodePage;
  int32_t needRegion = -1;  // after a title or rule zone: the kind of Region due next (-2: any)
  for (int32_t i = 1; i < count; ++i) {
    const UdaNode& r = nodes[i];
    // A column set may open with a title that stands in its first column.
    if (needRegion == -2 && r.type == kNodeZone && r.zone.zoneKind == kZoneTitle) needRegion = -1;
    if (needRegion != -1) {
      if (r.type != kNodeRegion) return false;
      if (needRegion >= 0 && !(needRegion == kRegionHorizontalText
                                   ? r.region.regionKind <= kRegionVerticalText
                                   : r.region.regionKind == needRegion)) {
        return false;
      }
      needRegion = -1;
    }
    if (prev == kNodePara && r.type != kNodeLine) return false;
    switch (r.type) {
      case kNodeZone:
        if (r.zone.zoneKind > kZoneRule) return false;
        textOpen = tableOpen = cellOpen = lineOpen = false;
        needRegion = r.zone.zoneKind == kZoneTitle  ? int32_t{kRegionHorizontalText}
                     : r.zone.zoneKind == kZoneRule ? int32_t{kRegionPicture}
                                                    : -2;
        break;
      case kNodeRegion:
        if (r.region.regionKind > kRegionPicture) return false;
        // Directly after a Cell, a horizontal text Region is read as the
        // cell's block (an empty cell before a block outside the table
        // reads the same); any other Region ends the table.
        if (!(prev == kNodeCell && r.region.regionKind == kRegionHorizontalText)) tableOpen = cellOpen = false;
        lineOpen = false;
        textOpen = r.region.regionKind <= kRegionVerticalText;
        if (r.region.regionKind == kRegionTable) tableOpen = true;
        break;
      case kNodeCell:
        if (!tableOpen) return false;
        cellOpen = true;
        textOpen = lineOpen = false;
        break;
      case kNodePara:
        if (!textOpen) return false;
        lineOpen = false;
        break;
      case kNodeLine:
        if (!textOpen && !cellOpen) return false;
        lineOpen = true;
        break;
      case kNodeWord: {
        if (!lineOpen) return false;
        const uint32_t k = r.word.charCount;
        if (k < 1 || static_cast<int64_t>(i) + k >= count) return false;
        for (uint32_t j = 1; j <= k; ++j) {
          if (nodes[i + j].type != kNodeChar) return false;
        }
        i += static_cast<int32_t>(k);
        break;
      }
      case kNodeChar:
        if (!lineOpen) return false;
        break;
      default:
        return false;
    }
    prev = r.type == kNodeWord ? uint16_t{kNodeChar} : r.type;
  }
  return needRegion == -1 && prev != kNodePara;
}

}  // namespace psfuzz
