// The indexed block-building searches against the tree walks they replace,
// on random pages full of ties, touching and overlapping boxes, and on
// trees the index must refuse.
#include "stage2/line_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "stage2/blocks.h"
#include "support/search_replay.h"
#include "support/sld_fixtures.h"
#include "support/xod_fixtures.h"

using namespace ps;
using namespace pstest;

namespace {

// A random page on a coarse grid, so that tops, edges, sizes and gaps tie
// often. With probability `loose` a text region does not hold its lines.
void RandomPage(std::mt19937& rng, XOD& xod, SLD& sld, double loose) {
  NewXod(xod);
  NewSld(sld);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  static const uint16_t kSizes[] = {80, 84, 88, 96, 160};
  auto randomRect = [&](bool vertical) {
    const int32_t x = 10 * pick(0, 30), y = 10 * pick(0, 30);
    const int32_t a = 10 * pick(1, 12), b = 10 * pick(chance(0.05) ? 0 : 1, 3);
    return vertical ? Rect{x, y, x + b, y + a} : Rect{x, y, x + a, y + b};
  };
  const int regions = pick(1, 6);
  for (int r = 0; r < regions; ++r) {
    const int kind = pick(0, 9);
    if (kind >= 8) {
      AddXRegion(xod, kind == 8 ? kXPictureRegion : kXTableRegion, randomRect(chance(0.5)));
      continue;
    }
    const bool vertical = kind >= 5;
    const NodeIndex reg = AddXRegion(xod, vertical ? kXVTextRegion : kXHTextRegion);
    const int lines = pick(0, 14);
    for (int i = 0; i < lines; ++i) {
      const Rect box = randomRect(vertical);
      const int32_t mid = vertical ? (box.left + box.right) / 2 : (box.top + box.bottom) / 2;
      AddXLine(xod, reg, box, static_cast<uint16_t>(8 * (mid + pick(-1, 1))), kSizes[pick(0, 4)]);
    }
  }
  FitRegions(xod);
  if (chance(loose)) {
    // Shrink one region: its lines stick out.
    for (NodeIndex r = xod.nodes.FirstChild(0); xod.nodes.IsValid(r); r = xod.nodes.NextSibling(r)) {
      if (IsXTextRegion(xod.nodes.PayloadRef(r).type) && chance(0.5)) xod.nodes.PayloadRef(r).rect.top += 10;
    }
  }
  // A running head already in the layout tree.
  if (chance(0.5)) {
    const NodeIndex head = AddEmptySldBlock(sld, false);
    AddSldLine(sld, head, randomRect(false), 80, 88);
  }
}

std::string Bytes(const XOD& xod, const SLD& sld) {
  std::ostringstream os;
  xod.Write(os);
  sld.Write(os);
  return os.str();
}

void Copy(const XOD& from, XOD& to) {
  std::stringstream s;
  from.Write(s);
  to.Read(s);
}

void Copy(const SLD& from, SLD& to) {
  std::stringstream s;
  from.Write(s);
  to.Read(s);
}

// Page `page` step by step against the walks (every search's answer),
// then the whole pass on copies of it, index against walks, tree for
// tree. `indexed`: whether the index took the page; `grownLines` gains
// the lines of each block past its first three.
void CheckAsTheWalks(const XOD& xod, const SLD& sld, int page, bool& indexed, int& grownLines) {
  XOD x1, x2, x3;
  SLD s1, s2, s3;
  Copy(xod, x1);
  Copy(sld, s1);
  const ReplayResult r = ReplayBlockSearches(x1, s1, 1000);
  indexed = r.indexed;
  ASSERT_EQ(r.mismatch, "") << "page " << page;
  Copy(xod, x2);
  Copy(sld, s2);
  Copy(xod, x3);
  Copy(sld, s3);
  ASSERT_EQ(BuildLinesAndBlocks(x2, s2), BuildLinesAndBlocksByWalks(x3, s3));
  ASSERT_TRUE(Bytes(x2, s2) == Bytes(x3, s3)) << "page " << page;
  for (NodeIndex b = s2.nodes.FirstChild(0); s2.nodes.IsValid(b); b = s2.nodes.NextSibling(b)) {
    grownLines += std::max(0, s2.nodes.ChildCount(b) - 3);
  }
}

}  // namespace

TEST(LineIndex, RandomPagesChooseTheWalksNodes) {
  std::mt19937 rng(17);
  int indexed = 0, refused = 0, searches = 0;
  for (int page = 0; page < 600; ++page) {
    XOD xod;
    SLD sld;
    RandomPage(rng, xod, sld, 0.2);
    // Step by step: every search and checker answer.
    XOD x1;
    SLD s1;
    Copy(xod, x1);
    Copy(sld, s1);
    const ReplayResult r = ReplayBlockSearches(x1, s1, 1000);
    ASSERT_EQ(r.mismatch, "") << "page " << page;
    searches += r.searches;
    (r.indexed ? indexed : refused)++;
    // The same with the obstacles' k-d tree from the first query on (the
    // path of pages whose lines overlap by the thousand).
    XOD x4;
    SLD s4;
    Copy(xod, x4);
    Copy(sld, s4);
    ASSERT_EQ(ReplayBlockSearches(x4, s4, 1000, 0).mismatch, "") << "page " << page << ", k-d tree";
    // The whole pass, index and merging included, against the walks.
    XOD x2, x3;
    SLD s2, s3;
    Copy(xod, x2);
    Copy(sld, s2);
    Copy(xod, x3);
    Copy(sld, s3);
    ASSERT_EQ(BuildLinesAndBlocks(x2, s2), BuildLinesAndBlocksByWalks(x3, s3));
    ASSERT_TRUE(Bytes(x2, s2) == Bytes(x3, s3)) << "page " << page;
  }
  // Both paths were taken, and the index answered many questions.
  EXPECT_GT(indexed, 300);
  EXPECT_GT(refused, 20);
  EXPECT_GT(searches, 20000);
}

// Columns of evenly spaced lines, so that blocks grow for many steps (the
// path where the block search reuses the union its last line was found
// clear over), crossed by pictures, stray lines of other regions and lines
// wider or narrower than their column, which that reuse must not miss.
TEST(LineIndex, GrowingColumnsAmongObstacles) {
  std::mt19937 rng(29);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  int grownLines = 0;
  for (int page = 0; page < 300; ++page) {
    XOD xod;
    SLD sld;
    NewXod(xod);
    NewSld(sld);
    const int columns = pick(1, 3);
    for (int k = 0; k < columns; ++k) {
      const bool vertical = chance(0.3);
      const NodeIndex reg = AddXRegion(xod, vertical ? kXVTextRegion : kXHTextRegion);
      const int32_t at = 10 * pick(0, 40), from = 10 * pick(0, 10);
      const int32_t pitch = 10 * pick(2, 4);
      const int lines = pick(3, 24);
      for (int i = 0; i < lines; ++i) {
        // Now and then a line out of step, wider, narrower or shifted.
        const int32_t lead = from + i * pitch + (chance(0.08) ? 10 * pick(-1, 1) : 0);
        const int32_t lo = at + (chance(0.15) ? 10 * pick(-3, 3) : 0);
        const int32_t len = 10 * pick(chance(0.8) ? 20 : 5, 24);
        const Rect box = vertical ? Rect{2000 - lead - 20, lo, 2000 - lead, lo + len} : Rect{lo, lead, lo + len, lead + 20};
        const int32_t mid = vertical ? (box.left + box.right) / 2 : (box.top + box.bottom) / 2;
        AddXLine(xod, reg, box, static_cast<uint16_t>(8 * mid), 160);
      }
    }
    for (int o = pick(0, 3); o > 0; --o) {
      const int32_t x = 10 * pick(0, 60), y = 10 * pick(0, 80);
      if (chance(0.5)) {
        AddXRegion(xod, kXPictureRegion, Rect{x, y, x + 10 * pick(1, 8), y + 10 * pick(1, 8)});
      } else {
        const NodeIndex reg = AddXRegion(xod, kXHTextRegion);
        AddXLine(xod, reg, Rect{x, y, x + 10 * pick(1, 30), y + 20}, static_cast<uint16_t>(8 * (y + 10)), 80);
      }
    }
    FitRegions(xod);
    bool indexed = false;
    ASSERT_NO_FATAL_FAILURE(CheckAsTheWalks(xod, sld, page, indexed, grownLines));
    ASSERT_TRUE(indexed) << "page " << page;
  }
  // Blocks grew past their first three lines many times.
  EXPECT_GT(grownLines, 2000);
}

// Columns whose lines are narrower or wider than the block by a few
// pixels on either side, with small obstacles in the gaps between lines
// and beside them: XOD pictures, stray lines, and pictures already in the
// layout tree (which the block checker meets and the line checker does
// not). The block search passes over the union of a line and the line
// found after it when it accepted the line; these are the obstacles that
// union must not hide.
TEST(LineIndex, LookAheadUnionsAmongObstacles) {
  std::mt19937 rng(41);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  int grownLines = 0;
  for (int page = 0; page < 400; ++page) {
    XOD xod;
    SLD sld;
    NewXod(xod);
    NewSld(sld);
    const int columns = pick(1, 2);
    for (int k = 0; k < columns; ++k) {
      const bool vertical = chance(0.25);
      const NodeIndex reg = AddXRegion(xod, vertical ? kXVTextRegion : kXHTextRegion);
      const int32_t at = 600 * k + 10 * pick(0, 5);
      const int lines = pick(4, 16);
      // Now and then far down the page: the last line's centre (8 x its
      // middle) just under the 16-bit limit, where the block search's
      // centre window for it is cut at 0xFFFF.
      const bool far = !vertical && chance(0.2);
      const int32_t pitch = far ? 30 : 10 * pick(3, 4);
      const int32_t start = far ? 8151 - pitch * (lines - 2) : 100;
      for (int i = 0; i < lines; ++i) {
        const int32_t lead = start + i * pitch;
        const int32_t lo = at + (chance(0.4) ? 10 * pick(-2, 2) : 0);
        const int32_t hi = at + 400 + (chance(0.4) ? 10 * pick(-2, 2) : 0);
        const Rect box = vertical ? Rect{2000 - lead - 20, lo, 2000 - lead, hi} : Rect{lo, lead, hi, lead + 20};
        const int32_t mid = vertical ? (box.left + box.right) / 2 : (box.top + box.bottom) / 2;
        AddXLine(xod, reg, box, static_cast<uint16_t>(8 * mid), 160);
        if (!chance(0.15)) continue;
        // An obstacle in the gap after this line or at its side.
        const int32_t along = at + 10 * pick(-3, 42), across = lead + 10 * pick(-1, 3);
        const int32_t w = 10 * pick(1, 3);
        const Rect o = vertical ? Rect{2000 - across - 10, along, 2000 - across, along + w}
                                : Rect{along, across, along + w, across + 10};
        switch (pick(0, 2)) {
          case 0: AddXRegion(xod, kXPictureRegion, o); break;
          case 1: {
            const NodeIndex r = AddXRegion(xod, vertical ? kXVTextRegion : kXHTextRegion);
            const int32_t m = vertical ? (o.left + o.right) / 2 : (o.top + o.bottom) / 2;
            AddXLine(xod, r, o, static_cast<uint16_t>(8 * m), 80);
            break;
          }
          default: AddSld(sld, 0, kSldPicture, o);
        }
      }
    }
    FitRegions(xod);
    bool indexed = false;
    ASSERT_NO_FATAL_FAILURE(CheckAsTheWalks(xod, sld, page, indexed, grownLines));
    ASSERT_TRUE(indexed) << "page " << page;
  }
  EXPECT_GT(grownLines, 1000);
}

// Many narrow columns side by side, each starting a little lower or
// higher than the last, so that the lines after a block's next line in
// key order are the lines of the other columns, few or many: the block
// search's look-ahead goes from the line's own place in key order to the
// first line wholly below it, a few places on or many. Now and then a line
// without height (its key is its bottom: the look-ahead then searches from
// the start) or out of step.
TEST(LineIndex, LookAheadPastManyColumns) {
  std::mt19937 rng(53);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  int grownLines = 0, indexed = 0;
  for (int page = 0; page < 150; ++page) {
    XOD xod;
    SLD sld;
    NewXod(xod);
    NewSld(sld);
    const int columns = pick(2, 12);
    const int32_t pitch = 10 * pick(3, 5);
    const bool flat = chance(0.2);
    for (int k = 0; k < columns; ++k) {
      const NodeIndex reg = AddXRegion(xod, kXHTextRegion);
      const int32_t at = 160 * k, start = 100 + pick(0, pitch - 1);
      const int lines = pick(3, 20);
      for (int i = 0; i < lines; ++i) {
        const int32_t lead = start + i * pitch + (chance(0.05) ? 10 * pick(-1, 1) : 0);
        const int32_t h = flat && chance(0.1) ? 0 : 20;
        const Rect box{at, lead, at + 150, lead + h};
        AddXLine(xod, reg, box, static_cast<uint16_t>(8 * (lead + 10)), 160);
      }
    }
    FitRegions(xod);
    // (Pages the index refuses go to the walks and are compared there.)
    bool pageIndexed = false;
    ASSERT_NO_FATAL_FAILURE(CheckAsTheWalks(xod, sld, page, pageIndexed, grownLines));
    indexed += pageIndexed ? 1 : 0;
  }
  EXPECT_GT(indexed, 100);
  EXPECT_GT(grownLines, 1000);
}

// The searches test candidates against one block's pitch and size with
// NearSpan's bound on the difference instead of IsNear: the two agree for
// every 16-bit b of each ratio, on both sides of the bound and at it.
TEST(LineIndex, NearSpanIsIsNearsBound) {
  for (const float r : {kLineSizeRatio, kGrowPitchRatio, kGrowSizeRatio}) {
    for (int32_t b = -3; b <= 0xFFFF; ++b) {
      const int32_t span = NearSpan(b, r);
      for (int32_t k = std::max(0, span - 2); k <= span + 2; ++k) {
        for (const int32_t a : {b + k, b - k}) {
          ASSERT_EQ(IsNear(a, b, r), k <= span) << "r " << r << ", b " << b << ", a " << a;
        }
      }
    }
  }
}

TEST(LineIndex, RefusesTreesItCannotReproduce) {
  struct Case {
    const char* what;
    void (*make)(XOD&, SLD&);
  };
  const Case cases[] = {
      {"a line above its region's top",
       [](XOD& x, SLD&) {
         const NodeIndex r = AddXRegion(x, kXHTextRegion, Rect{0, 10, 100, 100});
         AddXLine(x, r, Rect{0, 5, 100, 20}, 100, 80);
       }},
      {"a vertical line right of its region",
       [](XOD& x, SLD&) {
         const NodeIndex r = AddXRegion(x, kXVTextRegion, Rect{0, 0, 100, 100});
         AddXLine(x, r, Rect{90, 0, 110, 100}, 800, 80);
       }},
      {"a line below its region",
       [](XOD& x, SLD&) {
         const NodeIndex r = AddXRegion(x, kXHTextRegion, Rect{0, 0, 100, 100});
         AddXLine(x, r, Rect{0, 90, 100, 110}, 800, 80);
       }},
      {"a character straight under the page",
       [](XOD& x, SLD&) { x.nodes.AppendChild(MakeXnode(kXChar), 0); }},
      {"an SLD line outside its block",
       [](XOD&, SLD& s) {
         const NodeIndex b = AddEmptySldBlock(s, false);
         AddSldLine(s, b, Rect{0, 0, 100, 20}, 80, 80);
         s.nodes.PayloadRef(b).rect.right = 50;
       }},
  };
  for (const Case& c : cases) {
    XOD xod;
    SLD sld;
    NewXod(xod);
    NewSld(sld);
    c.make(xod, sld);
    LineIndex index(xod, sld);
    EXPECT_FALSE(index.Build()) << c.what;
  }
}
