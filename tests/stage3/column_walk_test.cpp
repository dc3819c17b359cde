// The column-set walkers shared by the paragraph passes.
#include "stage3/column_walk.h"

#include <gtest/gtest.h>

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
