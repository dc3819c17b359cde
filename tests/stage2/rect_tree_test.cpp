// RectTree's query against the condition it stands for, tried on every
// entry: random sets on coarse grids (edges touching, boxes nested and
// overlapping, empty boxes among them), at ordinary and at extreme
// coordinates, with holes inside, across and outside the union, empty
// holes, and a keep that refuses some entries; and the one-rectangle
// queries (any, topmost, rightmost) likewise.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "stage2/rect_tree.h"
#include "trees/arith.h"

using namespace ps;

namespace {

struct Dice {
  std::mt19937 rng;
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
  // On a grid of `cells`, up to `span` cells wide and tall, near origin;
  // sometimes empty (zero or negative extent).
  Rect Box(int32_t origin, int cells, int span) {
    const int32_t x = origin + 10 * Pick(0, cells), y = origin + 10 * Pick(0, cells);
    const int32_t w = Chance(0.05) ? -10 * Pick(0, 2) : 10 * Pick(1, span);
    const int32_t h = Chance(0.05) ? -10 * Pick(0, 2) : 10 * Pick(1, span);
    return Rect{x, y, WAdd(x, w), WAdd(y, h)};  // inverted boxes at INT32_MIN wrap, as coordinates do
  }
};

bool Expected(const std::vector<Rect>& rects, const std::vector<bool>& kept, const Rect& u, const Rect& a,
              const Rect& b) {
  for (size_t i = 0; i < rects.size(); ++i) {
    if (kept[i] && Overlaps(rects[i], u) && !Overlaps(rects[i], a) && !Overlaps(rects[i], b)) return true;
  }
  return false;
}

}  // namespace

TEST(RectTree, AnswersAsTheConditionOnEveryEntry) {
  struct Case {
    const char* what;
    int32_t origin;
    int cells, span, count;
  };
  const Case cases[] = {
      {"small sets, short boxes", 0, 20, 4, 12},
      {"many boxes over one another", 0, 12, 8, 300},
      {"tall boxes, pairs-like", 0, 40, 40, 400},
      {"at the largest coordinates", INT32_MAX - 500, 40, 6, 150},
      {"at the smallest coordinates", INT32_MIN, 40, 6, 150},
  };
  Dice d{std::mt19937(17)};
  for (const Case& c : cases) {
    int found = 0, queries = 0;
    for (int set = 0; set < 60; ++set) {
      std::vector<Rect> rects(static_cast<size_t>(d.Pick(0, c.count)));
      for (Rect& r : rects) r = d.Box(c.origin, c.cells, c.span);
      std::vector<bool> kept(rects.size());
      for (size_t i = 0; i < kept.size(); ++i) kept[i] = !d.Chance(0.2);
      RectTree tree;
      tree.Build(rects);
      for (int q = 0; q < 40; ++q) {
        const Rect a = d.Box(c.origin, c.cells, c.span);
        const Rect b = d.Box(c.origin, c.cells, c.span);
        Rect u;
        // Mostly the union of the two holes, as the column union asks;
        // now and then a rectangle of its own.
        if (d.Chance(0.8)) {
          UnionRect(u, a, b);
        } else {
          u = d.Box(c.origin, c.cells, c.span);
        }
        const bool want = Expected(rects, kept, u, a, b);
        const bool got = tree.AnyMissingBoth(u, a, b, [&](int32_t i) {
          EXPECT_TRUE(Overlaps(rects[i], u) && !Overlaps(rects[i], a) && !Overlaps(rects[i], b)) << c.what;
          return static_cast<bool>(kept[static_cast<size_t>(i)]);
        });
        ASSERT_EQ(got, want) << c.what << ", set " << set << ", query " << q;
        found += want;
        ++queries;

        // The one-rectangle queries: any kept entry overlapping u, and the
        // topmost and rightmost of them, ties to the least entry number.
        int32_t top = -1, right = -1;
        bool any = false;
        for (size_t i = 0; i < rects.size(); ++i) {
          if (!kept[i] || !Overlaps(rects[i], u)) continue;
          const int32_t k = static_cast<int32_t>(i);
          any = true;
          if (top < 0 || rects[i].top < rects[top].top) top = k;
          if (right < 0 || rects[i].right > rects[right].right) right = k;
        }
        auto keep = [&](int32_t i) { return static_cast<bool>(kept[static_cast<size_t>(i)]); };
        ASSERT_EQ(tree.Any(u, keep), any) << c.what << ", set " << set << ", query " << q;
        ASSERT_EQ(tree.TopmostTop(u, keep), top) << c.what << ", set " << set << ", query " << q;
        ASSERT_EQ(tree.RightmostRight(u, keep), right) << c.what << ", set " << set << ", query " << q;
      }
    }
    // Both answers are common, so neither side goes untried.
    EXPECT_GT(found, queries / 20) << c.what;
    EXPECT_LT(found, queries - queries / 20) << c.what;
  }
}
