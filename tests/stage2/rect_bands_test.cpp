// RectBands' queries against the conditions they stand for, tried on every
// entry: random sets on coarse grids (edges touching, boxes nested and
// overlapping, empty boxes, a few boxes tall enough to leave the bands),
// at ordinary and at extreme coordinates, each asked with the ordinary
// scan budget, a small one and none (the k-d tree from the first query on),
// and with the ordinary budget at bands of one and four typical heights and
// with the bands sorted by insertion (a set built for it among them).
#include "stage2/rect_bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "trees/arith.h"

using namespace ps;

// The k-th operator new from now throws (0: none); the fallback tree's
// vectors come from it, which the heap wrappers of the tests do not see.
int gThrowAtNew = 0;
int gNews = 0;

// (malloc and free pair up here; the compiler sees only the names.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  ++gNews;
  if (gThrowAtNew > 0 && --gThrowAtNew == 0) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {  // (stable_sort's buffer)
  ++gNews;
  return std::malloc(n == 0 ? 1 : n);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

struct Dice {
  std::mt19937 rng;
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
  // On a grid of `cells` near origin, up to `span` cells wide and tall;
  // sometimes empty, and now and then `tallSpan` cells tall.
  Rect Box(int32_t origin, int cells, int span, int tallSpan = 0) {
    const int32_t x = origin + 10 * Pick(0, cells), y = origin + 10 * Pick(0, cells);
    const int32_t w = Chance(0.05) ? -10 * Pick(0, 2) : 10 * Pick(1, span);
    int32_t h = Chance(0.05) ? -10 * Pick(0, 2) : 10 * Pick(1, span);
    if (tallSpan > 0 && Chance(0.1)) h = 10 * Pick(span, tallSpan);
    return Rect{x, y, WAdd(x, w), WAdd(y, h)};  // boxes at INT32_MAX wrap into empty ones
  }
};

}  // namespace

TEST(RectBands, AnswersAsTheConditionOnEveryEntry) {
  struct Case {
    const char* what;
    int32_t origin;
    int cells, span, tallSpan, count;
    bool leftsInOrder = false;  // the set in order of left edges but for a few swaps of neighbours
  };
  const Case cases[] = {
      {"small sets, short boxes", 0, 20, 4, 0, 12},
      {"lines of a page, some very tall", 0, 60, 3, 60, 200},
      {"many boxes over one another", 0, 12, 8, 0, 300},
      {"at the largest coordinates", INT32_MAX - 700, 40, 6, 30, 150},
      {"at the smallest coordinates", INT32_MIN, 40, 6, 30, 150},
      {"lines nearly in order of their left edges", 0, 60, 3, 60, 200, true},
  };
  const int64_t budgets[] = {RectBands::kScanBudget, 8, 0};
  Dice d{std::mt19937(23)};
  for (const Case& c : cases) {
    int found = 0, queries = 0;
    for (int set = 0; set < 40; ++set) {
      std::vector<Rect> rects(static_cast<size_t>(d.Pick(0, c.count)));
      for (Rect& r : rects) r = d.Box(c.origin, c.cells, c.span, c.tallSpan);
      if (c.leftsInOrder) {
        std::stable_sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) { return a.left < b.left; });
        for (size_t i = 1; i < rects.size(); ++i) {
          if (d.Chance(0.3)) std::swap(rects[i - 1], rects[i]);
        }
      }
      std::vector<bool> kept(rects.size());
      for (size_t i = 0; i < kept.size(); ++i) kept[i] = !d.Chance(0.2);
      for (int run = 0; run < 7; ++run) {
        // Each budget at the default band height, the ordinary one also
        // at bands of one and of four typical heights, and built as for
        // lefts in order (bands sorted by insertion, or past its budget
        // as otherwise) at two and four heights.
        const int64_t budget = budgets[run < 3 ? run : 0];
        const int32_t bandHeights = run < 3 || run == 5 ? 2 : run == 3 ? 1 : 4;
        const bool leftsInOrder = run >= 5;
        RectBands bands;
        bands.Build(rects, budget, bandHeights, leftsInOrder);
        for (int q = 0; q < 30; ++q) {
          const Rect u = d.Box(c.origin, c.cells, 2 * c.span);
          const Rect hole = d.Box(c.origin, c.cells, c.span);
          const Rect hole2 = d.Box(c.origin, c.cells, c.span);
          Rect inner;  // a hole u holds, for the one-hole AnyAround
          IntersectRect(inner, hole, u);
          // Every answer from one pass over the entries.
          bool any = false, around = false, outside = false, outside2 = false;
          int64_t top = INT64_MAX, right = INT64_MIN;
          for (size_t i = 0; i < rects.size(); ++i) {
            if (!kept[i] || !Overlaps(rects[i], u)) continue;
            any = true;
            top = std::min<int64_t>(top, rects[i].top);
            right = std::max<int64_t>(right, rects[i].right);
            around = around || !Overlaps(rects[i], inner);
            outside = outside || !Overlaps(rects[i], hole);
            outside2 = outside2 || (!Overlaps(rects[i], hole) && !Overlaps(rects[i], hole2));
          }
          const std::string where = std::string(c.what) + ", budget " + std::to_string(budget) + ", bands of " +
                                    std::to_string(bandHeights) + " heights" + (leftsInOrder ? " by insertion" : "") +
                                    ", set " +
                                    std::to_string(set) + ", query " + std::to_string(q);
          // Only entries overlapping the query are offered.
          auto keepIn = [&](const Rect& query, auto also) {
            return [&, query, also](int32_t i) {
              EXPECT_TRUE(Overlaps(rects[static_cast<size_t>(i)], query)) << where;
              return kept[static_cast<size_t>(i)] && also(rects[static_cast<size_t>(i)]);
            };
          };
          auto all = [](const Rect&) { return true; };
          ASSERT_EQ(bands.Any(u, keepIn(u, all)), any) << where;
          auto notInner = [&](const Rect& r) { return !Overlaps(r, inner); };
          auto notHole = [&](const Rect& r) { return !Overlaps(r, hole); };
          auto notEither = [&](const Rect& r) { return !Overlaps(r, hole) && !Overlaps(r, hole2); };
          ASSERT_EQ(bands.AnyAround(u, inner, [&](int32_t i) {
            return kept[static_cast<size_t>(i)] && notInner(rects[static_cast<size_t>(i)]);
          }), around) << where;
          ASSERT_EQ(bands.AnyOutside(u, hole, [&](int32_t i) {
            return kept[static_cast<size_t>(i)] && notHole(rects[static_cast<size_t>(i)]);
          }), outside) << where;
          auto either = [&](int32_t i) { return kept[static_cast<size_t>(i)] && notEither(rects[static_cast<size_t>(i)]); };
          ASSERT_EQ(bands.AnyAround(u, hole, hole2, either), outside2) << where;
          ASSERT_EQ(bands.AnyOutsideEither(u, hole, hole2, either), outside2) << where;
          // A second hole holding a piece around the first, as the block
          // search's look-ahead union holds the strip below the block.
          const Rect below{u.left, hole.bottom, u.right, u.bottom};
          auto notBelow = [&](int32_t i) {
            return kept[static_cast<size_t>(i)] && !Overlaps(rects[static_cast<size_t>(i)], hole) &&
                   !Overlaps(rects[static_cast<size_t>(i)], below);
          };
          bool outsideBelow = false;
          for (size_t i = 0; i < rects.size(); ++i) {
            outsideBelow = outsideBelow || (kept[i] && Overlaps(rects[i], u) && !Overlaps(rects[i], hole) &&
                                            !Overlaps(rects[i], below));
          }
          ASSERT_EQ(bands.AnyOutsideEither(u, hole, below, notBelow), outsideBelow) << where;
          // With a work count the answer holds while the count is within
          // the budget (past it the caller asks otherwise).
          int64_t work = 0;
          const bool counted = bands.AnyAround(u, hole, hole2, either, &work);
          if (work <= budget) {
            ASSERT_EQ(counted, outside2) << where;
          }
          int32_t e = -1;
          ASSERT_EQ(bands.TopmostTop(u, keepIn(u, all), e), top) << where;
          ASSERT_EQ(e >= 0, any) << where;
          if (e >= 0) {
            ASSERT_TRUE(kept[static_cast<size_t>(e)] && rects[static_cast<size_t>(e)].top == top) << where;
          }
          ASSERT_EQ(bands.RightmostRight(u, keepIn(u, all), e), right) << where;
          ASSERT_EQ(e >= 0, any) << where;
          if (e >= 0) {
            ASSERT_TRUE(kept[static_cast<size_t>(e)] && rects[static_cast<size_t>(e)].right == right) << where;
          }
          found += any;
          ++queries;
        }
      }
    }
    // Both answers are common, so neither side goes untried.
    EXPECT_GT(found, queries / 20) << c.what;
    EXPECT_LT(found, queries - queries / 20) << c.what;
  }
}

// The tree asked past the scan budget takes its room at the first such
// query: when that fails the query reads every band it reaches instead,
// with the same answer, and a later query builds the tree.
TEST(RectBands, TreeWithoutRoomAnswersFromTheBands) {
  Dice d{std::mt19937(5)};
  for (int set = 0; set < 30; ++set) {
    std::vector<Rect> rects(static_cast<size_t>(d.Pick(1, 120)));
    for (Rect& r : rects) r = d.Box(0, 30, 5, 40);
    for (int failAt = 1; failAt <= 5; ++failAt) {
      RectBands bands;
      bands.Build(rects, 0);  // the tree from the first query on
      for (int q = 0; q < 12; ++q) {
        const Rect u = d.Box(0, 30, 10);
        int64_t top = INT64_MAX, right = INT64_MIN;
        for (const Rect& r : rects) {
          if (!Overlaps(r, u)) continue;
          top = std::min<int64_t>(top, r.top);
          right = std::max<int64_t>(right, r.right);
        }
        auto any = [](int32_t) { return true; };
        const std::string where = "set " + std::to_string(set) + ", failing new " + std::to_string(failAt) +
                                  ", query " + std::to_string(q);
        // The first two queries each with one failing allocation: the
        // answer is the edge's, and so is the entry named.
        auto check = [&](auto ask, int64_t want, int64_t none, int32_t Rect::*edge) {
          int32_t e = -1;
          gThrowAtNew = q < 2 ? failAt : 0;
          const int64_t got = ask(e);
          gThrowAtNew = 0;
          ASSERT_EQ(got, want) << where;
          ASSERT_EQ(e >= 0, want != none) << where;
          if (e >= 0) {
            ASSERT_EQ(rects[static_cast<size_t>(e)].*edge, want) << where;
          }
        };
        check([&](int32_t& e) { return bands.TopmostTop(u, any, e); }, top, INT64_MAX, &Rect::top);
        if (HasFatalFailure()) return;
        check([&](int32_t& e) { return bands.RightmostRight(u, any, e); }, right, INT64_MIN, &Rect::right);
        if (HasFatalFailure()) return;
      }
    }
  }
  // Build itself leaves the tree's room to the first query that needs it.
  std::vector<Rect> rects(200);
  for (Rect& r : rects) r = d.Box(0, 60, 3);
  RectBands bands;
  bands.Build(rects);
  const int before = gNews;
  int32_t e = -1;
  bands.TopmostTop(Rect{0, 0, 10, 10}, [](int32_t) { return true; }, e);
  EXPECT_EQ(gNews, before);  // within the budget: no allocation
  RectBands tight;
  tight.Build(rects, 0);
  const int beforeTight = gNews;
  tight.TopmostTop(Rect{0, 0, 600, 600}, [](int32_t) { return true; }, e);
  EXPECT_GT(gNews, beforeTight);  // the tree made at the first query past the budget
}
