/*
 * Builds input records singly or as whole lines of characters, and runs a page of them through the
 * C API. The record makers start from a zeroed record and fill in the area of their own type; the
 * line makers append a line record and then its characters, in stream order. RunPage sends such a
 * stream through ParamsFor and UnderstandDocStruct and returns a copy of the output, which
 * TypeString can shorten for comparison.
 */
#include "support/records.h"

#include <cstring>

#include "api/page_params.h"

namespace pstest {

namespace {
IodRecord Zero(uint16_t type) {
  IodRecord r;
  // Clears the whole record, padding included, so that fields a maker leaves unset read as zero.
  std::memset(&r, 0, sizeof r);
  r.type = type;
  return r;
}
}  // namespace

IodRecord RawRec(uint16_t type) { return Zero(type); }

IodRecord PageRec(uint16_t d1, uint16_t d2, int32_t d3) {
  IodRecord r = Zero(kNodePage);
  r.page.pageData1 = d1;
  r.page.pageData2 = d2;
  r.page.pageData3 = d3;
  return r;
}

IodRecord RegionRec(uint8_t kind, PsRect rect) {
  IodRecord r = Zero(kNodeRegion);
  r.region.rect = rect;
  r.region.regionKind = kind;
  return r;
}

IodRecord CellRec(PsRect rect, uint8_t cellData) {
  IodRecord r = Zero(kNodeCell);
  r.cell.rect = rect;
  r.cell.cellData = cellData;
  return r;
}

IodRecord LineRec(uint16_t d1, uint16_t d2, uint16_t d3, uint16_t d4) {
  IodRecord r = Zero(kNodeLine);
  r.line.lineData1 = d1;
  r.line.lineData2 = d2;
  r.line.lineData3 = d3;
  r.line.lineData4 = d4;
  return r;
}

IodRecord CharRec(uint16_t code, PsRect rect, uint16_t d1, int32_t d2) {
  IodRecord r = Zero(kNodeChar);
  r.chr.code = code;
  r.chr.rect = rect;
  r.chr.charData1 = d1;
  r.chr.charData2 = d2;
  return r;
}

void AddHLine(std::vector<IodRecord>& recs, int32_t x, int32_t y, int n, int32_t w, int32_t h, int32_t g,
              uint16_t code) {
  recs.push_back(LineRec());
  for (int i = 0; i < n; ++i) {
    // The step is w + g: x = 100, w = 40 and g = 10 give left edges 100, 150 and 200.
    const int32_t l = x + i * (w + g);
    recs.push_back(CharRec(code, PsRect{l, y, l + w, y + h}));
  }
}

void AddVLine(std::vector<IodRecord>& recs, int32_t x, int32_t y, int n, int32_t w, int32_t h, int32_t g,
              uint16_t code) {
  recs.push_back(LineRec());
  for (int i = 0; i < n; ++i) {
    const int32_t t = y + i * (h + g);
    recs.push_back(CharRec(code, PsRect{x, t, x + w, t + h}));
  }
}

DocStructParams ParamsFor(const std::vector<IodRecord>& recs, uint16_t mode, int32_t width, int32_t height,
                          int32_t resolution) {
  return ps::PageParams(recs.data(), static_cast<int32_t>(recs.size()), mode, width, height, resolution);
}

PageResult RunPage(const std::vector<IodRecord>& recs, uint16_t mode, int32_t width, int32_t height,
                   int32_t resolution) {
  DocStructParams p = ParamsFor(recs, mode, width, height, resolution);
  PageResult res;
  res.code = UnderstandDocStruct(&p);
  // On failure the code is returned with nodes empty. On success the nodes are copied before the
  // library's array is freed.
  if (res.code == kDocOk) {
    res.nodes.assign(p.nodes, p.nodes + p.nodeCount);
    SafeFreeNodes(p.nodes);
  }
  return res;
}

std::string TypeString(const std::vector<UdaNode>& nodes) {
  static const char kLetters[] = "PZRcALCW";
  std::string s;
  for (const UdaNode& n : nodes) {
    if (!s.empty()) s += ' ';
    // The letters cover types 0 to 7; the test keeps a larger type from indexing past them.
    s += n.type < 8 ? kLetters[n.type] : '?';
  }
  return s;
}

}  // namespace pstest
