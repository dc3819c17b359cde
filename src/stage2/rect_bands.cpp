#include "stage2/rect_bands.h"

#include <climits>
#include <utility>

namespace ps {

void RectBands::Build(std::vector<Rect> rects, int64_t scanBudget, int32_t bandHeights, bool leftsInOrder) {
  rects_ = std::move(rects);
  budget_ = scanBudget;
  start_.assign(1, 0);
  entries_.clear();
  boxes_.clear();
  width_.clear();
  allBuilt_ = false;
  int64_t top = INT64_MAX, bottom = INT64_MIN;
  std::vector<int64_t> heights;
  heights.reserve(rects_.size());
  for (const Rect& r : rects_) {
    if (IsRectEmpty(r)) continue;
    top = std::min<int64_t>(top, r.top);
    bottom = std::max<int64_t>(bottom, r.bottom);
    heights.push_back(int64_t{r.bottom} - r.top);
  }
  if (heights.empty()) {
    tall_.Build({});
    return;
  }
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  // Bands bandHeights (by default twice) as tall as a typical rectangle,
  // and not many more bands than rectangles. A query pays for each band
  // it reads more than for each entry: at the height of one line, the
  // union of two lines read three or four bands of a line or two each.
  // Taller still made pages of lines over one another slower (each band
  // then holds many of them).
  const int64_t extent = bottom - top;
  const int64_t maxBands = 2 * static_cast<int64_t>(heights.size()) + 16;
  height_ = std::max<int64_t>({1, int64_t{bandHeights} * heights[heights.size() / 2], extent / maxBands + 1});
  top_ = top;
  const int64_t bands = extent / height_ + 1;
  start_.assign(static_cast<size_t>(bands) + 1, 0);
  // One pass for each rectangle's bands and the band counts, one sort of
  // the banded rectangles by left edge (ties by entry number), then one
  // pass entering them in that order: every band comes out sorted, as a
  // stable sort of each band would leave it, without sorting band by band.
  // With leftsInOrder, first a pass entering them in entry order and a
  // stable insertion sort of each band by left edge, the same bands at a
  // fraction of the cost when a band holds a handful of rectangles out of
  // order by a few places; past a budget of moves, the sort as above.
  struct Span {
    int32_t b0, b1;
  };
  std::vector<Span> spans(rects_.size());
  std::vector<uint64_t> order;  // biased left edge << 32 | entry
  order.reserve(heights.size());
  std::vector<Rect> tall;  // entry i: rects_[i] when it is tall, else empty
  for (size_t i = 0; i < rects_.size(); ++i) {
    const Rect& r = rects_[i];
    if (IsRectEmpty(r)) continue;
    const int64_t b0 = (int64_t{r.top} - top_) / height_;
    const int64_t b1 = (int64_t{r.bottom} - 1 - top_) / height_;
    if (b1 - b0 + 1 > kMaxSpan) {
      tall.resize(rects_.size(), Rect{0, 0, 0, 0});
      tall[i] = r;
      continue;
    }
    spans[i] = Span{static_cast<int32_t>(b0), static_cast<int32_t>(b1)};
    for (int64_t b = b0; b <= b1; ++b) ++start_[static_cast<size_t>(b) + 1];
    order.push_back(uint64_t{static_cast<uint32_t>(r.left) ^ 0x80000000u} << 32 | i);
  }
  tall_.Build(tall);
  for (int64_t b = 0; b < bands; ++b) start_[b + 1] += start_[b];
  const size_t total = static_cast<size_t>(start_[bands]);
  entries_.resize(total);
  boxes_.resize(total);
  width_.assign(static_cast<size_t>(bands), 0);
  std::vector<int32_t> fill(start_.begin(), start_.end() - 1);
  auto enter = [&](uint32_t i) {
    const Rect& r = rects_[i];
    const int64_t w = int64_t{r.right} - r.left;
    for (int32_t b = spans[i].b0; b <= spans[i].b1; ++b) {
      const int32_t k = fill[b]++;
      entries_[k] = static_cast<int32_t>(i);
      boxes_[k] = r;
      width_[b] = std::max(width_[b], w);
    }
  };
  if (leftsInOrder) {
    for (const uint64_t key : order) enter(static_cast<uint32_t>(key));  // entry order
    int64_t budget = 2 * static_cast<int64_t>(total) + 16;
    for (int64_t b = 0; b < bands && budget >= 0; ++b) {
      for (int32_t k = start_[b] + 1; k < start_[b + 1]; ++k) {
        const Rect r = boxes_[k];
        const int32_t e = entries_[k];
        int32_t j = k;
        for (; j > start_[b] && boxes_[j - 1].left > r.left; --j) {  // equal lefts stay in entry order
          boxes_[j] = boxes_[j - 1];
          entries_[j] = entries_[j - 1];
        }
        boxes_[j] = r;
        entries_[j] = e;
        budget -= k - j;
      }
    }
    if (budget >= 0) return;
    std::copy(start_.begin(), start_.end() - 1, fill.begin());
  }
  std::sort(order.begin(), order.end());
  for (const uint64_t key : order) enter(static_cast<uint32_t>(key));
}

}  // namespace ps
