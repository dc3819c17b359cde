// Repairs of Tesseract's output, each a named rule applied in order:
//   1 orientation from the geometry, 2 gutter cuts and re-joined lines,
//   3 uniform boxes, 4 vertical boxes, 5 noise, 6 regions, 7 spaces.
#include "repair.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <map>
#include <numeric>

#include "model/records.h"

namespace pagestruct::import {
namespace {

int32_t W(const Box& b) { return b.right - b.left; }
int32_t H(const Box& b) { return b.bottom - b.top; }

Box Union(const Box& a, const Box& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  const size_t m = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + m, v.end());
  double hi = v[m];
  if (v.size() % 2 == 1) return hi;
  const double lo = *std::max_element(v.begin(), v.begin() + m);
  return (lo + hi) / 2;
}

bool IsAscii(char32_t c) { return c < 0x80; }
bool IsHangul(char32_t c) {
  return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F);
}
bool IsKanaOrHan(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x31F0 && c <= 0x31FF);
}

// A line being repaired.
struct WLine {
  std::vector<Glyph> glyphs;
  std::vector<Box> words;
  bool vertical = false;
  bool rotated = false;
  bool stacked = false;
  bool madeBoxes = false;  // vertical boxes cut from the line box
  Box fileBox;             // the recogniser's line box
  int32_t block = -1, par = 0, ordinal = 0;
  uint16_t lineClass = 0;
  std::string lang;
  bool dropped = false;

  Box Bounds() const {
    Box b;
    for (const Glyph& g : glyphs)
      if (!g.space) b = Union(b, g.box);
    return b;
  }
  // The character size across the line: the median height (horizontal)
  // or width (vertical) of its non-ASCII glyphs, or of all of them.
  double Size() const {
    std::vector<double> wide, all;
    for (const Glyph& g : glyphs) {
      if (g.space || g.box.Empty()) continue;
      const double s = vertical ? W(g.box) : H(g.box);
      all.push_back(s);
      if (!IsAscii(g.code)) wide.push_back(s);
    }
    return Median(wide.empty() ? all : wide);
  }
  int32_t Start(const Box& b) const { return vertical ? b.top : b.left; }
  int32_t End(const Box& b) const { return vertical ? b.bottom : b.right; }
  // The band across the line: the median top and bottom (left and right)
  // of its glyphs, non-ASCII ones where there are any. A misread glyph
  // whose box reaches into the row above or below widens the union of
  // the boxes, not this.
  void Band(int32_t& lo, int32_t& hi) const {
    std::vector<double> lo0, hi0, loA, hiA;
    for (const Glyph& g : glyphs) {
      if (g.space || g.box.Empty()) continue;
      loA.push_back(vertical ? g.box.left : g.box.top);
      hiA.push_back(vertical ? g.box.right : g.box.bottom);
      if (IsAscii(g.code)) continue;
      lo0.push_back(loA.back());
      hi0.push_back(hiA.back());
    }
    if (lo0.empty()) {
      lo0.swap(loA);
      hi0.swap(hiA);
    }
    if (lo0.empty()) {
      lo = hi = 0;
      return;
    }
    lo = static_cast<int32_t>(std::lround(Median(lo0)));
    hi = std::max(lo + 1, static_cast<int32_t>(std::lround(Median(hi0))));
  }
};

// Provisional boxes where the file has none: equal parts of the line box
// top to bottom for a line read rotated (rule 4, which the geometry of
// rule 1 needs already), otherwise each word's box cut along its longer
// side, a half-width share for ASCII characters.
void CutUnknownBoxes(WLine& line, ImportStats& stats) {
  bool anyUnknown = false, allUnknown = true;
  for (const Glyph& g : line.glyphs) {
    anyUnknown |= !g.boxKnown;
    allUnknown &= !g.boxKnown;
  }
  if (!anyUnknown) return;
  const size_t n = line.glyphs.size();
  if ((line.rotated || line.stacked) && allUnknown && !line.fileBox.Empty()) {
    const Box& lb = line.fileBox;
    for (size_t k = 0; k < n; ++k) {
      Glyph& g = line.glyphs[k];
      g.box = {lb.left, lb.top + static_cast<int32_t>(std::lround(H(lb) * double(k) / n)), lb.right,
               lb.top + static_cast<int32_t>(std::lround(H(lb) * double(k + 1) / n))};
    }
    line.madeBoxes = true;
    return;
  }
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j < n && line.glyphs[j].word == line.glyphs[i].word) ++j;
    bool unknown = false;
    for (size_t k = i; k < j; ++k) unknown |= !line.glyphs[k].boxKnown;
    const int32_t w = line.glyphs[i].word;
    if (unknown && w >= 0) {
      const Box wb = line.glyphs[i].box;  // the readers leave the word box there
      const bool alongY = H(wb) > W(wb) && j - i > 1;
      double total = 0;
      for (size_t k = i; k < j; ++k) total += IsAscii(line.glyphs[k].code) ? 0.55 : 1.0;
      double at = 0;
      for (size_t k = i; k < j; ++k) {
        Glyph& g = line.glyphs[k];
        const double share = IsAscii(g.code) ? 0.55 : 1.0;
        const double a = at / total, b = (at + share) / total;
        at += share;
        if (alongY)
          g.box = {wb.left, wb.top + static_cast<int32_t>(std::lround(H(wb) * a)), wb.right,
                   wb.top + static_cast<int32_t>(std::lround(H(wb) * b))};
        else
          g.box = {wb.left + static_cast<int32_t>(std::lround(W(wb) * a)), wb.top,
                   wb.left + static_cast<int32_t>(std::lround(W(wb) * b)), wb.bottom};
        if (!g.boxKnown && !line.rotated) ++stats.wordBoxChars;
      }
    }
    i = j;
  }
}

// ---------------------------------------------------------------- rules 1 and 5, by confidence
// Tesseract's word confidence tells its misreadings: a line read rotated
// whose median word confidence is low is one (its character confidences
// stay high), and so is any line whose median is very low.
void RuleConfidence(const RawPage& page, std::vector<WLine>& lines, const RepairRules& rules, ImportStats& stats) {
  for (size_t i = 0; i < lines.size() && i < page.lines.size(); ++i) {
    const Line& l = page.lines[i];
    std::vector<double> c;
    for (double x : l.wordConfs)
      if (x >= 0) c.push_back(x);
    if (c.empty()) continue;
    const double m = Median(c);
    if (l.rotated && m < rules.rotatedConfidence) {
      lines[i].dropped = true;
      ++stats.rotatedDropped;
      stats.rotatedDroppedChars += static_cast<int32_t>(l.glyphs.size());
    } else if (m < rules.noiseConfidence) {
      lines[i].dropped = true;
      ++stats.noiseDropped;
      stats.noiseDroppedChars += static_cast<int32_t>(l.glyphs.size());
    }
  }
}

// ---------------------------------------------------------------- rule 1
// Orientation from the geometry: each glyph votes by the direction of its
// nearest neighbouring glyph.
void RuleOrientation(std::vector<WLine>& lines, const RepairRules& rules, ImportStats& stats) {
  struct G {
    Box b;
    int32_t line;
    double cx;
  };
  std::vector<G> gs;
  // A line read rotated has no glyph boxes of its own (the equal parts
  // would vote for themselves): its word boxes stand for its glyphs.
  for (size_t i = 0; i < lines.size(); ++i) {
    bool words = lines[i].madeBoxes && !lines[i].words.empty();
    for (const Box& w : lines[i].words) words = words && !w.Empty();
    if (words) {
      for (const Box& w : lines[i].words) gs.push_back({w, static_cast<int32_t>(i), (w.left + w.right) / 2.0});
      continue;
    }
    for (const Glyph& g : lines[i].glyphs)
      if (!g.box.Empty()) gs.push_back({g.box, static_cast<int32_t>(i), (g.box.left + g.box.right) / 2.0});
  }
  std::sort(gs.begin(), gs.end(), [](const G& a, const G& b) { return a.cx < b.cx; });
  double maxSize = 0;
  for (const G& g : gs) maxSize = std::max<double>(maxSize, std::max(W(g.b), H(g.b)));

  // A neighbour lies within `window` of a glyph's centre on both axes (a
  // horizontal one overlaps it vertically, a vertical one is at most `reach`
  // above or below), so a grid of cells that size holds every candidate.
  // Glyphs with one box give one answer, so a cell keeps each box once with
  // the glyphs that have it: a page of glyphs stacked on one box (a runaway
  // content string) costs no more than a page of distinct ones.
  const double maxWindow = rules.neighbourReach * maxSize + maxSize;
  const double cell = maxWindow + 2;
  auto cellOf = [&](double v) { return static_cast<int64_t>(std::floor(v / cell)); };
  struct SameBox {
    Box b;
    std::vector<size_t> glyphs;  // indices into gs, ascending
  };
  std::vector<SameBox> boxes;
  std::map<std::pair<int64_t, int64_t>, std::vector<size_t>> grid;  // cell -> indices into boxes
  for (size_t i = 0; i < gs.size(); ++i) {
    const Box& b = gs[i].b;
    std::vector<size_t>& in = grid[{cellOf(gs[i].cx), cellOf((b.top + b.bottom) / 2.0)}];
    size_t k = 0;
    while (k < in.size() && !(boxes[in[k]].b == b)) ++k;
    if (k == in.size()) {
      in.push_back(boxes.size());
      boxes.push_back({b, {}});
    }
    boxes[in[k]].glyphs.push_back(i);
  }

  std::vector<int> hVotes(lines.size(), 0), vVotes(lines.size(), 0);
  std::vector<std::pair<int64_t, size_t>> order;  // (position in the scan, glyph)
  for (size_t i = 0; i < gs.size(); ++i) {
    const Box& a = gs[i].b;
    const double sa = std::max(W(a), H(a));
    const double reach = rules.neighbourReach * sa;
    double best = std::numeric_limits<double>::max();
    int bestDir = -1;  // 0 horizontal, 1 vertical
    const double window = reach + maxSize;
    auto consider = [&](size_t j) {
      const Box& b = gs[j].b;
      const double ox = std::min(a.right, b.right) - std::max(a.left, b.left);
      const double oy = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
      if (ox > 0 && oy > 0) {
        const double smaller = std::min<double>(double(W(a)) * H(a), double(W(b)) * H(b));
        if (ox * oy > rules.neighbourHeavyOverlap * smaller) return;
      }
      const double dx = std::abs((a.left + a.right) - (b.left + b.right)) / 2.0;
      const double dy = std::abs((a.top + a.bottom) - (b.top + b.bottom)) / 2.0;
      int dir;
      double gap;
      if (dx >= dy) {
        if (oy < rules.neighbourCrossOverlap * std::min(H(a), H(b))) return;
        gap = std::max(0.0, -ox);
        dir = 0;
      } else {
        if (ox < rules.neighbourCrossOverlap * std::min(W(a), W(b))) return;
        gap = std::max(0.0, -oy);
        dir = 1;
      }
      if (gap > reach) return;
      const double d = gap + 1e-3 * (dx + dy);
      if (d < best) {
        best = d;
        bestDir = dir;
      }
    };
    // The scan's order decides ties: the glyphs after this one in centre
    // order first, nearest first, then those before it, nearest first. Of
    // glyphs sharing a box only the first in that order can count.
    order.clear();
    const int64_t gx = cellOf(gs[i].cx), gy = cellOf((a.top + a.bottom) / 2.0);
    for (int64_t x = gx - 1; x <= gx + 1; ++x)
      for (int64_t y = gy - 1; y <= gy + 1; ++y) {
        const auto it = grid.find({x, y});
        if (it == grid.end()) continue;
        for (size_t k : it->second) {
          const std::vector<size_t>& same = boxes[k].glyphs;
          if (std::abs(gs[same.front()].cx - gs[i].cx) > window) continue;
          const auto after = std::upper_bound(same.begin(), same.end(), i);
          if (after != same.end()) {
            order.push_back({static_cast<int64_t>(*after), *after});
          } else {
            auto before = std::lower_bound(same.begin(), same.end(), i);
            if (before == same.begin()) continue;
            --before;
            order.push_back({static_cast<int64_t>(gs.size()) + static_cast<int64_t>(i - *before), *before});
          }
        }
      }
    std::sort(order.begin(), order.end());
    for (const auto& o : order) consider(o.second);
    if (bestDir == 0) ++hVotes[gs[i].line];
    if (bestDir == 1) ++vVotes[gs[i].line];
  }

  std::vector<int8_t> orient(lines.size(), -1);  // 0 horizontal, 1 vertical
  for (size_t i = 0; i < lines.size(); ++i) {
    if (static_cast<int>(lines[i].glyphs.size()) <= rules.shortLine) continue;
    if (hVotes[i] != vVotes[i]) orient[i] = vVotes[i] > hVotes[i] ? 1 : 0;
    else orient[i] = lines[i].vertical ? 1 : 0;
  }
  // Short lines take the orientation of the nearest longer line.
  std::vector<Box> bounds(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) bounds[i] = lines[i].Bounds();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (orient[i] >= 0) continue;
    double best = std::numeric_limits<double>::max();
    int8_t o = -1;
    for (size_t j = 0; j < lines.size(); ++j) {
      if (static_cast<int>(lines[j].glyphs.size()) <= rules.shortLine || bounds[j].Empty()) continue;
      const double gx = std::max({0, bounds[j].left - bounds[i].right, bounds[i].left - bounds[j].right});
      const double gy = std::max({0, bounds[j].top - bounds[i].bottom, bounds[i].top - bounds[j].bottom});
      const double d = std::hypot(gx, gy);
      if (d < best) {
        best = d;
        o = orient[j];
      }
    }
    if (o < 0) o = hVotes[i] != vVotes[i] ? (vVotes[i] > hVotes[i] ? 1 : 0) : (lines[i].vertical ? 1 : 0);
    orient[i] = o;
  }
  // Whatever the votes, a line runs the way its glyphs advance: one of 3
  // or more whose centres spread further across the orientation than
  // along it takes the other (small misread marks near a text line vote
  // for it, and a horizontal row taken for vertical text gives the page a
  // slope of many degrees).
  for (size_t i = 0; i < lines.size(); ++i) {
    double x0 = std::numeric_limits<double>::max(), x1 = -x0, y0 = x0, y1 = -x0;
    int n = 0;
    for (const Glyph& g : lines[i].glyphs) {
      if (g.space || g.box.Empty()) continue;
      const double cx = (g.box.left + g.box.right) / 2.0, cy = (g.box.top + g.box.bottom) / 2.0;
      x0 = std::min(x0, cx);
      x1 = std::max(x1, cx);
      y0 = std::min(y0, cy);
      y1 = std::max(y1, cy);
      ++n;
    }
    if (n < 3 || lines[i].madeBoxes) continue;
    if (orient[i] == 1 && x1 - x0 > y1 - y0) orient[i] = 0;
    else if (orient[i] == 0 && y1 - y0 > x1 - x0) orient[i] = 1;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    WLine& l = lines[i];
    if (l.dropped) continue;
    const bool v = orient[i] == 1;
    // Read rotated but laid out horizontally: the codes are a misreading.
    if (l.rotated && !v) {
      l.dropped = true;
      ++stats.rotatedDropped;
      stats.rotatedDroppedChars += static_cast<int32_t>(l.glyphs.size());
      continue;
    }
    if (v != l.vertical) ++stats.orientationFlips;
    l.vertical = v;
  }
}

// ---------------------------------------------------------------- rule 2
// Gutter cuts, then pieces of one orientation re-joined into lines.
void SortAlong(WLine& l) {
  std::stable_sort(l.glyphs.begin(), l.glyphs.end(), [&](const Glyph& a, const Glyph& b) {
    return l.vertical ? a.box.top + a.box.bottom < b.box.top + b.box.bottom
                      : a.box.left + a.box.right < b.box.left + b.box.right;
  });
}

// The glyph boxes of one orientation, to tell a gutter from a hole: a
// gutter runs through the lines above and below as well, while a hole (ink
// the recogniser lost) has text across it on at least one side.
class InkIndex {
 public:
  // `skip`, when given, marks the glyphs of each line that are left out.
  InkIndex(const std::vector<WLine>& lines, bool vertical, const std::vector<std::vector<bool>>* skip = nullptr)
      : vertical_(vertical) {
    for (size_t i = 0; i < lines.size(); ++i) {
      const WLine& l = lines[i];
      if (l.dropped || l.vertical != vertical) continue;
      for (size_t k = 0; k < l.glyphs.size(); ++k)
        if (!l.glyphs[k].box.Empty() && !(skip && (*skip)[i][k])) boxes_.push_back(l.glyphs[k].box);
    }
    std::sort(boxes_.begin(), boxes_.end(), [&](const Box& a, const Box& b) { return Along0(a) < Along0(b); });
    for (const Box& b : boxes_) maxAlong_ = std::max(maxAlong_, Along1(b) - Along0(b));
  }
  // Whether the gap [g0, g1] along the line, in the band [b0, b1] across
  // it, is a gutter: the text within reach above and the text below both
  // leave a white stretch of at least `stretch` sizes inside the gap.
  bool IsGutter(double g0, double g1, double b0, double b1, double size, double reach, double stretch) const {
    std::vector<std::pair<double, double>> ink[2];
    auto it = std::lower_bound(boxes_.begin(), boxes_.end(), g0 - maxAlong_,
                               [&](const Box& b, double v) { return Along0(b) < v; });
    for (; it != boxes_.end() && Along0(*it) < g1; ++it) {
      if (Along1(*it) <= g0) continue;
      const double c = (Across0(*it) + Across1(*it)) / 2.0;
      const int side = c < b0 && c >= b0 - reach * size ? 0 : c > b1 && c <= b1 + reach * size ? 1 : -1;
      if (side >= 0) ink[side].push_back({std::max<double>(g0, Along0(*it)), std::min<double>(g1, Along1(*it))});
    }
    for (auto& v : ink) {
      std::sort(v.begin(), v.end());
      double at = g0, widest = 0;
      for (const auto& [lo, hi] : v) {
        widest = std::max(widest, lo - at);
        at = std::max(at, hi);
      }
      widest = std::max(widest, g1 - at);
      if (widest < stretch * size) return false;
    }
    return true;
  }

 private:
  int32_t Along0(const Box& b) const { return vertical_ ? b.top : b.left; }
  int32_t Along1(const Box& b) const { return vertical_ ? b.bottom : b.right; }
  int32_t Across0(const Box& b) const { return vertical_ ? b.left : b.top; }
  int32_t Across1(const Box& b) const { return vertical_ ? b.right : b.bottom; }
  bool vertical_;
  std::vector<Box> boxes_;
  int32_t maxAlong_ = 0;
};

void BandOf(const WLine& l, const Box& b, double& lo, double& hi) {
  lo = l.vertical ? b.left : b.top;
  hi = l.vertical ? b.right : b.bottom;
}

// A mark standing alone in a gap of its line: narrower along the line
// than rules.strayWidth sizes, with white of rules.strayWhite sizes or
// more on both sides. Tesseract reads such marks in gutters (a tall thin
// box between two columns), where one splits the gutter into two gaps
// too narrow to cut and stands as ink in the gutter of the rows beside.
std::vector<bool> StrayMarks(const WLine& l, double size, const RepairRules& rules) {
  std::vector<bool> stray(l.glyphs.size(), false);
  if (l.madeBoxes || !(size > 0)) return stray;
  for (size_t k = 1; k + 1 < l.glyphs.size(); ++k) {
    const Box& a = l.glyphs[k - 1].box;
    const Box& g = l.glyphs[k].box;
    const Box& b = l.glyphs[k + 1].box;
    if (a.Empty() || g.Empty() || b.Empty()) continue;
    stray[k] = l.End(g) - l.Start(g) < rules.strayWidth * size &&
               l.Start(g) - l.End(a) >= rules.strayWhite * size && l.Start(b) - l.End(g) >= rules.strayWhite * size;
  }
  return stray;
}

std::vector<WLine> RuleGutterCuts(std::vector<WLine>& lines, const RepairRules& rules, ImportStats& stats) {
  std::vector<std::vector<bool>> stray(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].dropped) continue;
    SortAlong(lines[i]);
    stray[i] = StrayMarks(lines[i], lines[i].Size(), rules);
  }
  const InkIndex ink[2] = {InkIndex(lines, false, &stray), InkIndex(lines, true, &stray)};
  std::vector<WLine> pieces;
  for (size_t i = 0; i < lines.size(); ++i) {
    WLine& l = lines[i];
    if (l.dropped) continue;
    const double size = l.Size();
    double b0, b1;
    BandOf(l, l.Bounds(), b0, b1);
    WLine piece = l;
    piece.glyphs.clear();
    std::vector<Glyph> marks;  // stray marks since the last glyph, decided at the next one
    int32_t end = std::numeric_limits<int32_t>::min();
    for (size_t k = 0; k < l.glyphs.size(); ++k) {
      const Glyph& g = l.glyphs[k];
      if (stray[i][k]) {
        marks.push_back(g);
        continue;
      }
      const int32_t start = l.Start(g.box);
      if (!piece.glyphs.empty() && size > 0 && start - end > rules.gutterGap * size &&
          ink[l.vertical].IsGutter(end, start, b0, b1, size, rules.gutterReach, rules.gutterStretch)) {
        pieces.push_back(piece);
        piece.glyphs.clear();
        ++stats.gutterCuts;
        // Marks in a gutter are misreadings.
        stats.strayMarks += static_cast<int32_t>(marks.size());
        marks.clear();
        end = std::numeric_limits<int32_t>::min();
      }
      piece.glyphs.insert(piece.glyphs.end(), marks.begin(), marks.end());
      marks.clear();
      piece.glyphs.push_back(g);
      end = std::max(end, l.End(g.box));
    }
    piece.glyphs.insert(piece.glyphs.end(), marks.begin(), marks.end());
    if (!piece.glyphs.empty()) pieces.push_back(std::move(piece));
  }
  return pieces;
}

// Whether no glyph of b covers more than half of a glyph of a along the line.
bool Interleaves(const WLine& a, const WLine& b, bool vertical) {
  for (const Glyph& x : b.glyphs) {
    if (x.box.Empty()) continue;
    const int32_t x0 = vertical ? x.box.top : x.box.left, x1 = vertical ? x.box.bottom : x.box.right;
    for (const Glyph& y : a.glyphs) {
      if (y.box.Empty()) continue;
      const int32_t y0 = vertical ? y.box.top : y.box.left, y1 = vertical ? y.box.bottom : y.box.right;
      const int32_t o = std::min(x1, y1) - std::max(x0, y0);
      if (o > 0 && 2 * o > std::min(x1 - x0, y1 - y0)) return false;
    }
  }
  return true;
}

// The glyph of a that covers more than half of x along the line, or -1.
int CoveringGlyph(const WLine& a, const Glyph& x, bool vertical) {
  if (x.box.Empty() || x.space) return -1;
  const int32_t x0 = vertical ? x.box.top : x.box.left, x1 = vertical ? x.box.bottom : x.box.right;
  for (size_t k = 0; k < a.glyphs.size(); ++k) {
    const Glyph& y = a.glyphs[k];
    if (y.box.Empty() || y.space) continue;
    const int32_t y0 = vertical ? y.box.top : y.box.left, y1 = vertical ? y.box.bottom : y.box.right;
    const int32_t o = std::min(x1, y1) - std::max(x0, y0);
    if (o > 0 && 2 * o > std::min(x1 - x0, y1 - y0)) return static_cast<int>(k);
  }
  return -1;
}

// Whether b reads some of a's ink again: a glyph of b that a glyph of a
// covers by more than half has the same code. Tesseract reads the ink
// where two of its blocks overlap once in each.
bool Duplicates(const WLine& a, const WLine& b, bool vertical) {
  for (const Glyph& x : b.glyphs) {
    const int k = CoveringGlyph(a, x, vertical);
    if (k >= 0 && a.glyphs[static_cast<size_t>(k)].code == x.code) return true;
  }
  return false;
}

// Of two readings of one glyph the line keeps the more confident: b's
// glyphs that a glyph of a covers by more than half leave b. Returns how
// many left.
int32_t DropDuplicates(WLine& a, WLine& b, bool vertical) {
  int32_t dropped = 0;
  std::vector<Glyph> kept;
  for (Glyph& x : b.glyphs) {
    const int k = CoveringGlyph(a, x, vertical);
    if (k < 0) {
      kept.push_back(x);
      continue;
    }
    Glyph& y = a.glyphs[static_cast<size_t>(k)];
    if (x.conf > y.conf) y = x;
    ++dropped;
  }
  b.glyphs.swap(kept);
  return dropped;
}

std::vector<WLine> RuleRejoin(std::vector<WLine>& pieces, const RepairRules& rules, ImportStats& stats) {
  const InkIndex ink[2] = {InkIndex(pieces, false), InkIndex(pieces, true)};
  std::vector<WLine> out;
  for (int v = 0; v < 2; ++v) {
    std::vector<WLine*> ps;
    for (WLine& p : pieces)
      if (p.vertical == (v == 1)) ps.push_back(&p);
    struct Open {
      WLine line;
      int32_t end;
      int32_t bandLo, bandHi;  // of the last piece
      double size;
      std::vector<int32_t> blockChars;  // characters per block, to choose the line's block
    };
    std::vector<double> sizes(ps.size());
    std::vector<Box> bounds(ps.size());
    for (size_t i = 0; i < ps.size(); ++i) {
      sizes[i] = ps[i]->Size();
      bounds[i] = ps[i]->Bounds();
    }
    std::vector<size_t> order(ps.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return ps[a]->Start(bounds[a]) < ps[b]->Start(bounds[b]);
    });
    std::vector<Open> open;
    for (size_t oi : order) {
      WLine& p = *ps[oi];
      const Box& pb = bounds[oi];
      const double ps_ = sizes[oi];
      int32_t lo, hi;
      p.Band(lo, hi);
      const int32_t start = p.Start(pb);
      int best = -1;
      double bestD = std::numeric_limits<double>::max();
      for (size_t k = 0; k < open.size(); ++k) {
        Open& o = open[k];
        const double overlap = std::min(hi, o.bandHi) - std::max(lo, o.bandLo);
        if (overlap < rules.joinBandOverlap * std::min(hi - lo, o.bandHi - o.bandLo)) continue;
        const double size = std::max(ps_, o.size);
        const double gap = start - o.end;
        // A piece that starts inside the line joins it only where its glyphs
        // fall between the line's (Tesseract reads some rows as two
        // interleaved lines) or read some of its ink again (where two of
        // Tesseract's blocks overlap; see DropDuplicates).
        if (gap < -0.5 * size && !Interleaves(o.line, p, v == 1) && !Duplicates(o.line, p, v == 1)) continue;
        // Over a hole (text across it above and below) a piece joins from
        // further away than over a gutter.
        if (gap > rules.joinGap * size &&
            (gap > rules.holeJoinGap * size ||
             ink[v].IsGutter(o.end, start, std::min(lo, o.bandLo), std::max(hi, o.bandHi), size,
                             rules.gutterReach, rules.gutterStretch)))
          continue;
        if (p.glyphs.size() >= 3 && o.line.glyphs.size() >= 3) {
          const double a = std::max(ps_, o.size), b = std::min(ps_, o.size);
          if (b <= 0 || a >= rules.joinSizeRatio * b) continue;
        }
        const double d = std::abs((lo + hi) - (o.bandLo + o.bandHi)) / 2.0;
        if (d < bestD) {
          bestD = d;
          best = static_cast<int>(k);
        }
      }
      if (best < 0) {
        Open o;
        o.line = p;
        o.end = p.End(pb);
        o.bandLo = lo;
        o.bandHi = hi;
        o.size = ps_;
        open.push_back(std::move(o));
        continue;
      }
      Open& o = open[best];
      const bool inside = p.Start(pb) < o.end;
      if (inside) stats.duplicateGlyphs += DropDuplicates(o.line, p, v == 1);
      o.line.glyphs.insert(o.line.glyphs.end(), p.glyphs.begin(), p.glyphs.end());
      if (inside) SortAlong(o.line);
      o.line.rotated = o.line.rotated || p.rotated;
      o.line.madeBoxes = o.line.madeBoxes || p.madeBoxes;
      o.end = std::max(o.end, p.End(pb));
      o.bandLo = lo;
      o.bandHi = hi;
      o.size = o.line.Size();
      ++stats.joins;
    }
    for (Open& o : open) {
      // The line belongs to the block most of its characters came from.
      out.push_back(std::move(o.line));
    }
  }
  return out;
}

// ---------------------------------------------------------------- rule 3
// Uniform boxes: every character of a horizontal line gets the line's
// band as its top and bottom, following the line's slope.
Box Transposed(const Box& b) { return {b.top, b.left, b.bottom, b.right}; }

// A vertical line whose boxes the file gave (word boxes cut, as ALTO's)
// gets its band across the same way, the line taken on its side: one
// misread box sticking out made the line as wide as two.
void UniformBoxes(WLine& l, const RepairRules& rules);

void RuleUniformBoxes(std::vector<WLine>& lines, const RepairRules& rules) {
  for (WLine& l : lines) {
    if (l.glyphs.empty() || (l.vertical && l.madeBoxes)) continue;
    if (!l.vertical) {
      UniformBoxes(l, rules);
      continue;
    }
    for (Glyph& g : l.glyphs) {
      g.box = Transposed(g.box);
      g.lineTop = l.fileBox.Empty() ? 0 : l.fileBox.left;
      g.lineBottom = l.fileBox.Empty() ? 0 : l.fileBox.right;
    }
    UniformBoxes(l, rules);
    for (Glyph& g : l.glyphs) {
      g.box = Transposed(g.box);
      g.lineTop = g.lineBottom = 0;
    }
  }
}

void UniformBoxes(WLine& l, const RepairRules& rules) {
  {
    std::vector<const Glyph*> base;
    for (const Glyph& g : l.glyphs)
      if (!g.box.Empty() && !IsAscii(g.code)) base.push_back(&g);
    if (base.empty())
      for (const Glyph& g : l.glyphs)
        if (!g.box.Empty()) base.push_back(&g);
    if (base.empty()) return;
    const double size = l.Size();
    auto fit = [&](const std::vector<const Glyph*>& gs, double& a, double& b) {
      double sx = 0, sy = 0, sxx = 0, sxy = 0;
      const double n = static_cast<double>(gs.size());
      for (const Glyph* g : gs) {
        const double x = (g->box.left + g->box.right) / 2.0, y = (g->box.top + g->box.bottom) / 2.0;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
      }
      const double den = n * sxx - sx * sx;
      b = (gs.size() >= 3 && den > 0) ? (n * sxy - sx * sy) / den : 0.0;
      a = (sy - b * sx) / n;
    };
    double a, b;
    fit(base, a, b);
    std::vector<const Glyph*> near;
    for (const Glyph* g : base) {
      const double x = (g->box.left + g->box.right) / 2.0, y = (g->box.top + g->box.bottom) / 2.0;
      if (std::abs(y - (a + b * x)) <= rules.bandRefit * size) near.push_back(g);
    }
    if (near.size() >= 3 && near.size() < base.size()) fit(near, a, b);
    if (std::abs(std::atan(b)) * 180.0 / M_PI > rules.maxBandDegrees) {
      b = 0;
      std::vector<double> ys;
      for (const Glyph* g : base) ys.push_back((g->box.top + g->box.bottom) / 2.0);
      a = Median(ys);
    }
    // Glyph boxes reach past the recogniser's own line box where it
    // merged a glyph with its neighbour above or below; clipped to it.
    std::vector<double> tops, bottoms;
    for (const Glyph* g : base) {
      const double c = a + b * (g->box.left + g->box.right) / 2.0;
      int32_t t = g->box.top, bt = g->box.bottom;
      if (g->lineBottom > g->lineTop) {
        t = std::clamp(t, g->lineTop, g->lineBottom);
        bt = std::clamp(bt, g->lineTop, g->lineBottom);
      }
      tops.push_back(t - c);
      bottoms.push_back(bt - c);
    }
    const double top = Median(tops), bottom = Median(bottoms);
    for (Glyph& g : l.glyphs) {
      if (g.box.Empty()) continue;
      const double c = a + b * (g.box.left + g.box.right) / 2.0;
      // One height for the whole line, whatever the rounding of the slope.
      g.box.top = static_cast<int32_t>(std::lround(c + top));
      g.box.bottom = g.box.top + std::max<int32_t>(1, static_cast<int32_t>(std::lround(bottom - top)));
    }
    // Overlapping neighbours are cut at the middle.
    for (size_t k = 1; k < l.glyphs.size(); ++k) {
      Box& p = l.glyphs[k - 1].box;
      Box& q = l.glyphs[k].box;
      if (p.Empty() || q.Empty() || p.right <= q.left) continue;
      if (q.left <= p.left) continue;
      if (q.right <= p.right) {
        // A box that holds the next one spans more than its glyph.
        p.right = q.left;
        continue;
      }
      const int32_t mid = (p.right + q.left) / 2;
      p.right = std::max(p.left + 1, mid);
      q.left = std::min(q.right - 1, std::max(p.right, mid));
    }
  }
}

// ---------------------------------------------------------------- rule 4
// Vertical boxes: the k-th of n equal parts of the line box (made before
// rule 1); on a skewed page they follow the slope of the long lines.
void RuleVerticalBoxes(std::vector<WLine>& lines, const RepairRules& rules) {
  // An equal part much taller than the line is wide holds more than its
  // glyph (the recogniser read fewer characters than the line has); the
  // analysis would take its height for the character size, and lines
  // would differ in size by how many characters were lost. Such a part
  // keeps rules.maxVerticalPart widths about its middle.
  for (WLine& l : lines) {
    if (!l.vertical) continue;
    for (Glyph& g : l.glyphs) {
      const int32_t w = static_cast<int32_t>(std::lround(rules.maxVerticalPart * W(g.box))), h = H(g.box);
      if (g.box.Empty() || h <= w || (g.boxKnown && !l.madeBoxes)) continue;
      g.box.top += (h - w) / 2;
      g.box.bottom = g.box.top + w;
    }
  }
  std::vector<double> slopes;
  for (const WLine& l : lines) {
    if (!l.vertical || static_cast<int>(l.glyphs.size()) < rules.longVerticalLine) continue;
    // Slope from the boxes the recogniser did give: words, or glyphs.
    std::vector<Box> bs;
    for (const Box& w : l.words)
      if (!w.Empty()) bs.push_back(w);
    if (l.madeBoxes == false) {
      bs.clear();
      for (const Glyph& g : l.glyphs)
        if (!g.box.Empty()) bs.push_back(g.box);
    }
    if (bs.size() < 4) continue;
    double sx = 0, sy = 0, syy = 0, sxy = 0;
    const double n = static_cast<double>(bs.size());
    for (const Box& b : bs) {
      const double x = (b.left + b.right) / 2.0, y = (b.top + b.bottom) / 2.0;
      sx += x;
      sy += y;
      syy += y * y;
      sxy += x * y;
    }
    const double den = n * syy - sy * sy;
    if (den > 0) slopes.push_back((n * sxy - sx * sy) / den);
  }
  double s = slopes.empty() ? 0.0 : Median(slopes);
  if (std::abs(s) < rules.minVerticalSlope || std::abs(s) > rules.maxVerticalSlope) s = 0;
  for (WLine& l : lines) {
    if (!l.vertical || !l.madeBoxes) continue;
    const Box lb = l.fileBox;
    const double cx = (lb.left + lb.right) / 2.0, cy = (lb.top + lb.bottom) / 2.0;
    // Across, the line is as wide as its words (the median, less the
    // slope's drift over each) about their median centre: one misread word
    // box sticking out widens the line box, and with it every part, so
    // that the line passed for larger type.
    std::vector<double> widths, centres;
    for (const Box& w : l.words) {
      if (w.Empty()) continue;
      const double wy = (w.top + w.bottom) / 2.0;
      widths.push_back(W(w) - std::abs(s) * H(w));
      centres.push_back((w.left + w.right) / 2.0 - s * (wy - cy));
    }
    double w = std::max(1.0, W(lb) - std::abs(s) * H(lb));
    double x0 = cx;
    if (!widths.empty()) {
      w = std::max(1.0, std::min(w, Median(widths)));
      x0 = Median(centres);
    }
    for (Glyph& g : l.glyphs) {
      if (g.box.Empty()) continue;
      const double yc = (g.box.top + g.box.bottom) / 2.0;
      const double xc = x0 + s * (yc - cy);
      g.box.left = static_cast<int32_t>(std::lround(xc - w / 2));
      g.box.right = std::max(g.box.left + 1, static_cast<int32_t>(std::lround(xc + w / 2)));
    }
  }
}

// ---------------------------------------------------------------- rule 5
// Noise: short lines far from the page's body size.
void RuleNoise(std::vector<WLine>& lines, const RepairRules& rules, ImportStats& stats) {
  std::vector<double> sizes;
  for (const WLine& l : lines) {
    const double s = l.Size();
    if (s > 0)
      for (size_t k = 0; k < l.glyphs.size(); ++k) sizes.push_back(s);
  }
  const double body = Median(sizes);
  if (body <= 0) return;
  for (WLine& l : lines) {
    if (l.dropped || static_cast<int>(l.glyphs.size()) > rules.noiseChars) continue;
    const double s = l.Size();
    if (s < rules.noiseSmall * body || s > rules.noiseLarge * body) {
      l.dropped = true;
      ++stats.noiseDropped;
      stats.noiseDroppedChars += static_cast<int32_t>(l.glyphs.size());
    }
  }
}

// ---------------------------------------------------------------- rule 7
// Spaces from the gaps of horizontal lines, except in Japanese and Chinese.
bool SpacedScript(const WLine& l) {
  if (l.lang.rfind("jpn", 0) == 0 || l.lang.rfind("chi", 0) == 0 || l.lang.rfind("ja", 0) == 0 ||
      l.lang.rfind("zh", 0) == 0)
    return false;
  if (l.lang.rfind("kor", 0) == 0 || l.lang.rfind("ko", 0) == 0) return true;
  int hangul = 0, han = 0;
  for (const Glyph& g : l.glyphs) {
    hangul += IsHangul(g.code);
    han += IsKanaOrHan(g.code);
  }
  return hangul > 0 || han == 0;
}

void RuleSpaces(std::vector<WLine>& lines, const RepairRules& rules, ImportStats& stats) {
  for (WLine& l : lines) {
    if (l.dropped || l.vertical || !SpacedScript(l)) continue;
    const double size = l.Size();
    std::vector<Glyph> out;
    out.reserve(l.glyphs.size() * 5 / 4);
    for (size_t k = 0; k < l.glyphs.size(); ++k) {
      if (k > 0 && size > 0) {
        const double gap = l.glyphs[k].box.left - l.glyphs[k - 1].box.right;
        if (gap > rules.spaceGap * size) {
          Glyph sp;
          sp.code = U' ';
          sp.space = true;
          sp.index = -1;
          out.push_back(sp);
          ++stats.spaces;
        }
      }
      out.push_back(l.glyphs[k]);
    }
    l.glyphs = std::move(out);
  }
}

// ---------------------------------------------------------------- records
void AddChars(const Glyph& g, std::vector<IodRecord>& out, bool confidences) {
  IodRecord c = model::BlankRecord(kNodeChar);
  if (!g.space) {
    c.chr.rect = {g.box.left, g.box.top, g.box.right, g.box.bottom};
  }
  if (g.hostValues) {
    c.chr.charData1 = g.data1;
    c.chr.charData2 = g.data2;
  } else if (confidences) {
    // As the writers of the formats and `pagestruct ocr` read them.
    if (g.space) {
      c.chr.charData2 = -1;
    } else {
      const double conf = std::clamp(g.conf < 0 ? 0.0 : g.conf, 0.0, 100.0);
      c.chr.charData1 = static_cast<uint16_t>(std::lround(conf * 100.0));
      c.chr.charData2 = g.index;
    }
  }
  model::AppendChar(out, c, g.code);
}

IodRecord PageRecord(const RawPage& page) {
  IodRecord p = model::BlankRecord(kNodePage);
  p.page.pageWidth = static_cast<uint16_t>(page.width);
  p.page.pageHeight = static_cast<uint16_t>(page.height);
  p.page.pageData1 = page.pageData1;
  p.page.pageData2 = page.pageData2;
  p.page.pageData3 = page.pageData3;
  p.page.resolution = page.resolution;
  return p;
}

void SetPageValues(const RawPage& page, PageInput& out) {
  out.pageWidth = page.width;
  out.pageHeight = page.height;
  out.resolution = page.resolution;
}

}  // namespace

void RepairAndBuild(RawPage& page, const RepairRules& rules, PageInput& out, ImportStats& stats) {
  std::vector<WLine> lines;
  for (const Line& l : page.lines) {
    WLine w;
    w.glyphs = l.glyphs;
    w.words = l.words;
    w.rotated = l.rotated;
    w.stacked = l.stacked;
    w.vertical = l.rotated || l.stacked;
    w.fileBox = l.box;
    w.block = l.block;
    w.par = l.par;
    w.ordinal = l.ordinal;
    w.lineClass = l.lineClass;
    w.lang = l.lang;
    if (!l.rotated && !l.box.Empty())
      for (Glyph& g : w.glyphs) {
        g.lineTop = l.box.top;
        g.lineBottom = l.box.bottom;
      }
    CutUnknownBoxes(w, stats);
    lines.push_back(std::move(w));
  }
  RuleConfidence(page, lines, rules, stats);
  RuleOrientation(lines, rules, stats);
  std::vector<WLine> pieces = RuleGutterCuts(lines, rules, stats);
  lines = RuleRejoin(pieces, rules, stats);
  RuleUniformBoxes(lines, rules);
  RuleVerticalBoxes(lines, rules);
  RuleNoise(lines, rules, stats);
  RuleSpaces(lines, rules, stats);

  // Rule 6, regions: Tesseract's blocks, one region per block and
  // orientation, around the lines it keeps; pictures and separators as
  // picture regions.
  SetPageValues(page, out);
  out.records.clear();
  out.records.push_back(PageRecord(page));
  struct Region {
    Box box;
    bool vertical;
    std::vector<const WLine*> lines;
  };
  std::vector<std::vector<const WLine*>> members(2 * (page.blocks.size() + 1));
  for (const WLine& l : lines) {
    if (l.dropped || l.glyphs.empty()) continue;
    // A joined line belongs to the block of its first piece.
    const size_t b =
        l.block >= 0 && static_cast<size_t>(l.block) < page.blocks.size() ? l.block : page.blocks.size();
    members[2 * b + (l.vertical ? 1 : 0)].push_back(&l);
  }
  // A block's lines of one orientation split into the groups that touch:
  // lines side by side along the line direction within rules.regionGap
  // sizes of each other across it. Pieces cut at a gutter so land in
  // regions of their own, as a header and its page number must.
  std::vector<std::vector<Region>> byBlock(page.blocks.size() + 1);
  for (size_t m = 0; m < members.size(); ++m) {
    const std::vector<const WLine*>& ls = members[m];
    if (ls.empty()) continue;
    const bool vertical = m % 2 == 1;
    std::vector<Box> bs;
    std::vector<double> sizes;
    for (const WLine* l : ls) {
      bs.push_back(l->Bounds());
      sizes.push_back(l->Size());
    }
    std::vector<size_t> parent(ls.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](size_t x) {
      while (parent[x] != x) x = parent[x] = parent[parent[x]];
      return x;
    };
    for (size_t i = 0; i < ls.size(); ++i)
      for (size_t j = i + 1; j < ls.size(); ++j) {
        const Box &a = bs[i], &c = bs[j];
        const double along = vertical ? std::min(a.bottom, c.bottom) - std::max(a.top, c.top)
                                      : std::min(a.right, c.right) - std::max(a.left, c.left);
        const double across = vertical ? std::max(a.left, c.left) - std::min(a.right, c.right)
                                       : std::max(a.top, c.top) - std::min(a.bottom, c.bottom);
        if (along > 0 && across <= rules.regionGap * std::max(sizes[i], sizes[j])) parent[find(i)] = find(j);
      }
    std::vector<Region> groups;
    std::vector<int> groupOf(ls.size(), -1);
    for (size_t i = 0; i < ls.size(); ++i) {
      const size_t root = find(i);
      if (groupOf[root] < 0) {
        groupOf[root] = static_cast<int>(groups.size());
        groups.push_back({Box{}, vertical, {}});
      }
      Region& g = groups[groupOf[root]];
      g.box = Union(g.box, bs[i]);
      g.lines.push_back(ls[i]);
    }
    auto& regs = byBlock[m / 2];
    regs.insert(regs.end(), groups.begin(), groups.end());
  }
  for (size_t b = 0; b <= page.blocks.size(); ++b) {
    if (b < page.blocks.size() &&
        (page.blocks[b].kind == BlockKind::kPicture || page.blocks[b].kind == BlockKind::kSeparator)) {
      const Box& bb = page.blocks[b].box;
      if (bb.Empty()) continue;
      // Tesseract's separators are picture frames and rules alike, and as
      // picture regions they cost paragraphs, titles and order (see
      // docs/import.md); they are left out unless asked for.
      if (page.blocks[b].kind == BlockKind::kSeparator && !rules.separators) continue;
      IodRecord r = model::BlankRecord(kNodeRegion);
      r.region.rect = {bb.left, bb.top, bb.right, bb.bottom};
      r.region.regionKind = kRegionPicture;
      out.records.push_back(r);
      ++stats.outRegions;
      continue;
    }
    for (Region& reg : byBlock[b]) {
      IodRecord r = model::BlankRecord(kNodeRegion);
      r.region.rect = {reg.box.left, reg.box.top, reg.box.right, reg.box.bottom};
      r.region.regionKind = reg.vertical ? kRegionVerticalText : kRegionHorizontalText;
      out.records.push_back(r);
      ++stats.outRegions;
      std::vector<const WLine*> ls = reg.lines;
      std::stable_sort(ls.begin(), ls.end(), [&](const WLine* a, const WLine* c) {
        const Box ba = a->Bounds(), bc = c->Bounds();
        if (reg.vertical) return ba.left + ba.right > bc.left + bc.right;
        return ba.top + ba.bottom < bc.top + bc.bottom;
      });
      for (const WLine* l : ls) {
        IodRecord lr = model::BlankRecord(kNodeLine);
        lr.line.lineData1 = static_cast<uint16_t>(l->ordinal);
        lr.line.lineData2 = static_cast<uint16_t>(l->par);
        lr.line.lineData3 = static_cast<uint16_t>(l->block + 1);
        lr.line.lineData4 = l->lineClass;
        out.records.push_back(lr);
        ++stats.outLines;
        for (const Glyph& g : l->glyphs) {
          AddChars(g, out.records, page.confidences);
          if (!g.space) ++stats.outChars;
        }
      }
    }
  }
}

// ---------------------------------------------------------------- rule 9
// A lone glyph is no heading. The analysis makes every block of one line
// a title, and a title is read before the text around it; a line of one
// glyph of body size, all that Tesseract kept of a row, so stood first in
// the reading order. Thin across the line it is small type, which is no
// title, and it stays where it stands among the blocks of its column.
int32_t RuleLoneGlyphs(PageInput& page, const RepairRules& rules) {
  // The line's visible character records (two for a glyph outside the
  // BMP, with one box), and whether its region is vertical.
  struct LineRecs {
    std::vector<size_t> recs;
    bool vertical;
  };
  std::vector<LineRecs> lines;
  std::vector<double> sizes;
  bool text = false, vertical = false;
  for (size_t i = 0; i < page.records.size(); ++i) {
    const IodRecord& r = page.records[i];
    if (r.type == kNodeRegion) {
      text = r.region.regionKind == kRegionHorizontalText || r.region.regionKind == kRegionVerticalText;
      vertical = r.region.regionKind == kRegionVerticalText;
    } else if (r.type == kNodeCell) {
      text = false;
    } else if (r.type == kNodeLine) {
      if (text) lines.push_back({{}, vertical});
    } else if (r.type == kNodeChar && text && !lines.empty()) {
      const PsRect& b = r.chr.rect;
      if (b.right <= b.left || b.bottom <= b.top) continue;
      const uint16_t c = r.chr.code;
      if (c >= 0xDC00 && c <= 0xDFFF) continue;  // the second half of a glyph outside the BMP
      lines.back().recs.push_back(i);
      sizes.push_back(vertical ? b.right - b.left : b.bottom - b.top);
    }
  }
  const double body = Median(sizes);
  if (!(body > 0)) return 0;
  auto listed = [&](size_t at) {
    for (const PageInput::TrueBox& t : page.trueBoxes)
      if (t.record == at) return true;
    return false;
  };
  int32_t count = 0;
  for (const LineRecs& l : lines) {
    if (l.recs.size() != 1) continue;
    const size_t first = l.recs[0];
    const PsRect b = page.records[first].chr.rect;
    const int32_t lo = l.vertical ? b.left : b.top, hi = l.vertical ? b.right : b.bottom;
    if (hi - lo > rules.loneGlyphSize * body) continue;
    const int32_t thin = std::max<int32_t>(1, static_cast<int32_t>(rules.loneGlyphShrink * (hi - lo)));
    const int32_t at0 = lo + (hi - lo - thin) / 2;
    const uint16_t c = page.records[first].chr.code;
    const size_t n = c >= 0xD800 && c <= 0xDBFF && first + 1 < page.records.size() ? 2 : 1;
    for (size_t k = first; k < first + n; ++k) {
      PsRect& rect = page.records[k].chr.rect;
      if (!listed(k)) page.trueBoxes.push_back({k, Box{rect.left, rect.top, rect.right, rect.bottom}});
      (l.vertical ? rect.left : rect.top) = at0;
      (l.vertical ? rect.right : rect.bottom) = at0 + thin;
    }
    ++count;
  }
  return count;
}

void BuildAsIs(const RawPage& page, PageInput& out, ImportStats& stats) {
  SetPageValues(page, out);
  out.records.clear();
  out.records.push_back(PageRecord(page));
  for (size_t b = 0; b < page.blocks.size(); ++b) {
    const Block& blk = page.blocks[b];
    IodRecord r = model::BlankRecord(kNodeRegion);
    r.region.rect = {blk.box.left, blk.box.top, blk.box.right, blk.box.bottom};
    r.region.regionKind = blk.kind == BlockKind::kVerticalText ? kRegionVerticalText
                          : blk.kind == BlockKind::kTable      ? kRegionTable
                          : (blk.kind == BlockKind::kPicture || blk.kind == BlockKind::kSeparator)
                              ? kRegionPicture
                              : kRegionHorizontalText;
    out.records.push_back(r);
    ++stats.outRegions;
    for (const Line& l : page.lines) {
      if (l.block != static_cast<int32_t>(b)) continue;
      IodRecord lr = model::BlankRecord(kNodeLine);
      lr.line.lineData1 = l.data[0];
      lr.line.lineData2 = l.data[1];
      lr.line.lineData3 = l.data[2];
      lr.line.lineData4 = l.data[3];
      out.records.push_back(lr);
      ++stats.outLines;
      for (const Glyph& g : l.glyphs) {
        AddChars(g, out.records, page.confidences);
        if (!g.space) ++stats.outChars;
      }
    }
  }
}

}  // namespace pagestruct::import
