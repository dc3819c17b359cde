/*
 * Builds region and block trees by hand and turns parts of them into strings a test can compare.
 * Adding a line to a region leaves the region's rectangle alone, so FitRegions has to run after
 * the lines are in, whereas AddMeasuredSldLine refreshes its block at once. AddXLine numbers
 * characters in charData1, the same field SldCharTrail prints.
 */
#include "support/line_fixtures.h"

#include "stage2/blocks.h"

namespace pstest {

using namespace ps;

NodeIndex AddXRegion(XOD& xod, uint16_t type, Rect rect) {
  Xnode r = MakeXnode(type);
  r.rect = rect;
  r.region.inputRect = rect;
  return xod.nodes.AppendChild(r, 0);
}

// Characters all share the line's rectangle and differ only in charData1, which restarts at 0 for
// every line.
NodeIndex AddXLine(XOD& xod, NodeIndex parent, Rect rect, uint16_t centre, uint16_t charSize, uint8_t sizeSamples,
                   int chars, uint16_t code) {
  const uint16_t ptype = xod.nodes.PayloadRef(parent).type;
  Xnode l = MakeXnode(ptype == kXVTextRegion ? kXVLine : kXHLine);
  l.rect = rect;
  l.line.centre = centre;
  l.line.charSize = charSize;
  l.line.sizeSamples = sizeSamples;
  l.line.centreSamples = 1;
  const NodeIndex n = xod.nodes.AppendChild(l, parent);
  for (int i = 0; i < chars; ++i) {
    Xnode c = MakeXnode(kXChar);
    c.rect = rect;
    c.chr.inputRect = rect;
    c.chr.code = code;
    c.chr.charData1 = static_cast<uint16_t>(i);
    xod.nodes.AppendChild(c, n);
  }
  return n;
}

// Replaces rect only; region.inputRect keeps what AddXRegion stored. A text region without lines
// ends up with the zero rectangle.
void FitRegions(XOD& xod) {
  XodTree& t = xod.nodes;
  for (NodeIndex r = t.FirstChild(0); t.IsValid(r); r = t.NextSibling(r)) {
    if (!IsXTextRegion(t.PayloadRef(r).type)) continue;
    Rect box{0, 0, 0, 0};
    for (NodeIndex l = t.FirstChild(r); t.IsValid(l); l = t.NextSibling(l)) UnionRect(box, box, t.PayloadRef(l).rect);
    t.PayloadRef(r).rect = box;
  }
}

NodeIndex AddEmptySldBlock(SLD& sld, bool vertical, NodeIndex parent) {
  return sld.nodes.AppendChild(MakeSldNode(vertical ? kSldVTextBlock : kSldHTextBlock), parent);
}

NodeIndex AddMeasuredSldLine(SLD& sld, NodeIndex block, Rect rect, uint16_t centre, uint16_t charSize, uint8_t sizeSamples) {
  const bool vertical = sld.nodes.PayloadRef(block).type == kSldVTextBlock;
  SldNode l = MakeSldNode(vertical ? kSldVLine : kSldHLine, rect);
  l.line.centre = centre;
  l.line.charSize = charSize;
  l.line.sizeSamples = sizeSamples;
  const NodeIndex n = sld.nodes.AppendChild(l, block);
  // Runs after the append so that the new line is already among the block's children.
  RefreshBlock(sld, block);
  return n;
}

namespace {
class CharTrail : public JTreeClient {
 public:
  CharTrail(const SldTree& t, std::string& out) : t_(t), out_(out) {}
  WalkResult PreVisit(NodeIndex n) override {
    const SldNode& p = t_.PayloadRef(n);
    if (p.type == kSldChar) {
      if (!out_.empty()) out_ += ' ';
      out_ += std::to_string(p.chr.charData1);
    }
    return kWalkContinue;
  }

 private:
  const SldTree& t_;
  std::string& out_;
};
}  // namespace

// The walk starts at n, so a line holding characters 0 to 2 gives "0 1 2", and a subtree without
// characters gives an empty string.
std::string SldCharTrail(const SLD& sld, NodeIndex n) {
  std::string out;
  CharTrail c(sld.nodes, out);
  sld.nodes.Walk(n, c);
  return out;
}

// Children are read as lines with no type check, so the block must hold nothing else. Centres 80
// and 240 give "80 240".
std::string SldLineCentres(const SLD& sld, NodeIndex block) {
  std::string out;
  const SldTree& t = sld.nodes;
  for (NodeIndex l = t.FirstChild(block); t.IsValid(l); l = t.NextSibling(l)) {
    if (!out.empty()) out += ' ';
    out += std::to_string(t.PayloadRef(l).line.centre);
  }
  return out;
}

}  // namespace pstest
