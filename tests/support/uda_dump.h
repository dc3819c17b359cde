// One readable line per output record, for assertions on whole outputs
// and for failure messages.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "pagestruct/pagestruct.h"

namespace pstest {

inline std::string RectText(const PsRect& r) {
  char b[64];
  std::snprintf(b, sizeof b, "[%d %d %d %d]", r.left, r.top, r.right, r.bottom);
  return b;
}

// "Z hdr [l t r b]", "Z cols n=2 w=500 gap=40", "R 0 [l t r b]", "c [..] d=3",
// "A cont=2 al=0 sg=0 eg=40 fi=40", "L d=1 end=0", "W 3 [..]", "C 4e00 [..] d=7".
inline std::string RecordText(const UdaNode& n) {
  char b[128];
  switch (n.type) {
    case kNodePage:
      std::snprintf(b, sizeof b, "P %u %u %d", n.page.pageWidth, n.page.pageHeight, n.page.resolution);
      return b;
    case kNodeZone: {
      static const char* const kKinds[] = {"cols", "hdr", "ftr", "title", "rule"};
      const char* kind = n.zone.zoneKind < 5 ? kKinds[n.zone.zoneKind] : "?";
      if (n.zone.zoneKind == kZoneColumns) {
        std::snprintf(b, sizeof b, "Z cols n=%u w=%u gap=%d", n.zone.u.columns.columnCount,
                      n.zone.u.columns.columnWidth, static_cast<int16_t>(n.zone.u.columns.columnGap));
        return b;
      }
      return std::string("Z ") + kind + " " + RectText(n.zone.u.rect);
    }
    case kNodeRegion:
      return "R " + std::to_string(n.region.regionKind) + " " + RectText(n.region.rect);
    case kNodeCell:
      return "c " + RectText(n.cell.rect) + " d=" + std::to_string(n.cell.cellData);
    case kNodePara:
      std::snprintf(b, sizeof b, "A cont=%u al=%u sg=%u eg=%u fi=%u", n.para.continuity, n.para.alignment,
                    n.para.startGap, n.para.endGap, n.para.firstIndent);
      return b;
    case kNodeLine:
      std::snprintf(b, sizeof b, "L d=%u end=%d", n.line.lineData1, n.line.columnEnd);
      return b;
    case kNodeWord:
      return "W " + std::to_string(n.word.charCount) + " " + RectText(n.word.rect);
    case kNodeChar:
      std::snprintf(b, sizeof b, "C %x ", n.chr.code);
      return b + RectText(n.chr.rect) + " d=" + std::to_string(n.chr.charData1);
    default:
      return "? " + std::to_string(n.type);
  }
}

// The records, one per line; with skipChars, Word and Char records are
// left out (structure only).
inline std::string DumpUda(const std::vector<UdaNode>& nodes, bool skipChars = false) {
  std::string s;
  for (const UdaNode& n : nodes) {
    if (skipChars && (n.type == kNodeChar || n.type == kNodeWord)) continue;
    s += RecordText(n);
    s += '\n';
  }
  return s;
}

}  // namespace pstest
