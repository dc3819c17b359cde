// Position index of the lines while blocks are built.
//
// The searches of block building (first line, next line, the next line of
// a growing block) and their obstacle checkers are whole-tree walks that
// test rectangles pair by pair, once per candidate: quadratic in the lines,
// cubic on pages of lines that never join. LineIndex answers the same
// questions from two structures built once when block building starts:
//
//  - the candidate lines of each orientation sorted by their leading edge
//    (top, or for vertical lines the right edge negated), ties in walk
//    order or against it as the search's tie-break needs;
//  - the obstacles (XOD lines, pictures, tables and the SLD lines and
//    pictures already there) in horizontal bands, each band sorted by left edge.
//
// Every answer is the node the walk it replaces chooses (lines.h and
// blocks.h state those contracts). The walks visit the tree in document
// order and keep the best candidate by one key: the index visits the
// candidates in key order, and among equal keys in the order that makes
// the first one accepted the one the walk keeps (first visited: walk
// order; last visited: against it). The walks also pass over whole regions
// by their rectangles; that prunes nothing the key would choose only when
// every line lies within its region, so Build checks that, and the shape
// of the trees (lines only in text regions, SLD pictures empty),
// and refuses otherwise: the caller then uses the walks.
//
// During block building the XOD only loses lines (each moves into a block
// of the SLD and keeps its rectangle there), so the index is kept current
// by Moved alone. A line's SLD copy is an obstacle of the SLD checkers
// exactly where its XOD original was one of the XOD checkers, so one band
// structure serves both trees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "stage2/rect_bands.h"
#include "trees/sld.h"
#include "trees/xod.h"

namespace ps {

class LineIndex {
 public:
  // scanBudget: the obstacle bands' (RectBands::kScanBudget, or 0 in
  // tests for the k-d tree from the first query on).
  LineIndex(const XOD& xod, const SLD& sld, int64_t scanBudget = RectBands::kScanBudget)
      : xod_(xod), sld_(sld), scanBudget_(scanBudget) {}

  // Builds the index from the trees as they are now. False when the trees
  // are not of the shape the index reproduces the walks on.
  bool Build();

  // HXLfinder / VXLfinder::FindFirstLine.
  NodeIndex FirstLine(bool vertical);
  // NextXLtoXLfinder::FindNextLine.
  NodeIndex NextLine(NodeIndex cur, bool vertical) const;
  // FindBlockLine. Asked again for the same block it goes on from what it
  // learnt of the block the last time (see Growing).
  NodeIndex BlockLine(NodeIndex block);
  // NextXLtoXLchecker::Check && NextXLtoXLcheckerSLD::Check.
  bool LinesClear(NodeIndex a, NodeIndex b) const;
  // NextXLtoTBcheckerXOD::Check && NextXLtoTBcheckerSLD::Check.
  bool BlockClear(NodeIndex x, NodeIndex block) const;

  // XOD line x has left the XOD for a line of the given SLD block.
  void Moved(NodeIndex x, NodeIndex block);

 private:
  enum ObstacleKind : uint8_t {
    kObstacleXod,         // an XOD line, picture or table
    kObstacleSldLine,     // a line in the SLD before block building
    kObstacleSldPicture,  // a picture in the SLD before block building
  };
  struct Obstacle {
    Rect rect;
    NodeIndex node;  // the XOD node (kObstacleXod)
    uint8_t kind;
    // An XOD line (else a picture or table): noted here, as the line's
    // slot may be gone once it has moved to the SLD.
    bool xodLine;
  };
  // One orientation's candidate lines.
  struct Candidates {
    std::vector<NodeIndex> nearestLast;   // key ascending, of equal keys the last in walk order first
    std::vector<NodeIndex> nearestFirst;  // key ascending, of equal keys the first in walk order first
    std::vector<int64_t> keys;            // the key of nearestLast[i]
    // Of nearestLast[i], read once here rather than from the tree by every
    // search (neither changes while the line is in the XOD): its region's
    // trailing edge (bottom, or for vertical lines left) and its charSize.
    std::vector<int32_t> regionEdge;
    std::vector<uint16_t> charSize;
    size_t firstAlive = 0;                // nearestFirst[i < firstAlive] have all left the XOD
    bool anyEmpty = false;                // a line without area among them
    // centre << 16 | i for nearestLast[i], ascending (by centre).
    std::vector<uint32_t> byCentre;
  };

  // What BlockLine keeps of the block it grows, so that each step costs
  // about the lines it adds rather than the lines the block holds:
  //  - its line count and last line (lines join only at the end);
  //  - a rectangle no obstacle of the block overlaps (one that is not
  //    the block's own line: those only grow in number). The union a
  //    candidate was found clear over is such a rectangle once the
  //    candidate has joined, so BlockClear then looks only at the part of
  //    the next union outside it;
  //  - the line found next after the last line when that one was
  //    accepted (ahead), and the union of the two: the look-ahead found
  //    the pair clear of every obstacle but the two and the SLD pictures
  //    (kept only when there are none), so of what BlockClear counts for
  //    that line nothing meets the union once the last line has joined;
  //    BlockClear for it then also passes over that union.
  struct Growing {
    NodeIndex block = kNoNode;
    NodeIndex lastLine = kNoNode;  // an SLD line of the block, its last when last seen
    uint16_t lines = 0;            // the block's lines up to lastLine
    Rect clear{0, 0, 0, 0};
    NodeIndex accepted = kNoNode;  // BlockLine's last answer, clear over acceptedUnion
    Rect acceptedUnion{0, 0, 0, 0};
    NodeIndex ahead = kNoNode;     // see above, with aheadUnion
    Rect aheadUnion{0, 0, 0, 0};
    NodeIndex acceptedAhead = kNoNode;  // accepted's, ahead once it joins
    Rect acceptedAheadUnion{0, 0, 0, 0};
    // The last step's NearSpan of the pitch and of the size (-1: none yet).
    int32_t spanPitch = -1, pitchSpan = -1;
    int32_t spanSize = -1, sizeSpan = -1;
  };

  // bands_.Any(u, counts), trying first the obstacle that answered the
  // last query of its kind (hit, -1 when none; set to the one found): the
  // candidates of one search mostly fail on the same obstacle, a line
  // beside the lines they would join. Exact, as the entry is tested as the
  // query would test it.
  template <typename Counts>
  bool AnyFirstTrying(const Rect& u, Counts counts, int32_t& hit) const {
    if (hit >= 0 && Overlaps(obstacles_[hit].rect, u) && counts(hit)) return true;
    return bands_.Any(u, [&](int32_t i) { return counts(i) ? (hit = i, true) : false; });
  }

  // NextLine, given cur's place in nearestLast (SIZE_MAX: not known).
  NodeIndex NextLineAt(NodeIndex cur, bool vertical, size_t at) const;

  int64_t Key(NodeIndex n, bool vertical) const;
  bool InXod(NodeIndex n) const { return owner_[n] == kNoNode; }

  const XOD& xod_;
  const SLD& sld_;
  const int64_t scanBudget_;
  Candidates cand_[2];             // [vertical]
  std::unique_ptr<NodeIndex[]> owner_;  // per XOD line slot: the block the line moved to, or kNoNode
  std::vector<Obstacle> obstacles_;
  RectBands bands_;  // the obstacles' rectangles, entry i obstacles_[i]
  std::vector<int32_t> scratch_;  // BlockLine's candidates, kept to spare allocations
  std::vector<uint64_t> sortOrder_;  // Build's, for both orientations
  Growing grow_;
  bool anySldPicture_ = false;  // an SLD picture among the obstacles
  mutable int32_t linesHit_ = -1;  // AnyFirstTrying's memory for LinesClear
  mutable int32_t blockHit_ = -1;  // and for BlockClear
  mutable int32_t lineSpanSize_ = -1, lineSizeSpan_ = -1;  // NextLineAt's last NearSpan, of that size
};

}  // namespace ps
