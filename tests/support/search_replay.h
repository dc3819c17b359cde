// Differential check of the indexed block-building searches: runs block
// building step by step with the LineIndex, and at every step asks the
// tree walks the same question (first line, next line, next line of the
// growing block, and the obstacle checkers for every candidate line still
// in the XOD), recording the first step where the chosen nodes differ.
#pragma once

#include <sstream>
#include <string>

#include "stage2/blocks.h"
#include "stage2/block_finders.h"
#include "stage2/line_index.h"
#include "stage2/lines.h"

namespace pstest {

struct ReplayResult {
  bool indexed = false;  // the index took the trees (else the walks run)
  int searches = 0;      // searches and checks compared
  std::string mismatch;  // the first difference, empty when none
};

namespace replay_detail {

inline bool WalkLinesClear(const ps::XOD& xod, const ps::SLD& sld, ps::NodeIndex a, ps::NodeIndex b) {
  return ps::NextXLtoXLchecker::Check(xod, a, b) && ps::NextXLtoXLcheckerSLD::Check(xod, sld, a, b);
}

inline bool WalkBlockClear(const ps::XOD& xod, const ps::SLD& sld, ps::NodeIndex x, ps::NodeIndex block) {
  return ps::NextXLtoTBcheckerXOD::Check(xod, sld, x, block) && ps::NextXLtoTBcheckerSLD::Check(xod, sld, x, block);
}

// Every line of the orientation still in the XOD, in walk order.
inline std::vector<ps::NodeIndex> XodLines(const ps::XOD& xod, bool vertical) {
  std::vector<ps::NodeIndex> out;
  const ps::XodTree& t = xod.nodes;
  for (ps::NodeIndex r = t.FirstChild(0); t.IsValid(r); r = t.NextSibling(r)) {
    for (ps::NodeIndex l = t.FirstChild(r); t.IsValid(l); l = t.NextSibling(l)) {
      if (t.PayloadRef(l).type == (vertical ? ps::kXVLine : ps::kXHLine)) out.push_back(l);
    }
  }
  return out;
}

}  // namespace replay_detail

// Runs the line-to-block part of BuildLinesAndBlocks on xod and sld
// (which it changes) and compares every search. checkLimit bounds the
// lines whose checker answers are compared at each step; scanBudget is
// the index's (0: its k-d tree answers every nearest-obstacle query).
inline ReplayResult ReplayBlockSearches(ps::XOD& xod, ps::SLD& sld, size_t checkLimit = 64,
                                        int64_t scanBudget = ps::RectBands::kScanBudget) {
  using namespace ps;
  ReplayResult res;
  LineIndex index(xod, sld, scanBudget);
  if (!index.Build()) return res;
  res.indexed = true;
  std::ostringstream why;
  auto differ = [&](const char* what, NodeIndex arg, NodeIndex got, NodeIndex want) {
    why << what << "(" << arg << "): index " << got << ", walk " << want;
    res.mismatch = why.str();
  };
  for (const bool vertical : {false, true}) {
    for (;;) {
      const NodeIndex a = index.FirstLine(vertical);
      const NodeIndex wa = vertical ? VXLfinder::FindFirstLine(xod) : HXLfinder::FindFirstLine(xod);
      ++res.searches;
      if (a != wa) return differ("FirstLine", 0, a, wa), res;
      if (a == kNoNode) break;
      const std::vector<NodeIndex> lines = replay_detail::XodLines(xod, vertical);
      for (size_t i = 0; i < lines.size() && i < checkLimit; ++i) {
        ++res.searches;
        if (index.LinesClear(a, lines[i]) != replay_detail::WalkLinesClear(xod, sld, a, lines[i])) {
          return differ("LinesClear", lines[i], index.LinesClear(a, lines[i]), !index.LinesClear(a, lines[i])), res;
        }
      }
      const NodeIndex b = index.NextLine(a, vertical);
      const NodeIndex wb = NextXLtoXLfinder::FindNextLine(xod, sld, a, vertical);
      ++res.searches;
      if (b != wb) return differ("NextLine", a, b, wb), res;
      const NodeIndex c = index.NextLine(b, vertical);
      const NodeIndex wc = NextXLtoXLfinder::FindNextLine(xod, sld, b, vertical);
      ++res.searches;
      if (c != wc) return differ("NextLine", b, c, wc), res;
      const LineKind kind = ClassifySpacing(xod, a, b, c, vertical);
      const NodeIndex block = CreateBlock(xod, sld, a, b, c, kind, vertical);
      if (block == kNoNode) return res.mismatch = "CreateBlock failed", res;
      index.Moved(a, block);
      if (kind != kLineKindAlone) index.Moved(b, block);
      if (kind != kLineKindRun) continue;
      index.Moved(c, block);
      for (;;) {
        const std::vector<NodeIndex> rest = replay_detail::XodLines(xod, vertical);
        for (size_t i = 0; i < rest.size() && i < checkLimit; ++i) {
          ++res.searches;
          const bool got = index.BlockClear(rest[i], block);
          if (got != replay_detail::WalkBlockClear(xod, sld, rest[i], block)) {
            return differ("BlockClear", rest[i], got, !got), res;
          }
        }
        const NodeIndex h = index.BlockLine(block);
        const NodeIndex wh = FindBlockLine(xod, sld, block);
        ++res.searches;
        if (h != wh) return differ("BlockLine", block, h, wh), res;
        if (h == kNoNode) break;
        if (!TransferLine(xod, sld, h, block)) return res.mismatch = "TransferLine failed", res;
        index.Moved(h, block);
      }
    }
  }
  return res;
}

}  // namespace pstest
