// Titles and column sets.
//
// Each title is given to the column set it most likely heads, judged by a
// score of relative position, provided no text block stands between the
// two; then every column set is wrapped with its titles in an article.
#pragma once

#include <cstdint>

#include "stage2/rect_bands.h"
#include "trees/sld.h"

namespace ps {

// Membership functions: a position a against a span [b, c], giving 0..100
// for sane spans. Integer division truncates toward zero, halves and
// quarters are arithmetic shifts; differences and x100 products wrap as
// signed 32-bit values, so degenerate inputs give wrapped, not trapped,
// results.

// Triangle: 0 at b, 100 at the middle, 0 at c.
int32_t PeakScore(int32_t a, int32_t b, int32_t c);
// Full from b to the span's middle, ramps of half the span on both sides.
int32_t TopBandScore(int32_t a, int32_t b, int32_t c);
// Full inside [b, c], ramps of half the span outside.
int32_t SpanScore(int32_t a, int32_t b, int32_t c);
// 100 inside [b, c], 0 outside.
int32_t InsideScore(int32_t a, int32_t b, int32_t c);
// Peaks at b, the middle and c, each falling to 0 a quarter span away.
// Kept exactly as its ramps read: for spans that are not a multiple of 4
// the falling side of the middle peak may start above 100.
int32_t ThreePeakScore(int32_t a, int32_t b, int32_t c);

// Score of title t heading column set s: the product of four membership
// functions, formed left to right with wrapping. Horizontal title: its
// vertical centre in the set's top band, its horizontal centre peaked over
// the set, neither side past the set's sides. Vertical title: its vertical
// centre inside the set's height, its horizontal centre at the set's left
// edge, middle or right edge, neither end past the set. 0 for any other
// node type. The set's own orientation is not looked at.
int32_t TitleSetScore(const SldTree& sld, NodeIndex t, NodeIndex s);

// Tells whether a text block stands between a title and a column set: a
// text block that overlaps neither but intersects the box spanned by both.
// Titles, pictures and tables never block; the subtrees of the title and
// the set are not searched.
class TitleColSetChecker : public JTreeClient {
 public:
  // True when nothing blocks.
  bool Check(const SldTree& sld, NodeIndex title, NodeIndex set);
  WalkResult PreVisit(NodeIndex n) override;

 private:
  const SldTree* sld_ = nullptr;
  uint8_t ok_ = 1;
  NodeIndex title_ = kNoNode;
  NodeIndex set_ = kNoNode;
  Rect titleRect_{0, 0, 0, 0};
  Rect setRect_{0, 0, 0, 0};
  Rect spanRect_{0, 0, 0, 0};
};

// Pairs every title under the root with the column set (under the root)
// of the highest positive score that passes the check, writing it into the
// title's titleColumnSet; equal scores keep the set met first, a title
// without such a set keeps its field. Then wraps each column set, in root
// order, in a new article appended to the root: its titles first, in
// their root order, then the set; the article's rect is the union of
// theirs. Titles that head no set stay under the root. False when an
// article cannot be inserted (the articles made so far stay).
// The checks go through a position index of the text blocks (the
// checker's answers, see articles.cpp); on trees of a shape it does not
// cover, the checker walks.
bool GroupTitles(SLD& sld);

// GroupTitles with the index (indexed) or with every check a walk of the
// tree: the reference the index is tested against. scanBudget: the
// index's bands' (RectBands::kScanBudget, or 0 in tests for its k-d tree
// from the first check on).
bool GroupTitlesWith(SLD& sld, bool indexed, int64_t scanBudget = RectBands::kScanBudget);

}  // namespace ps
