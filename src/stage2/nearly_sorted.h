// The sort of the line index's centres, which come nearly in order. The
// values sorted are packed keys, each with its input position in its low
// bits, so no two are equal and their ascending order is unique: any
// correct sort gives the same result, std::sort's included. In key order
// the centres are out of order only over short distances (lines side by
// side differ by a pixel or two), and on a page of a few hundred lines an
// insertion sort of them costs a fraction of a comparison sort; past a
// budget of moves (many lines side by side) std::sort takes over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ps {

// Sorts v ascending by insertion while that moves values fewer than about
// twice their count in all; past that, by std::sort.
template <typename T>
void SortNearlySorted(std::vector<T>& v) {
  const size_t n = v.size();
  size_t budget = 2 * n + 16;
  for (size_t i = 1; i < n; ++i) {
    const T x = v[i];
    size_t k = i;
    for (; k > 0 && x < v[k - 1]; --k) v[k] = v[k - 1];
    v[k] = x;
    const size_t moved = i - k;
    if (moved > budget) {
      std::sort(v.begin(), v.end());
      return;
    }
    budget -= moved;
  }
}

}  // namespace ps
