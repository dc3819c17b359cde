// The column-set walkers shared by the paragraph passes.
#include "stage3/column_walk.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "stage3/paragraphs.h"

#include "support/alloc_fail.h"
#include "support/colset_fixtures.h"

using namespace ps;
using pstest::ColSetPage;

TEST(ColumnSetLister, ListsSetsInWalkOrderWithoutEnteringThem) {
  ColSetPage pg;
  const NodeIndex a = pg.Set();
  const NodeIndex col = pg.Column(a, Rect{0, 0, 10, 10});
  pg.Add(col, kSldVColumnSet);  // nested: not listed
  const NodeIndex b = pg.Add(0, kSldVColumnSet);
  ColumnSetLister finder(pg.t);
  ASSERT_TRUE(finder.Collect());
  ASSERT_EQ(finder.columnSets.Count(), 2);
  EXPECT_EQ(finder.columnSets[0], a);
  EXPECT_EQ(finder.columnSets[1], b);
}

TEST(ColumnSetLister, FailsWhenTheListCannotGrow) {
  ColSetPage pg;
  pg.Set();
  pstest::AllocFailScope fail(1);
  ColumnSetLister finder(pg.t);
  EXPECT_FALSE(finder.Collect());
}

TEST(NextLineFinder, StepsOverPicturesTablesAndParagraphs) {
  ColSetPage pg;
  const NodeIndex set = pg.Set();
  const NodeIndex col = pg.Column(set, Rect{0, 0, 500, 500});
  const NodeIndex l1 = pg.Line(pg.Block(col, Rect{0, 0, 500, 20}), Rect{0, 0, 500, 20}, 160, 2);
  const NodeIndex cell = pg.Add(pg.Add(col, kSldTable), kSldCell);
  const NodeIndex inTable = pg.Line(pg.Add(cell, kSldHTextBlock), Rect{0, 30, 500, 50});
  const NodeIndex blk = pg.Block(col, Rect{0, 60, 500, 120});
  const NodeIndex para = pg.Add(blk, kSldParagraph);
  pg.Line(para, Rect{0, 60, 500, 80});
  const NodeIndex l2 = pg.Line(blk, Rect{0, 90, 500, 110});
  NextLineFinder f(pg.t);
  EXPECT_EQ(f.Find(set, kNoNode), l1);
  EXPECT_EQ(f.Find(set, l1), l2);
  EXPECT_EQ(f.Find(set, l2), kNoNode);
  EXPECT_EQ(f.Find(set, inTable), kNoNode);  // never met, so nothing follows it
  EXPECT_EQ(f.Find(pg.Set(), kNoNode), kNoNode);
}

namespace {

// A random layout tree: column sets (some nested, some of odd types) of
// columns, blocks, lines with characters (some ending in an end mark),
// pictures, tables with cells, and paragraphs holding lines, any of them
// at any depth below a set, so that every kind of node the walks enter or
// pass over stands before and after every line.
void RandomLayout(SldTree& t, uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  t.CreateRoot(MakeSldNode(kSldRoot));
  const uint16_t inner[] = {kSldHColumn, kSldHTextBlock, kSldVTextBlock, kSldPicture, kSldTable,
                            kSldCell,    kSldParagraph,  kSldHLine,      kSldVLine,   kSldHColumnSet};
  std::function<void(NodeIndex, int)> fill = [&](NodeIndex parent, int depth) {
    for (int k = pick(0, depth < 4 ? 4 : 0); k > 0; --k) {
      const uint16_t type = inner[pick(0, 9)];
      const NodeIndex n = t.AppendChild(MakeSldNode(type), parent);
      if (IsSldLine(type)) {
        for (int c = pick(0, 2); c > 0; --c) {
          SldNode ch = MakeSldNode(kSldChar);
          ch.chr.code = pick(0, 2) == 0 ? 13 : 0x4E00;
          t.AppendChild(ch, n);
        }
      } else {
        fill(n, depth + 1);
      }
    }
  };
  for (int s = pick(1, 3); s > 0; --s) {
    const uint16_t types[] = {kSldHColumnSet, kSldVColumnSet, kSldParagraph, kSldHTextBlock};
    fill(t.AppendChild(MakeSldNode(types[pick(0, 3)]), 0), 0);
  }
}

}  // namespace

// The finders go on from the given line instead of walking the set again;
// the walk is the reference, asked for every set and every node.
TEST(ColumnWalkers, GoingOnFromALineEqualsTheWalk) {
  int met = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SldTree t;
    RandomLayout(t, seed);
    for (int32_t set = 0; set < t.SlotCount(); ++set) {
      for (int32_t n = -1; n < t.SlotCount(); ++n) {
        const NodeIndex after = n < 0 ? kNoNode : static_cast<NodeIndex>(n);
        const NodeIndex s = static_cast<NodeIndex>(set);
        NextLineFinder next(t), nextWalk(t);
        const NodeIndex want = nextWalk.FindByWalk(s, after);
        ASSERT_EQ(next.Find(s, after), want) << "seed " << seed << " set " << set << " after " << n;
        ParaEndLineFinder end(t), endWalk(t);
        ASSERT_EQ(end.Find(s, after), endWalk.FindByWalk(s, after))
            << "seed " << seed << " set " << set << " start " << n;
        if (want != kNoNode && after != kNoNode) ++met;
      }
    }
  }
  EXPECT_GT(met, 1000);  // the trees do have lines that follow lines
}

// The lister goes by the links; the walk is the reference, on random
// layouts (sets at the top, nested in columns and in other sets) and with
// the list failing to grow at every append.
TEST(ColumnSetLister, ByTheLinksEqualsTheWalk) {
  int listed = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SldTree t;
    RandomLayout(t, seed);
    for (int fail = 0; fail < 4; ++fail) {
      ColumnSetLister links(t), walk(t);
      bool byLinks, byWalk;
      {
        pstest::AllocFailScope scope(fail);
        byLinks = links.Collect();
      }
      {
        pstest::AllocFailScope scope(fail);
        byWalk = walk.CollectByWalk();
      }
      ASSERT_EQ(byLinks, byWalk) << "seed " << seed << " fail " << fail;
      ASSERT_EQ(links.columnSets.Count(), walk.columnSets.Count()) << "seed " << seed << " fail " << fail;
      for (int32_t i = 0; i < walk.columnSets.Count(); ++i) {
        ASSERT_EQ(links.columnSets[i], walk.columnSets[i]) << "seed " << seed << " fail " << fail;
      }
      if (fail == 0) listed += walk.columnSets.Count();
    }
  }
  EXPECT_GT(listed, 400);
  SldTree empty;
  ColumnSetLister none(empty);
  EXPECT_FALSE(none.Collect());
}

// Going on from a line the finder returned, without testing that the walk
// meets it, along every set's lines.
TEST(ColumnWalkers, GoingOnFromAFoundLineEqualsTheWalk) {
  int steps = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SldTree t;
    RandomLayout(t, seed);
    for (int32_t set = 0; set < t.SlotCount(); ++set) {
      const NodeIndex s = static_cast<NodeIndex>(set);
      NextLineFinder walk(t), next(t);
      for (NodeIndex l = walk.FindByWalk(s, kNoNode); l != kNoNode; ++steps) {
        const NodeIndex want = walk.FindByWalk(s, l);
        ASSERT_EQ(next.FindFromMet(s, l), want) << "seed " << seed << " set " << set << " after " << l;
        l = want;
      }
    }
  }
  EXPECT_GT(steps, 1000);
}
