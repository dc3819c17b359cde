/*
 * Adds measured blocks and lines to a hand-built layout tree and turns parts of the tree into
 * short strings for comparison. Adding a line also refreshes its block, so the block's measures
 * follow its lines after each call.
 */
#include "support/sld_fixtures.h"

#include "stage2/blocks.h"

namespace pstest {

using namespace ps;

NodeIndex AddEmptySldBlock(SLD& sld, bool vertical, NodeIndex parent) {
  return sld.nodes.AppendChild(MakeSldNode(vertical ? kSldVTextBlock : kSldHTextBlock), parent);
}

NodeIndex AddSldLine(SLD& sld, NodeIndex block, Rect rect, uint16_t centre, uint16_t charSize, uint8_t sizeSamples) {
  // The three-argument overload picks the line type from the block and derives a centre from the
  // rect; that centre is then replaced by the given one.
  const NodeIndex n = AddSldLine(sld, block, rect);
  if (n != kNoNode) {
    SldLineArea& l = sld.nodes.PayloadRef(n).line;
    l.centre = centre;
    l.charSize = charSize;
    l.sizeSamples = sizeSamples;
  }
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

std::string SldCharTrail(const SLD& sld, NodeIndex n) {
  std::string out;
  CharTrail c(sld.nodes, out);
  sld.nodes.Walk(n, c);
  return out;
}

std::string SldLineCentres(const SLD& sld, NodeIndex block) {
  std::string out;
  const SldTree& t = sld.nodes;
  // Each child is read as a line without a type test, so the block must hold lines only.
  for (NodeIndex l = t.FirstChild(block); t.IsValid(l); l = t.NextSibling(l)) {
    if (!out.empty()) out += ' ';
    out += std::to_string(t.PayloadRef(l).line.centre);
  }
  return out;
}

}  // namespace pstest
