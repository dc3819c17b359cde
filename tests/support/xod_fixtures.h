// Hand-built intermediate trees for tests of the stage-1 passes and of
// the stage-2 passes that read the XOD.
#pragma once

#include <string>
#include <vector>

#include "stage1/ciod2xod.h"
#include "stage1/geometry.h"
#include "stage1/removal.h"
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

// Appends a region of the given XnodeType to the page, with inputRect
// rect. Its regionNumber is its place among the page's regions, as
// ReadXod numbers them, unless a number is given.
inline ps::NodeIndex AddXRegion(ps::XOD& xod, uint16_t type, ps::Rect rect = ps::Rect{0, 0, 0, 0},
                                int32_t number = -1) {
  return xod.nodes.AppendChild(XRegion(type, rect, number < 0 ? xod.nodes.ChildCount(0) : number), 0);
}

// Appends a cell to a table region, with inputRect rect.
inline ps::NodeIndex AddXCell(ps::XOD& xod, ps::NodeIndex table, ps::Rect rect, uint8_t cellData = 0) {
  return xod.nodes.AppendChild(XCell(rect, cellData), table);
}

// Appends a character to a line, with inputRect rect.
inline ps::NodeIndex AddXChar(ps::XOD& xod, ps::NodeIndex line, ps::Rect rect, uint16_t code = 0x4E00) {
  return xod.nodes.AppendChild(XChar(code, rect), line);
}

// Appends a line to a text region or cell, with its measures (rect,
// centre, charSize, sizeSamples) set directly as stage 1 would have left
// them: kXHLine under a horizontal region or cell, kXVLine under a
// vertical region. chars characters of the given code, each with the
// line's box and with consecutive charData1 values 0, 1, ... are added.
inline ps::NodeIndex AddXLine(ps::XOD& xod, ps::NodeIndex parent, ps::Rect rect, uint16_t centre, uint16_t charSize,
                              uint8_t sizeSamples = 1, int chars = 1, uint16_t code = 0x4E00) {
  const uint16_t ptype = xod.nodes.PayloadRef(parent).type;
  ps::Xnode l = ps::MakeXnode(ptype == ps::kXVTextRegion ? ps::kXVLine : ps::kXHLine);
  l.rect = rect;
  l.line.centre = centre;
  l.line.charSize = charSize;
  l.line.sizeSamples = sizeSamples;
  l.line.centreSamples = 1;
  const ps::NodeIndex n = xod.nodes.AppendChild(l, parent);
  for (int i = 0; i < chars; ++i) {
    ps::Xnode c = ps::MakeXnode(ps::kXChar);
    c.rect = rect;
    c.chr.inputRect = rect;
    c.chr.code = code;
    c.chr.charData1 = static_cast<uint16_t>(i);
    xod.nodes.AppendChild(c, n);
  }
  return n;
}

// Sets every text region's rect to the union of its lines' rects.
inline void FitRegions(ps::XOD& xod) {
  ps::XodTree& t = xod.nodes;
  for (ps::NodeIndex r = t.FirstChild(0); t.IsValid(r); r = t.NextSibling(r)) {
    if (!ps::IsXTextRegion(t.PayloadRef(r).type)) continue;
    ps::Rect box{0, 0, 0, 0};
    for (ps::NodeIndex l = t.FirstChild(r); t.IsValid(l); l = t.NextSibling(l)) {
      ps::UnionRect(box, box, t.PayloadRef(l).rect);
    }
    t.PayloadRef(r).rect = box;
  }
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

// Stage 1's measuring steps one by one, the reference of its one-pass
// driver: the slope, the boxes again after a shift, the line measures.
// Returns the slope.
inline double CorrectAndMeasureBySteps(ps::XOD& xod) {
  const double slope = ps::CorrectSlope(xod);
  if (slope != 0.0) ps::ComputeRects(xod.nodes);
  ps::MeasureLines(xod.nodes);
  return slope;
}

// The rest of stage 1 one step at a time after the record build, on the
// tests' page (300 dpi, 2480 x 3508): the two removers, then the steps
// above. False where a remover fails.
inline bool StageOneAfterBuildBySteps(ps::XOD& xod, double& slope) {
  xod.resolution = 300;
  xod.pageWidth = 2480;
  xod.pageHeight = 3508;
  ps::EmptyLineRemover lines;
  if (!lines.Run(xod.nodes)) return false;
  ps::EmptyTextRegionRemover regions;
  if (!regions.Run(xod.nodes)) return false;
  slope = CorrectAndMeasureBySteps(xod);
  return true;
}

}  // namespace pstest
