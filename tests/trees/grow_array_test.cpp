/*
 * Checks GrowArray's exact capacities, contents and failure results, then the rectangle and
 * nearness functions. Each array test works on one array of its own, so a later expectation
 * depends on the calls before it. Injected allocation failures last only for their scope.
 */
#include <gtest/gtest.h>

#include "support/alloc_fail.h"
#include "trees/grow_array.h"
#include "trees/rect.h"

using namespace ps;

TEST(GrowArray, GrowthSteps) {
  GrowArray<int32_t> a;
  EXPECT_EQ(a.Capacity(), 0);
  for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(a.Append(i), i);
  EXPECT_EQ(a.Capacity(), 1024);
  // The array is full at 1024, so this append has to grow it, and the capacity doubles.
  ASSERT_EQ(a.Append(1024), 1024);
  EXPECT_EQ(a.Capacity(), 2048);
  int32_t three[3] = {-1, -2, -3};
  ASSERT_EQ(a.InsertAt(1, three, 3), 1);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[1], -1);
  EXPECT_EQ(a[4], 1);
  a.RemoveAt(1);
  EXPECT_EQ(a[1], -2);
  // 1025 appended, 3 inserted, 1 removed.
  EXPECT_EQ(a.Count(), 1027);
}

TEST(GrowArray, SetSizeAndShrink) {
  GrowArray<int32_t> a;
  ASSERT_TRUE(a.SetSize(10, 16));
  EXPECT_EQ(a.Capacity(), 1024);  // first allocation at least the initial capacity
  ASSERT_TRUE(a.SetSize(1030));
  EXPECT_EQ(a.Capacity(), 1040);  // the kept step of 16
  a.ShrinkToFit();
  EXPECT_EQ(a.Capacity(), 1030);
  ASSERT_TRUE(a.SetSize(0));
  EXPECT_EQ(a.Capacity(), 0);
  EXPECT_EQ(a.Data(), nullptr);
}

TEST(GrowArray, FailedGrowthChangesNothing) {
  GrowArray<int32_t> a;
  // Filled exactly to capacity, so that the append below needs an allocation.
  for (int32_t i = 0; i < 1024; ++i) a.Append(i);
  {
    pstest::AllocFailScope fail(1);
    EXPECT_EQ(a.Append(7), -1);
  }
  {
    pstest::AllocFailScope fail(1);
    EXPECT_FALSE(a.SetSize(5000));
  }
  EXPECT_EQ(a.Count(), 1024);
  EXPECT_EQ(a.Capacity(), 1024);
  EXPECT_EQ(a[1023], 1023);
}

TEST(Rect, UnionAndIntersection) {
  Rect out;
  EXPECT_TRUE(UnionRect(out, Rect{0, 0, 10, 10}, Rect{5, -5, 20, 8}));
  EXPECT_EQ(out, (Rect{0, -5, 20, 10}));
  EXPECT_TRUE(UnionRect(out, Rect{3, 3, 3, 9}, Rect{5, 5, 6, 6}));  // empty operand adds nothing
  EXPECT_EQ(out, (Rect{5, 5, 6, 6}));
  // The second operand is inverted, right 1 before left 7, and counts as empty too.
  EXPECT_FALSE(UnionRect(out, Rect{3, 3, 3, 9}, Rect{7, 7, 1, 1}));
  EXPECT_EQ(out, (Rect{0, 0, 0, 0}));
  EXPECT_TRUE(IntersectRect(out, Rect{0, 0, 10, 10}, Rect{5, 5, 20, 20}));
  EXPECT_EQ(out, (Rect{5, 5, 10, 10}));
  EXPECT_FALSE(IntersectRect(out, Rect{0, 0, 10, 10}, Rect{10, 0, 20, 10}));  // touching only
  EXPECT_EQ(out, (Rect{0, 0, 0, 0}));
}

// The rows fit a strict test of a - b against b times r: for b = 100 and r = 0.1, 5 is near and 10
// is not. A zero or negative b leaves no room, so even 0 and 0 are not near.
TEST(Rect, IsNear) {
  struct Case {
    int32_t a, b;
    float r;
    bool near;
  } cases[] = {
      {105, 100, 0.1f, true},  {110, 100, 0.1f, false}, {0, 0, 0.5f, false},
      {5, 0, 0.5f, false},     {-95, -100, 0.1f, false}, // The difference wraps in 32 bits: MIN - MAX is 1.
      {INT32_MIN, INT32_MAX, 0.5f, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNear(c.a, c.b, c.r), c.near) << c.a << " " << c.b;
}
