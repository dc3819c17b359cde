// Sorts for the orders the line index builds from lines that come nearly
// in order. The values sorted are packed keys, each with its input
// position in its low bits, so no two are equal and their ascending order
// is unique: any correct sort gives the same result, std::sort's included.
// On a page of a few hundred lines a comparison sort costs more than the
// order that is already there, so these use it:
//  - SortRuns: values in a few ascending runs (the lines of each region
//    come in order, region after region), merged pairwise;
//  - SortNearlySorted: values out of order only over short distances (the
//    centres in key order, where lines side by side differ by a pixel or
//    two), by insertion, up to a budget of moves, past which std::sort.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ps {

// Sorts v ascending by merging its ascending runs, two at a time, until one
// is left; scratch is working room, kept by the caller to spare an
// allocation.
template <typename T>
void SortRuns(std::vector<T>& v, std::vector<T>& scratch) {
  const size_t n = v.size();
  auto runEnd = [](const T* p, size_t from, size_t end) {
    size_t i = from + 1;
    while (i < end && p[i - 1] < p[i]) ++i;
    return i;
  };
  if (n < 2 || runEnd(v.data(), 0, n) == n) return;
  scratch.resize(n);
  T* from = v.data();
  T* to = scratch.data();
  for (;;) {
    size_t runs = 0;
    for (size_t i = 0; i < n;) {
      const size_t mid = runEnd(from, i, n);
      const size_t end = mid < n ? runEnd(from, mid, n) : n;
      std::merge(from + i, from + mid, from + mid, from + end, to + i);
      ++runs;
      i = end;
    }
    std::swap(from, to);
    if (runs == 1) break;
  }
  if (from != v.data()) std::copy(from, from + n, v.data());
}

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
