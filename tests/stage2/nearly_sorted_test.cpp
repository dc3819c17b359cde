// The insertion sort of packed keys against std::sort, on the inputs it is
// made for (values out of order over short distances) and on those it must
// still get right past its budget (runs, reversed, random, wide keys).
#include "stage2/nearly_sorted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using namespace ps;

namespace {

// key << 16 | position for each key in turn.
template <typename T>
std::vector<T> Packed(const std::vector<int64_t>& keys, int64_t bias) {
  std::vector<T> v(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) v[i] = static_cast<T>(static_cast<uint64_t>(keys[i] + bias) << 16 | i);
  return v;
}

}  // namespace

TEST(NearlySorted, SortsAsStdSort) {
  std::mt19937 rng(5);
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  enum Shape { kRuns, kJittered, kRandom, kReversed, kTiesOnly };
  for (int round = 0; round < 400; ++round) {
    const Shape shape = static_cast<Shape>(round % 5);
    const size_t n = static_cast<size_t>(pick(0, round < 20 ? 3 : 600));
    const int64_t spread = pick(0, 1) != 0 ? 40 : (int64_t{1} << 31) - 1;  // ties often, or keys over 32 bits
    std::vector<int64_t> keys(n);
    const int runs = static_cast<int>(pick(1, 12));
    for (size_t i = 0; i < n; ++i) {
      switch (shape) {
        case kRuns: keys[i] = static_cast<int64_t>(i % ((n + runs - 1) / runs + 1)) * (spread / 40 + 1); break;
        case kJittered: keys[i] = static_cast<int64_t>(i) / 3 + pick(-2, 2); break;
        case kRandom: keys[i] = pick(-spread, spread); break;
        case kReversed: keys[i] = -static_cast<int64_t>(i); break;
        case kTiesOnly: keys[i] = 7; break;
      }
    }
    const auto wide = Packed<uint64_t>(keys, int64_t{1} << 32);
    auto expected = wide;
    std::sort(expected.begin(), expected.end());
    auto nearly = wide;
    SortNearlySorted(nearly);
    EXPECT_EQ(nearly, expected) << "nearly sorted, round " << round;
    if (shape == kJittered && n < 0x10000) {  // 16-bit keys, as the centres
      const auto narrow = Packed<uint32_t>(keys, 100);
      auto want = narrow;
      std::sort(want.begin(), want.end());
      auto got = narrow;
      SortNearlySorted(got);
      EXPECT_EQ(got, want) << "32-bit values, round " << round;
    }
  }
}
