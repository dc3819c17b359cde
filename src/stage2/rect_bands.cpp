#include "stage2/rect_bands.h"

#include <climits>

namespace ps {

void RectBands::Build(const std::vector<Rect>& rects, int64_t scanBudget) {
  rects_ = rects;
  budget_ = scanBudget;
  start_.assign(1, 0);
  entries_.clear();
  boxes_.clear();
  width_.clear();
  tall_.Build({});
  all_.Reserve(rects_.size());
  allBuilt_ = false;
  int64_t top = INT64_MAX, bottom = INT64_MIN;
  std::vector<int64_t> heights;
  for (const Rect& r : rects_) {
    if (IsRectEmpty(r)) continue;
    top = std::min<int64_t>(top, r.top);
    bottom = std::max<int64_t>(bottom, r.bottom);
    heights.push_back(int64_t{r.bottom} - r.top);
  }
  if (heights.empty()) return;
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  // Bands about as tall as a typical rectangle, and not many more bands
  // than rectangles.
  const int64_t extent = bottom - top;
  const int64_t maxBands = 2 * static_cast<int64_t>(heights.size()) + 16;
  height_ = std::max<int64_t>({1, heights[heights.size() / 2], extent / maxBands + 1});
  top_ = top;
  const int64_t bands = extent / height_ + 1;
  auto span = [&](const Rect& r, int64_t& b0, int64_t& b1) {
    b0 = (int64_t{r.top} - top_) / height_;
    b1 = (int64_t{r.bottom} - 1 - top_) / height_;
  };
  start_.assign(static_cast<size_t>(bands) + 1, 0);
  std::vector<Rect> tall;  // entry i: rects_[i] when it is tall, else empty
  for (size_t i = 0; i < rects_.size(); ++i) {
    if (IsRectEmpty(rects_[i])) continue;
    int64_t b0, b1;
    span(rects_[i], b0, b1);
    if (b1 - b0 + 1 > kMaxSpan) {
      tall.resize(rects_.size(), Rect{0, 0, 0, 0});
      tall[i] = rects_[i];
      continue;
    }
    for (int64_t b = b0; b <= b1; ++b) ++start_[static_cast<size_t>(b) + 1];
  }
  tall_.Build(tall);
  for (int64_t b = 0; b < bands; ++b) start_[b + 1] += start_[b];
  entries_.assign(static_cast<size_t>(start_[bands]), 0);
  std::vector<int32_t> fill(start_.begin(), start_.end() - 1);
  for (size_t i = 0; i < rects_.size(); ++i) {
    if (IsRectEmpty(rects_[i])) continue;
    int64_t b0, b1;
    span(rects_[i], b0, b1);
    if (b1 - b0 + 1 > kMaxSpan) continue;
    for (int64_t b = b0; b <= b1; ++b) entries_[fill[b]++] = static_cast<int32_t>(i);
  }
  width_.assign(static_cast<size_t>(bands), 0);
  boxes_.resize(entries_.size());
  for (int64_t b = 0; b < bands; ++b) {
    auto first = entries_.begin() + start_[b], last = entries_.begin() + start_[b + 1];
    std::sort(first, last, [&](int32_t x, int32_t y) { return rects_[x].left < rects_[y].left; });
    int64_t w = 0;
    for (int32_t k = start_[b]; k < start_[b + 1]; ++k) {
      const Rect& r = boxes_[static_cast<size_t>(k)] = rects_[static_cast<size_t>(entries_[static_cast<size_t>(k)])];
      w = std::max<int64_t>(w, int64_t{r.right} - r.left);
    }
    width_[b] = w;
  }
}

}  // namespace ps
