// The indexed checks of the layout tree (column union, title pairing)
// against the checkers' walks, on random trees of blocks on a coarse grid
// so that edges touch, boxes overlap and blocks stand in the way often.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "stage2/articles.h"
#include "stage2/colsets.h"
#include "stage2/union.h"
#include "support/sld_fixtures.h"
#include "support/xod_fixtures.h"

using namespace ps;
using namespace pstest;

namespace {

struct Dice {
  std::mt19937 rng;
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
  Rect Box(int cells = 30) {
    const int32_t x = 10 * Pick(0, cells), y = 10 * Pick(0, cells);
    return Rect{x, y, x + 10 * Pick(1, 10), y + 10 * Pick(1, 6)};
  }
};

std::string Bytes(const SLD& sld) {
  std::ostringstream os;
  sld.Write(os);
  return os.str();
}

void Copy(const SLD& from, SLD& to) {
  std::stringstream s;
  from.Write(s);
  to.Read(s);
}

// Root-level text blocks of both orientations, each with a few lines
// (sometimes sticking out of the block), and now and then a title.
void RandomBlocks(Dice& d, SLD& sld) {
  NewSld(sld);
  const int blocks = d.Pick(1, 16);
  for (int i = 0; i < blocks; ++i) {
    const bool vertical = d.Chance(0.3);
    const NodeIndex b = AddEmptySldBlock(sld, vertical);
    const int lines = d.Pick(1, 4);
    for (int k = 0; k < lines; ++k) AddSldLine(sld, b, d.Box(), 80, 88);
    SldNode& p = sld.nodes.PayloadRef(b);
    p.block.blockMark = 1;
    if (d.Chance(0.1)) p.rect.top += 10;
    if (d.Chance(0.1)) p.type = vertical ? kSldVTitle : kSldHTitle;
  }
}

}  // namespace

TEST(SldIndex, ColumnUnionJoinsAsTheWalks) {
  Dice d{std::mt19937(5)};
  for (int page = 0; page < 800; ++page) {
    SLD a, b, c;
    RandomBlocks(d, a);
    Copy(a, b);
    Copy(a, c);
    const bool walked = UnionBlocksIntoColumnsByWalks(b);
    ASSERT_EQ(UnionBlocksIntoColumns(a), walked);
    ASSERT_TRUE(Bytes(a) == Bytes(b)) << "page " << page;
    // With the index's k-d trees from the first query on.
    ASSERT_EQ(UnionBlocksIntoColumns(c, 0), walked);
    ASSERT_TRUE(Bytes(c) == Bytes(b)) << "page " << page << ", k-d trees";
  }
}

// The column index keeps a block's column only for the root's blocks of
// its orientation (the blocks whose lines it holds). A block the finder
// reaches elsewhere, in a slot past all of those (here under a character
// standing at the root, which the finder enters), or of an orientation
// with no block at the root, still grows its column as the walks grow it.
TEST(SldIndex, ColumnUnionOfABlockOffTheRoot) {
  for (const bool vertical : {false, true}) {
    for (const bool rootBlock : {false, true}) {
      SLD a, b;
      NewSld(a);
      if (rootBlock) {
        const NodeIndex r = AddEmptySldBlock(a, !vertical);
        AddSldLine(a, r, Rect{0, 0, 100, 20}, 10, 20);
        a.nodes.PayloadRef(r).block.blockMark = 1;
      }
      const NodeIndex under = AddEmptySldBlock(a, vertical);
      AddSldLine(a, under, Rect{200, 200, 300, 220}, 210, 20);
      a.nodes.PayloadRef(under).block.blockMark = 1;
      const NodeIndex holder = AddSld(a, 0, kSldChar, Rect{0, 0, 0, 0});
      const NodeIndex off = AddEmptySldBlock(a, vertical, holder);
      AddSldLine(a, off, Rect{200, 300, 300, 320}, 310, 20);
      a.nodes.PayloadRef(off).block.blockMark = 1;
      Copy(a, b);
      const bool walked = UnionBlocksIntoColumnsByWalks(b);
      ASSERT_EQ(UnionBlocksIntoColumns(a), walked);
      EXPECT_TRUE(Bytes(a) == Bytes(b)) << vertical << " " << rootBlock;
    }
  }
}

TEST(SldIndex, TitlePairingAsTheWalks) {
  Dice d{std::mt19937(9)};
  int paired = 0;
  for (int page = 0; page < 800; ++page) {
    SLD a, b;
    NewSld(a);
    // Titles, column sets of one or two columns of blocks, and stray
    // blocks, in random root order.
    const int nodes = d.Pick(2, 12);
    for (int i = 0; i < nodes; ++i) {
      const int kind = d.Pick(0, 2);
      if (kind == 0) {
        const NodeIndex t = a.nodes.AppendChild(MakeSldNode(d.Chance(0.8) ? kSldHTitle : kSldVTitle, d.Box(20)), 0);
        a.nodes.PayloadRef(t).block.leftNeighbour = kNoNode;
      } else if (kind == 1) {
        const NodeIndex set = a.nodes.AppendChild(MakeSldNode(kSldHColumnSet, Rect{0, 0, 0, 0}), 0);
        Rect box{0, 0, 0, 0};
        const int columns = d.Pick(1, 2);
        for (int c = 0; c < columns; ++c) {
          const NodeIndex col = a.nodes.AppendChild(MakeSldNode(kSldHColumn, Rect{0, 0, 0, 0}), set);
          const NodeIndex blk = a.nodes.AppendChild(MakeSldNode(kSldHTextBlock, d.Box(25)), col);
          a.nodes.PayloadRef(col).rect = a.nodes.PayloadRef(blk).rect;
          UnionRect(box, box, a.nodes.PayloadRef(blk).rect);
        }
        // Now and then a set smaller than its blocks.
        if (d.Chance(0.15)) box.right -= 10;
        a.nodes.PayloadRef(set).rect = box;
      } else {
        a.nodes.AppendChild(MakeSldNode(d.Chance(0.8) ? kSldHTextBlock : kSldVTextBlock, d.Box(30)), 0);
      }
    }
    SLD c;
    Copy(a, b);
    Copy(a, c);
    const bool walked = GroupTitlesWith(b, false);
    ASSERT_EQ(GroupTitlesWith(a, true), walked);
    ASSERT_TRUE(Bytes(a) == Bytes(b)) << "page " << page;
    // With the index's k-d tree from the first check on.
    ASSERT_EQ(GroupTitlesWith(c, true, 0), walked);
    ASSERT_TRUE(Bytes(c) == Bytes(b)) << "page " << page << ", k-d tree";
    for (NodeIndex n = a.nodes.FirstChild(0); a.nodes.IsValid(n); n = a.nodes.NextSibling(n)) {
      if (a.nodes.PayloadRef(n).type == kSldArticle) ++paired;
    }
  }
  EXPECT_GT(paired, 200);
}

// Kept-regions union: the next element from the sorted list against
// TBfinder's walk, on random root orders with tied region numbers, marked
// and unmarked blocks and titles, placed and unplaced pictures and tables,
// and elements inside a container the walk enters.
TEST(SldIndex, InOrderUnionTakesTheWalksElements) {
  Dice d{std::mt19937(13)};
  for (int page = 0; page < 800; ++page) {
    SLD a, b;
    RandomBlocks(d, a);
    SldTree& t = a.nodes;
    for (NodeIndex n = t.FirstChild(0); t.IsValid(n); n = t.NextSibling(n)) {
      SldNode& p = t.PayloadRef(n);
      p.block.regionNumber = static_cast<uint16_t>(d.Pick(0, 6));
      if (d.Chance(0.1)) p.block.blockMark = 0;
    }
    const NodeIndex box = d.Chance(0.3) ? t.AppendChild(MakeSldNode(kSldArticle, Rect{0, 0, 0, 0}), 0) : 0;
    for (int k = d.Pick(0, 4); k > 0; --k) {
      const NodeIndex o = t.AppendChild(MakeSldNode(d.Chance(0.5) ? kSldPicture : kSldTable, d.Box()),
                                        d.Chance(0.5) ? box : 0);
      t.PayloadRef(o).obj.regionNumber = static_cast<uint16_t>(d.Pick(0, 6));
      t.PayloadRef(o).obj.placedMark = d.Chance(0.2) ? 1 : 0;
    }
    if (box != 0) {
      const NodeIndex inner = AddEmptySldBlock(a, false);
      t.MoveToLastChild(inner, box);
      t.PayloadRef(inner).block.blockMark = 1;
      AddSldLine(a, inner, d.Box(), 80, 88);
    }
    Copy(a, b);
    ASSERT_EQ(UnionBlocksInOrder(a), UnionBlocksInOrderByWalks(b));
    ASSERT_TRUE(Bytes(a) == Bytes(b)) << "page " << page;
  }
}

// Kept-regions column sets: the next column from the sorted list against
// CColumnFinder's walk, on columns of both orientations in random root
// order with tied column orders, some already in sets, under a title or
// inside a container the walk enters.
TEST(SldIndex, OrderedColumnSetsTakeTheWalksColumns) {
  Dice d{std::mt19937(17)};
  for (int page = 0; page < 800; ++page) {
    SLD a, b;
    NewSld(a);
    SldTree& t = a.nodes;
    const NodeIndex box = d.Chance(0.3) ? t.AppendChild(MakeSldNode(kSldArticle, Rect{0, 0, 0, 0}), 0) : 0;
    const NodeIndex set = d.Chance(0.3) ? t.AppendChild(MakeSldNode(kSldHColumnSet, Rect{0, 0, 0, 0}), 0) : 0;
    const NodeIndex title = d.Chance(0.3) ? t.AppendChild(MakeSldNode(kSldHTitle, d.Box()), 0) : 0;
    for (int k = d.Pick(1, 12); k > 0; --k) {
      const int where = d.Pick(0, 9);
      const NodeIndex parent = where == 0 ? box : where == 1 ? set : where == 2 ? title : 0;
      // Columns on a coarse grid in a row or a column, so that many fit.
      const int32_t i = d.Pick(0, 8);
      const bool vertical = d.Chance(0.3);
      const Rect r = vertical ? Rect{0, 100 * i, 200, 100 * i + 90 + 10 * d.Pick(0, 1)}
                              : Rect{100 * i, 0, 100 * i + 90 + 10 * d.Pick(0, 1), 200};
      const NodeIndex c = t.AppendChild(MakeSldNode(vertical ? kSldVColumn : kSldHColumn, r), parent);
      t.PayloadRef(c).column.columnOrder = static_cast<uint16_t>(d.Pick(0, 5));
      if (d.Chance(0.2)) t.AppendChild(MakeSldNode(kSldPicture, d.Box()), 0);
    }
    Copy(a, b);
    ASSERT_EQ(BuildOrderedColumnSets(a), BuildOrderedColumnSetsByWalks(b));
    ASSERT_TRUE(Bytes(a) == Bytes(b)) << "page " << page;
  }
}
