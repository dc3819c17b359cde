// Hand-built intermediate trees for tests of the stage-1 passes and of
// the stage-2 passes that read the XOD.
#pragma once

#include <string>
#include <vector>

#include "stage1/ciod2xod.h"
#include "support/rect_fixtures.h"
#include "trees/xod.h"

namespace pstest {

inline ps::Xnode XRegion(uint16_t type, PsRect r, int32_t number) {
  ps::Xnode x = ps::MakeXnode(type);
  x.rect = r;
  x.region.inputRect = r;
  x.region.regionNumber = number;
  return x;
}

inline ps::Xnode XCell(PsRect r, uint8_t data = 0) {
  ps::Xnode x = ps::MakeXnode(ps::kXCell);
  x.rect = r;
  x.cell.inputRect = r;
  x.cell.cellData = data;
  return x;
}

inline ps::Xnode XChar(uint16_t code, PsRect r) {
  ps::Xnode x = ps::MakeXnode(ps::kXChar);
  x.chr.code = code;
  x.rect = r;
  x.chr.inputRect = r;
  return x;
}

// Appends a line of the given type with one character per box (code 0x4E00
// unless codes are given) and returns the line.
inline ps::NodeIndex AddXLineOfChars(ps::XodTree& t, ps::NodeIndex parent, uint16_t type, const std::vector<PsRect>& boxes,
                              const std::vector<uint16_t>& codes = {}) {
  const ps::NodeIndex line = t.AppendChild(ps::MakeXnode(type), parent);
  for (size_t i = 0; i < boxes.size(); ++i) {
    t.AppendChild(XChar(i < codes.size() ? codes[i] : 0x4E00, boxes[i]), line);
  }
  return line;
}

// Runs stage 1 on a record stream; the stage's error code, 0 on success.
inline int32_t ConvertRecords(const std::vector<IodRecord>& recs, ps::XOD& xod, int32_t width = 2480,
                              int32_t height = 3508, int32_t resolution = 300) {
  double slope = 0.0;
  return ps::CIod2Xod(recs.data(), static_cast<int32_t>(recs.size()), ps::PageValues{resolution, width, height},
                      xod, slope);
}

// The tree's node types as nested letters, children in braces:
// P page, H/V horizontal/vertical text region, I picture, T table,
// C cell, h/v horizontal/vertical line, c character; "P{H{h{c c}}}".
inline std::string XodShape(const ps::XodTree& t, ps::NodeIndex n = 0) {
  static const char kLetters[] = "PHVIThvcC";
  const uint16_t type = t.PayloadRef(n).type;
  std::string s(1, type < 9 ? kLetters[type] : '?');
  ps::NodeIndex c = t.FirstChild(n);
  if (!t.IsValid(c)) return s;
  s += '{';
  for (bool first = true; t.IsValid(c); c = t.NextSibling(c), first = false) {
    if (!first) s += ' ';
    s += XodShape(t, c);
  }
  return s + '}';
}

}  // namespace pstest
