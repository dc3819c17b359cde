// Ink, lines and characters from the pixels alone.
//
// Lines are found in three steps. Components close enough to be parts of
// one glyph (the jamo of a Hangul syllable, the radicals of a kanji) are
// joined into glyphs. Glyphs are chained along the page's writing
// direction into pieces, each glyph joining the piece whose band across it
// overlaps its own; a gap wider than a word space ends a piece. Pieces are
// then joined into lines across the wider gaps, unless the gap is a
// gutter: a gap is a gutter when the lines above and below, of the same
// size, have a gap there too.
#include "ink.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pagestruct::ocr {
namespace {

struct UnionFind {
  std::vector<int32_t> parent;
  explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  int32_t Find(int32_t a) {
    while (parent[a] != a) {
      parent[a] = parent[parent[a]];
      a = parent[a];
    }
    return a;
  }
  // The root of the joined set is the smaller one, so the order of the
  // unions does not change the labels.
  int32_t Join(int32_t a, int32_t b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return a;
    if (b < a) std::swap(a, b);
    parent[b] = a;
    return a;
  }
};

int32_t W(const Box& b) { return b.right - b.left; }
int32_t H(const Box& b) { return b.bottom - b.top; }
int32_t MaxDim(const Box& b) { return std::max(W(b), H(b)); }
Box Union(const Box& a, const Box& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}
// The gap between two boxes along each axis, negative when they overlap.
int32_t GapX(const Box& a, const Box& b) { return std::max(a.left, b.left) - std::min(a.right, b.right); }
int32_t GapY(const Box& a, const Box& b) { return std::max(a.top, b.top) - std::min(a.bottom, b.bottom); }
// Lines run along x in the frame the line finder works in; vertical
// pages are transposed into it.
Box Transpose(const Box& b) { return {b.top, b.left, b.bottom, b.right}; }

double Percentile(std::vector<int32_t> v, double p) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

// Boxes in a coarse grid, for neighbour searches.
class Grid {
 public:
  Grid(const std::vector<Box>& boxes, int32_t cell) : boxes_(boxes), cell_(std::max(cell, 4)) {
    int32_t maxX = 1, maxY = 1;
    for (const Box& b : boxes) {
      maxX = std::max(maxX, b.right);
      maxY = std::max(maxY, b.bottom);
    }
    cols_ = maxX / cell_ + 1;
    rows_ = maxY / cell_ + 1;
    cells_.resize(static_cast<size_t>(cols_) * static_cast<size_t>(rows_));
    for (size_t i = 0; i < boxes.size(); ++i) {
      const Box& b = boxes[i];
      if (b.Empty()) continue;
      for (int32_t y = Row(b.top); y <= Row(b.bottom - 1); ++y)
        for (int32_t x = Col(b.left); x <= Col(b.right - 1); ++x)
          cells_[static_cast<size_t>(y) * cols_ + x].push_back(static_cast<int32_t>(i));
    }
    seen_.assign(boxes.size(), 0);
  }
  // Indices of the boxes that meet the area, each once.
  template <class F>
  void Visit(const Box& area, F&& f) {
    ++stamp_;
    for (int32_t y = Row(area.top); y <= Row(area.bottom - 1); ++y)
      for (int32_t x = Col(area.left); x <= Col(area.right - 1); ++x)
        for (int32_t i : cells_[static_cast<size_t>(y) * cols_ + x]) {
          if (seen_[i] == stamp_) continue;
          seen_[i] = stamp_;
          f(i);
        }
  }

 private:
  int32_t Col(int32_t x) const { return std::clamp(x / cell_, 0, cols_ - 1); }
  int32_t Row(int32_t y) const { return std::clamp(y / cell_, 0, rows_ - 1); }
  const std::vector<Box>& boxes_;
  int32_t cell_, cols_ = 1, rows_ = 1;
  std::vector<std::vector<int32_t>> cells_;
  std::vector<uint32_t> seen_;
  uint32_t stamp_ = 0;
};

// A run of glyphs along a line, in the line finder's frame.
struct Piece {
  Box box;
  std::vector<int32_t> glyphs;
  // The band across: the extent of the last few full-size glyphs, so it
  // follows a slightly skewed line.
  Box recent[3];
  int32_t recentCount = 0, recentNext = 0;
  int32_t bigCount = 0;
  int32_t bandTop = 0, bandBottom = 0;
  // The band at the piece's start: its first few full-size glyphs.
  int32_t headTop = 0, headBottom = 0;
  std::vector<int32_t> bigHeights;

  void Add(int32_t g, const Box& b, double size) {
    if (glyphs.empty()) {
      box = b;
      bandTop = b.top;
      bandBottom = b.bottom;
    } else {
      box = Union(box, b);
    }
    glyphs.push_back(g);
    if (H(b) >= 0.6 * size) {
      recent[recentNext] = b;
      recentNext = (recentNext + 1) % 3;
      recentCount = std::min(recentCount + 1, 3);
      bandTop = recent[0].top;
      bandBottom = recent[0].bottom;
      for (int32_t i = 1; i < recentCount; ++i) {
        bandTop = std::min(bandTop, recent[i].top);
        bandBottom = std::max(bandBottom, recent[i].bottom);
      }
      bigHeights.push_back(H(b));
      ++bigCount;
      if (bigCount <= 3) {
        headTop = bandTop;
        headBottom = bandBottom;
      }
    } else if (bigCount == 0) {
      bandTop = std::min(bandTop, b.top);
      bandBottom = std::max(bandBottom, b.bottom);
      headTop = bandTop;
      headBottom = bandBottom;
    }
  }
  int32_t HeadBand() const { return headBottom - headTop; }
  // The band's centre at x, between the head's and the tail's.
  double CentreAt(double x) const {
    const double h = 0.5 * (headTop + headBottom), t = 0.5 * (bandTop + bandBottom);
    if (box.right <= box.left) return t;
    const double f = std::clamp((x - box.left) / static_cast<double>(box.right - box.left), 0.0, 1.0);
    return h + (t - h) * f;
  }
  int32_t Band() const { return bandBottom - bandTop; }
  double Size() const {
    if (bigHeights.empty()) return H(box);
    std::vector<int32_t> h = bigHeights;
    return Percentile(h, 0.5);
  }
};

int32_t Overlap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) { return std::min(a1, b1) - std::max(a0, b0); }

// Stage one: glyphs (in the frame) chained into pieces.
std::vector<Piece> BuildPieces(const std::vector<Box>& boxes, const std::vector<int32_t>& glyphs, double size) {
  std::vector<int32_t> order = glyphs;
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    if (boxes[a].left != boxes[b].left) return boxes[a].left < boxes[b].left;
    return boxes[a].top < boxes[b].top;
  });
  std::vector<Piece> pieces;
  std::vector<int32_t> active;
  for (int32_t g : order) {
    const Box& b = boxes[g];
    int32_t best = -1;
    double bestScore = 0;
    size_t keep = 0;
    for (size_t k = 0; k < active.size(); ++k) {
      Piece& p = pieces[active[k]];
      const double lineSize = std::max<double>(p.Band(), 0.6 * size);
      if (b.left - p.box.right > 3.0 * size) continue;  // retired: nothing later can reach it
      active[keep++] = active[k];
      if (b.left - p.box.right > 0.8 * lineSize) continue;
      const int32_t ov = Overlap(b.top, b.bottom, p.bandTop, p.bandBottom);
      if (ov < 0.5 * std::min(H(b), p.Band())) continue;
      // Of several, the one whose band centre is nearest.
      const double score = std::abs((b.top + b.bottom) - (p.bandTop + p.bandBottom)) * 0.5;
      if (best < 0 || score < bestScore) {
        best = active[keep - 1];
        bestScore = score;
      }
    }
    active.resize(keep);
    if (best < 0) {
      pieces.emplace_back();
      best = static_cast<int32_t>(pieces.size()) - 1;
      active.push_back(best);
    }
    pieces[best].Add(g, b, size);
  }
  return pieces;
}

// Stage two: pieces joined into lines across word spaces, not across
// gutters. Returns chains of piece indices.
// reach: how far across, in line sizes, the lines that tell a gutter from
// a word space are looked for.
std::vector<std::vector<int32_t>> JoinPieces(const std::vector<Piece>& pieces, double reach) {
  const size_t n = pieces.size();
  std::vector<double> sizes(n);
  for (size_t i = 0; i < n; ++i) sizes[i] = pieces[i].Size();
  std::vector<int32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return pieces[a].box.left < pieces[b].box.left; });
  std::vector<int32_t> next(n, -1), prev(n, -1);

  auto gutter = [&](int32_t q, int32_t p, double lineSize) {
    const Piece& Q = pieces[q];
    const Piece& P = pieces[p];
    const double xm = 0.5 * (Q.box.right + P.box.left);
    const double centre = 0.25 * (Q.bandTop + Q.bandBottom + P.headTop + P.headBottom);
    // Of the pieces of about this size a few lines around: how many run
    // through the gap's middle, and how many end or start beside it.
    int ends = 0, crossing = 0;
    const double near0 = Q.box.right - lineSize, near1 = P.box.left + lineSize;
    for (size_t r = 0; r < n; ++r) {
      if (static_cast<int32_t>(r) == p || static_cast<int32_t>(r) == q) continue;
      const Piece& R = pieces[r];
      if (R.box.right < near0 || R.box.left > near1) continue;
      const double d = std::abs(R.CentreAt(xm) - centre);
      if (d < 0.5 * lineSize || d > reach * lineSize) continue;
      const double rs = sizes[r];
      if (rs > 1.5 * lineSize || rs * 1.5 < lineSize) continue;
      if (R.box.left <= xm && R.box.right >= xm) ++crossing;
      if (R.box.right >= near0 && R.box.right <= near1) ++ends;
      if (R.box.left >= near0 && R.box.left <= near1) ++ends;
    }
    if (crossing > 0) return 0;  // a word space: a line around runs through it
    if (ends >= 2) return 1;     // the lines around break there too
    return -1;                   // too little around to tell
  };

  for (int32_t p : order) {
    const Piece& P = pieces[p];
    int32_t best = -1;
    double bestScore = 0;
    for (int32_t q : order) {
      if (q == p || next[q] >= 0) continue;
      const Piece& Q = pieces[q];
      if (Q.box.left >= P.box.left) continue;
      const double lineSize = std::max(sizes[q], sizes[p]);
      const int32_t g = P.box.left - Q.box.right;
      if (g < -0.3 * lineSize || g > 3.0 * lineSize) continue;
      const int32_t ov = Overlap(Q.bandTop, Q.bandBottom, P.headTop, P.headBottom);
      if (ov < 0.5 * std::min(Q.Band(), P.HeadBand())) continue;
      const double ratio = std::max(sizes[q], sizes[p]) / std::max(1.0, std::min(sizes[q], sizes[p]));
      const bool settled = Q.glyphs.size() >= 3 && P.glyphs.size() >= 3;
      if (ratio >= (settled ? 1.5 : 2.0)) continue;
      if (g > 0.8 * lineSize) {
        // A gap of about one empty cell is a space even where the lines
        // around have one too (spaces line up in text set on a grid);
        // gutters and the gaps between tiers are wider.
        const int verdict = gutter(q, p, lineSize);
        if (verdict == 1 && g > 1.45 * lineSize) continue;
        if (verdict == -1 && g > 1.5 * lineSize) continue;
      }
      const double score = std::abs((Q.bandTop + Q.bandBottom) - (P.headTop + P.headBottom)) * 0.5;
      if (best < 0 || score < bestScore) {
        best = q;
        bestScore = score;
      }
    }
    if (best >= 0) {
      next[best] = p;
      prev[p] = best;
    }
  }
  std::vector<std::vector<int32_t>> chains;
  for (int32_t p : order) {
    if (prev[p] >= 0) continue;
    chains.emplace_back();
    for (int32_t q = p; q >= 0; q = next[q]) chains.back().push_back(q);
  }
  return chains;
}

struct FrameLine {
  std::vector<int32_t> glyphs;
  Box box;  // in the frame
  double size = 0;
};

// Lines of one direction from glyph boxes already in that direction's frame.
std::vector<FrameLine> LinesInFrame(const std::vector<Box>& boxes, const std::vector<int32_t>& glyphs, double size,
                                    bool vertical) {
  const std::vector<Piece> pieces = BuildPieces(boxes, glyphs, size);
  std::vector<FrameLine> out;
  // Vertical text set on a grid has its spaces (empty cells) lined up
  // more often, so more lines around are asked.
  for (const std::vector<int32_t>& chain : JoinPieces(pieces, vertical ? 10.0 : 6.0)) {
    FrameLine l;
    std::vector<int32_t> heights;
    l.box = pieces[chain[0]].box;
    for (int32_t p : chain) {
      l.box = Union(l.box, pieces[p].box);
      l.glyphs.insert(l.glyphs.end(), pieces[p].glyphs.begin(), pieces[p].glyphs.end());
      heights.insert(heights.end(), pieces[p].bigHeights.begin(), pieces[p].bigHeights.end());
    }
    l.size = heights.empty() ? H(l.box) : Percentile(heights, 0.5);
    out.push_back(std::move(l));
  }
  return out;
}

}  // namespace

InkPage FindInk(const uint8_t* grey, int32_t width, int32_t height, int32_t stride, int threshold) {
  InkPage page;
  page.width = width;
  page.height = height;
  std::vector<Run> runs;
  std::vector<int32_t> rowStart(static_cast<size_t>(height) + 1, 0);
  for (int32_t y = 0; y < height; ++y) {
    rowStart[y] = static_cast<int32_t>(runs.size());
    const uint8_t* p = grey + static_cast<ptrdiff_t>(y) * stride;
    for (int32_t x = 0; x < width;) {
      if (p[x] >= threshold) {
        ++x;
        continue;
      }
      const int32_t x0 = x;
      while (x < width && p[x] < threshold) ++x;
      runs.push_back({y, x0, x});
    }
  }
  rowStart[height] = static_cast<int32_t>(runs.size());

  UnionFind uf(runs.size());
  for (int32_t y = 1; y < height; ++y) {
    int32_t i = rowStart[y - 1];
    const int32_t a1 = rowStart[y];
    for (int32_t j = rowStart[y]; j < rowStart[y + 1]; ++j) {
      // 8-connected: runs of neighbouring rows touch when they overlap or
      // meet at a corner.
      while (i < a1 && runs[i].x1 < runs[j].x0) ++i;
      for (int32_t k = i; k < a1 && runs[k].x0 <= runs[j].x1; ++k) uf.Join(k, j);
    }
  }
  std::vector<int32_t> label(runs.size(), -1);
  std::vector<int32_t> count;
  for (size_t r = 0; r < runs.size(); ++r) {
    const int32_t root = uf.Find(static_cast<int32_t>(r));
    if (label[root] < 0) {
      label[root] = static_cast<int32_t>(count.size());
      count.push_back(0);
    }
    label[r] = label[root];
    ++count[label[r]];
  }
  page.components.resize(count.size());
  int32_t at = 0;
  for (size_t c = 0; c < count.size(); ++c) {
    page.components[c].firstRun = at;
    at += count[c];
  }
  page.runs.resize(runs.size());
  std::vector<int32_t> fill(count.size(), 0);
  for (size_t r = 0; r < runs.size(); ++r) {
    Component& c = page.components[label[r]];
    const Run& run = runs[r];
    page.runs[c.firstRun + fill[label[r]]++] = run;
    const Box b{run.x0, run.y, run.x1, run.y + 1};
    c.box = c.runCount == 0 ? b : Union(c.box, b);
    ++c.runCount;
    c.area += run.x1 - run.x0;
  }
  return page;
}

PageLayout FindLines(const InkPage& ink, LineWriting writing) {
  PageLayout layout;
  const auto& comps = ink.components;
  const int32_t pageMax = std::max(1, std::max(ink.width, ink.height));

  // A first size from the components, to tell text from rules and pictures.
  std::vector<int32_t> dims;
  for (const Component& c : comps)
    if (c.area >= 3 && MaxDim(c.box) >= 4 && MaxDim(c.box) <= pageMax / 4) dims.push_back(MaxDim(c.box));
  const double s0 = std::max(6.0, Percentile(dims, 0.85));

  std::vector<uint8_t> text(comps.size(), 0);
  for (size_t i = 0; i < comps.size(); ++i) {
    const Box& b = comps[i].box;
    if (comps[i].area < 3) continue;  // specks
    const bool longThin = (W(b) >= 8 * s0 && H(b) <= 0.25 * s0) || (H(b) >= 8 * s0 && W(b) <= 0.25 * s0);
    if (longThin) {
      layout.rules.push_back(b);
      continue;
    }
    if (MaxDim(b) > 4 * s0) {
      layout.pictures.push_back(b);
      continue;
    }
    text[i] = 1;
  }
  // What lies inside a picture belongs to it.
  for (size_t i = 0; i < comps.size(); ++i) {
    if (!text[i]) continue;
    for (const Box& p : layout.pictures)
      if (p.Contains(comps[i].box)) {
        text[i] = 0;
        break;
      }
  }

  // Glyphs: components joined while their union stays one glyph in size,
  // closest pairs first.
  std::vector<Box> boxes(comps.size());
  for (size_t i = 0; i < comps.size(); ++i) boxes[i] = text[i] ? comps[i].box : Box{};
  const int32_t reach = static_cast<int32_t>(std::ceil(0.25 * s0));
  struct Pair {
    int32_t gap, a, b;
  };
  std::vector<Pair> pairs;
  {
    Grid grid(boxes, static_cast<int32_t>(s0));
    for (size_t i = 0; i < comps.size(); ++i) {
      if (!text[i]) continue;
      const Box& a = boxes[i];
      grid.Visit({a.left - reach, a.top - reach, a.right + reach, a.bottom + reach}, [&](int32_t j) {
        if (j <= static_cast<int32_t>(i)) return;
        const int32_t gap = std::max(GapX(a, boxes[j]), GapY(a, boxes[j]));
        if (gap <= reach) pairs.push_back({gap, static_cast<int32_t>(i), j});
      });
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
    if (x.gap != y.gap) return x.gap < y.gap;
    if (x.a != y.a) return x.a < y.a;
    return x.b < y.b;
  });
  UnionFind uf(comps.size());
  std::vector<Box> cluster = boxes;
  for (const Pair& p : pairs) {
    const int32_t ra = uf.Find(p.a), rb = uf.Find(p.b);
    if (ra == rb) continue;
    const Box u = Union(cluster[ra], cluster[rb]);
    const double limit = 1.2 * std::max({s0, static_cast<double>(MaxDim(cluster[ra])),
                                         static_cast<double>(MaxDim(cluster[rb]))});
    if (MaxDim(u) > limit) continue;
    cluster[uf.Join(ra, rb)] = u;
  }
  std::vector<int32_t> glyphOf(comps.size(), -1);
  std::vector<Box> glyphs;
  std::vector<std::vector<int32_t>> glyphComps;
  for (size_t i = 0; i < comps.size(); ++i) {
    if (!text[i]) continue;
    const int32_t r = uf.Find(static_cast<int32_t>(i));
    if (glyphOf[r] < 0) {
      glyphOf[r] = static_cast<int32_t>(glyphs.size());
      glyphs.push_back(cluster[r]);
      glyphComps.emplace_back();
    }
    glyphComps[glyphOf[r]].push_back(static_cast<int32_t>(i));
  }
  if (glyphs.empty()) return layout;

  std::vector<int32_t> gdims;
  for (const Box& g : glyphs)
    if (MaxDim(g) >= 0.4 * s0) gdims.push_back(MaxDim(g));
  const double size = std::max(4.0, Percentile(gdims, 0.5));
  layout.size = size;

  // Each glyph of full size votes for the direction of its nearest
  // neighbour that overlaps it across by half.
  {
    Grid grid(glyphs, static_cast<int32_t>(size));
    const int32_t far = static_cast<int32_t>(2 * size);
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const Box& a = glyphs[i];
      if (MaxDim(a) < 0.5 * size) continue;
      int32_t gx = far + 1, gy = far + 1;
      grid.Visit({a.left - far, a.top - far, a.right + far, a.bottom + far}, [&](int32_t j) {
        if (j == static_cast<int32_t>(i)) return;
        const Box& b = glyphs[j];
        if (MaxDim(b) < 0.5 * size) return;
        if (Overlap(a.top, a.bottom, b.top, b.bottom) >= 0.5 * std::min(H(a), H(b))) gx = std::min(gx, GapX(a, b));
        if (Overlap(a.left, a.right, b.left, b.right) >= 0.5 * std::min(W(a), W(b))) gy = std::min(gy, GapY(a, b));
      });
      if (gx > far && gy > far) continue;
      if (gx < gy) ++layout.horizontalVotes;
      else if (gy < gx) ++layout.verticalVotes;
    }
  }
  layout.vertical = writing == LineWriting::kVertical ||
                    (writing == LineWriting::kAuto && layout.verticalVotes > layout.horizontalVotes);

  auto frame = [](const std::vector<Box>& in, bool vertical) {
    std::vector<Box> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) out[i] = vertical ? Transpose(in[i]) : in[i];
    return out;
  };
  std::vector<int32_t> all(glyphs.size());
  std::iota(all.begin(), all.end(), 0);
  const std::vector<Box> mainBoxes = frame(glyphs, layout.vertical);
  std::vector<FrameLine> mainLines = LinesInFrame(mainBoxes, all, size, layout.vertical);

  // Lines of about one glyph may be a line of the other direction cut
  // across; on an auto page they are tried that way.
  std::vector<FrameLine> otherLines;
  if (writing == LineWriting::kAuto) {
    std::vector<int32_t> singles;
    std::vector<size_t> singleLines;
    for (size_t i = 0; i < mainLines.size(); ++i) {
      const FrameLine& l = mainLines[i];
      if (W(l.box) <= 1.6 * std::max<double>(H(l.box), 0.8 * size)) {
        singles.insert(singles.end(), l.glyphs.begin(), l.glyphs.end());
        singleLines.push_back(i);
      }
    }
    if (singles.size() >= 3) {
      const std::vector<Box> otherBoxes = frame(glyphs, !layout.vertical);
      std::vector<FrameLine> tried = LinesInFrame(otherBoxes, singles, size, !layout.vertical);
      std::vector<uint8_t> taken(glyphs.size(), 0);
      for (FrameLine& l : tried) {
        if (l.glyphs.size() < 3) continue;
        for (int32_t g : l.glyphs) taken[g] = 1;
        otherLines.push_back(std::move(l));
      }
      std::vector<FrameLine> kept;
      for (FrameLine& l : mainLines) {
        std::vector<int32_t> rest;
        for (int32_t g : l.glyphs)
          if (!taken[g]) rest.push_back(g);
        if (rest.empty()) continue;
        if (rest.size() != l.glyphs.size()) {
          l.box = mainBoxes[rest[0]];
          for (int32_t g : rest) l.box = Union(l.box, mainBoxes[g]);
          l.glyphs = std::move(rest);
        }
        kept.push_back(std::move(l));
      }
      mainLines = std::move(kept);
    }
  }

  // A mark too small to be a line (a dot, a stroke cut from its glyph)
  // that lies against a line joins it.
  auto absorb = [&](std::vector<FrameLine>& lines, const std::vector<Box>& boxes) {
    const double pad = 0.25 * size;
    for (FrameLine& small : lines) {
      if (small.glyphs.empty() || small.glyphs.size() > 2 || MaxDim(small.box) >= 0.6 * size) continue;
      FrameLine* host = nullptr;
      for (FrameLine& l : lines) {
        if (&l == &small || l.glyphs.size() < 3) continue;
        const Box& b = l.box;
        if (small.box.left >= b.left - pad && small.box.right <= b.right + pad && small.box.top >= b.top - pad &&
            small.box.bottom <= b.bottom + pad) {
          host = &l;
          break;
        }
      }
      if (!host) continue;
      for (int32_t g : small.glyphs) host->glyphs.push_back(g);
      host->box = Union(host->box, small.box);
      small.glyphs.clear();
    }
    for (FrameLine& l : lines)
      if (!l.glyphs.empty())
        std::sort(l.glyphs.begin(), l.glyphs.end(),
                  [&](int32_t a, int32_t b) { return boxes[a].left < boxes[b].left; });
    std::erase_if(lines, [](const FrameLine& l) { return l.glyphs.empty(); });
  };
  absorb(mainLines, mainBoxes);
  if (!otherLines.empty()) absorb(otherLines, frame(glyphs, !layout.vertical));

  auto emit = [&](const std::vector<FrameLine>& lines, bool vertical) {
    for (const FrameLine& fl : lines) {
      TextLine t;
      t.vertical = vertical;
      t.size = fl.size;
      t.box = glyphs[fl.glyphs[0]];
      for (int32_t g : fl.glyphs) {
        t.box = Union(t.box, glyphs[g]);
        t.components.insert(t.components.end(), glyphComps[g].begin(), glyphComps[g].end());
      }
      std::sort(t.components.begin(), t.components.end());
      // A lone speck is no line.
      if (MaxDim(t.box) < 0.3 * size) continue;
      layout.lines.push_back(std::move(t));
    }
  };
  emit(mainLines, layout.vertical);
  emit(otherLines, !layout.vertical);
  return layout;
}

std::vector<Box> InkPieces(const InkPage& ink, const TextLine& line) {
  const bool v = line.vertical;
  const int32_t start = v ? line.box.top : line.box.left;
  const int32_t length = v ? H(line.box) : W(line.box);
  if (length <= 0) return {};
  std::vector<int32_t> profile(static_cast<size_t>(length) + 1, 0);
  for (int32_t c : line.components) {
    const Component& comp = ink.components[c];
    for (int32_t r = comp.firstRun; r < comp.firstRun + comp.runCount; ++r) {
      const Run& run = ink.runs[r];
      if (v) {
        profile[run.y - start] += run.x1 - run.x0;
      } else {
        profile[run.x0 - start] += 1;
        profile[run.x1 - start] -= 1;
      }
    }
  }
  if (!v)
    for (int32_t i = 1; i <= length; ++i) profile[i] += profile[i - 1];
  std::vector<Box> pieces;
  std::vector<int32_t> starts;
  for (int32_t i = 0; i < length;) {
    if (profile[i] == 0) {
      ++i;
      continue;
    }
    const int32_t s = i;
    while (i < length && profile[i] != 0) ++i;
    starts.push_back(s + start);
    // Across: filled in below from the runs.
    pieces.push_back(v ? Box{INT32_MAX, s + start, INT32_MIN, i + start}
                       : Box{s + start, INT32_MAX, i + start, INT32_MIN});
  }
  for (int32_t c : line.components) {
    const Component& comp = ink.components[c];
    for (int32_t r = comp.firstRun; r < comp.firstRun + comp.runCount; ++r) {
      const Run& run = ink.runs[r];
      if (v) {
        const auto it = std::upper_bound(starts.begin(), starts.end(), run.y);
        Box& b = pieces[static_cast<size_t>(it - starts.begin()) - 1];
        b.left = std::min(b.left, run.x0);
        b.right = std::max(b.right, run.x1);
      } else {
        auto it = std::upper_bound(starts.begin(), starts.end(), run.x0);
        for (size_t k = static_cast<size_t>(it - starts.begin()) - 1; k < pieces.size() && pieces[k].left < run.x1;
             ++k) {
          pieces[k].top = std::min(pieces[k].top, run.y);
          pieces[k].bottom = std::max(pieces[k].bottom, run.y + 1);
        }
      }
    }
  }
  return pieces;
}

Box InkBetween(const InkPage& ink, const TextLine& line, int32_t lo, int32_t hi) {
  Box b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t c : line.components) {
    const Component& comp = ink.components[c];
    for (int32_t r = comp.firstRun; r < comp.firstRun + comp.runCount; ++r) {
      const Run& run = ink.runs[r];
      int32_t x0 = run.x0, x1 = run.x1;
      if (line.vertical) {
        if (run.y < lo || run.y >= hi) continue;
      } else {
        x0 = std::max(x0, lo);
        x1 = std::min(x1, hi);
        if (x1 <= x0) continue;
      }
      b = {std::min(b.left, x0), std::min(b.top, run.y), std::max(b.right, x1), std::max(b.bottom, run.y + 1)};
    }
  }
  if (b.left == INT32_MAX) return Box{};
  return b;
}

void FitEmptyAcross(std::vector<Box>& boxes, const std::vector<bool>& inked, bool vertical) {
  auto along = [&](const Box& b) { return vertical ? 0.5 * (b.top + b.bottom) : 0.5 * (b.left + b.right); };
  auto across = [&](const Box& b) { return vertical ? 0.5 * (b.left + b.right) : 0.5 * (b.top + b.bottom); };
  std::vector<double> extents;
  double st = 0, so = 0, stt = 0, sto = 0;
  for (size_t k = 0; k < boxes.size(); ++k) {
    if (!inked[k]) continue;
    const Box& b = boxes[k];
    const double t = along(b), o = across(b);
    st += t;
    so += o;
    stt += t * t;
    sto += t * o;
    extents.push_back(vertical ? b.right - b.left : b.bottom - b.top);
  }
  const size_t n = extents.size();
  if (n == 0 || n == boxes.size()) return;
  std::nth_element(extents.begin(), extents.begin() + static_cast<ptrdiff_t>(n / 2), extents.end());
  const double half = 0.5 * extents[n / 2];
  const double mt = st / static_cast<double>(n), mo = so / static_cast<double>(n);
  const double var = stt / static_cast<double>(n) - mt * mt;
  const double slope = n >= 2 && var > 1e-9 ? (sto / static_cast<double>(n) - mt * mo) / var : 0.0;
  for (size_t k = 0; k < boxes.size(); ++k) {
    if (inked[k]) continue;
    Box& b = boxes[k];
    const double c = mo + slope * (along(b) - mt);
    const auto lo = static_cast<int32_t>(std::floor(c - half)), hi = std::max(lo + 1, static_cast<int32_t>(std::ceil(c + half)));
    if (vertical) {
      b.left = lo;
      b.right = hi;
    } else {
      b.top = lo;
      b.bottom = hi;
    }
  }
}

std::vector<Box> FallbackBoxes(const InkPage& ink, const TextLine& tl, const std::vector<Box>& given) {
  const size_t n = given.size();
  std::vector<Box> boxes(n);
  std::vector<bool> inked(n, false);
  for (size_t k = 0; k < n; ++k) {
    int32_t lo, hi;
    if (!tl.vertical && !given[k].Empty()) {
      lo = given[k].left;
      hi = given[k].right;
    } else if (tl.vertical) {
      const int64_t h = tl.box.bottom - tl.box.top;
      lo = tl.box.top + static_cast<int32_t>(h * static_cast<int64_t>(k) / static_cast<int64_t>(n));
      hi = tl.box.top + static_cast<int32_t>(h * static_cast<int64_t>(k + 1) / static_cast<int64_t>(n));
    } else {
      const int64_t w = tl.box.right - tl.box.left;
      lo = tl.box.left + static_cast<int32_t>(w * static_cast<int64_t>(k) / static_cast<int64_t>(n));
      hi = tl.box.left + static_cast<int32_t>(w * static_cast<int64_t>(k + 1) / static_cast<int64_t>(n));
    }
    boxes[k] = InkBetween(ink, tl, lo, hi);
    inked[k] = !boxes[k].Empty();
    if (!inked[k])
      boxes[k] = tl.vertical ? Box{tl.box.left, lo, tl.box.right, std::max(hi, lo + 1)}
                             : Box{lo, tl.box.top, std::max(hi, lo + 1), tl.box.bottom};
  }
  FitEmptyAcross(boxes, inked, tl.vertical);
  const auto cap = static_cast<int32_t>(std::lround(1.25 * tl.size));
  for (Box& b : boxes)
    if (tl.vertical && cap > 0 && b.bottom - b.top > cap) {
      b.top += (b.bottom - b.top - cap) / 2;
      b.bottom = b.top + cap;
    }
  return boxes;
}

std::vector<Box> CutCharacters(const InkPage& ink, const TextLine& line, const std::vector<CharClass>& expected) {
  const std::vector<Box> pieces = InkPieces(ink, line);
  const size_t m = pieces.size(), n = expected.size();
  if (n == 0 || m < n) return {};
  const bool v = line.vertical;
  auto lo = [&](const Box& b) { return v ? b.top : b.left; };
  auto hi = [&](const Box& b) { return v ? b.bottom : b.right; };
  const double size = std::max(1.0, line.size);
  auto extent = [&](CharClass c) {
    switch (c) {
      case CharClass::kFull: return 0.85 * size;
      case CharClass::kHalf: return 0.5 * size;
      case CharClass::kNarrow: return 0.2 * size;
    }
    return size;
  };
  // cost[k][i]: the best grouping of the first i pieces into the first k
  // characters. A group's cost is how far its extent is from the
  // character's, plus the widest gap inside it (a glyph's own gaps are
  // narrow).
  constexpr size_t kMaxGroup = 10;
  constexpr double kInf = 1e300;
  std::vector<double> cost((n + 1) * (m + 1), kInf);
  std::vector<uint16_t> from((n + 1) * (m + 1), 0);
  auto at = [&](size_t k, size_t i) { return k * (m + 1) + i; };
  cost[at(0, 0)] = 0;
  for (size_t k = 1; k <= n; ++k) {
    const double want = extent(expected[k - 1]);
    // At least one piece for each character still to come.
    const size_t iMin = k, iMax = m - (n - k);
    for (size_t i = iMin; i <= iMax; ++i) {
      int32_t maxGap = 0;
      for (size_t g = 1; g <= kMaxGroup && g <= i; ++g) {
        const size_t j = i - g;  // the group is pieces j .. i-1
        if (g > 1) maxGap = std::max(maxGap, lo(pieces[j + 1]) - hi(pieces[j]));
        if (cost[at(k - 1, j)] >= kInf) continue;
        const double w = hi(pieces[i - 1]) - lo(pieces[j]);
        if (w > 1.6 * size) break;
        const double d = (w - want) / size;
        const double c = cost[at(k - 1, j)] + d * d + 2.0 * maxGap / size;
        if (c < cost[at(k, i)]) {
          cost[at(k, i)] = c;
          from[at(k, i)] = static_cast<uint16_t>(g);
        }
      }
    }
  }
  if (cost[at(n, m)] >= kInf) return {};
  std::vector<Box> out(n);
  size_t i = m;
  for (size_t k = n; k >= 1; --k) {
    const size_t g = from[at(k, i)];
    Box b = pieces[i - g];
    for (size_t j = i - g + 1; j < i; ++j) b = Union(b, pieces[j]);
    out[k - 1] = b;
    i -= g;
  }
  return out;
}

}  // namespace pagestruct::ocr

namespace pagestruct::ocr {

std::vector<std::vector<int32_t>> GroupBlocks(const std::vector<TextLine>& lines) {
  const size_t n = lines.size();
  UnionFind uf(n);
  for (size_t i = 0; i < n; ++i) {
    const TextLine& a = lines[i];
    const Box fa = a.vertical ? Transpose(a.box) : a.box;
    for (size_t j = i + 1; j < n; ++j) {
      const TextLine& b = lines[j];
      if (a.vertical != b.vertical) continue;
      const double lo = std::max(1.0, std::min(a.size, b.size)), hi = std::max(a.size, b.size);
      if (hi > 1.3 * lo) continue;
      const Box fb = b.vertical ? Transpose(b.box) : b.box;
      if (GapY(fa, fb) > 1.8 * lo) continue;
      const int32_t along = Overlap(fa.left, fa.right, fb.left, fb.right);
      if (along < 0.5 * std::min(W(fa), W(fb))) continue;
      uf.Join(static_cast<int32_t>(i), static_cast<int32_t>(j));
    }
  }
  std::vector<std::vector<int32_t>> blocks;
  std::vector<int32_t> index(n, -1);
  for (size_t i = 0; i < n; ++i) {
    const int32_t r = uf.Find(static_cast<int32_t>(i));
    if (index[r] < 0) {
      index[r] = static_cast<int32_t>(blocks.size());
      blocks.emplace_back();
    }
    blocks[index[r]].push_back(static_cast<int32_t>(i));
  }
  return blocks;
}

}  // namespace pagestruct::ocr

namespace pagestruct::ocr {
namespace {

void Cut(const std::vector<Box>& boxes, std::vector<size_t> ids, bool vertical, bool acrossFirst, int depth,
         std::vector<size_t>& out) {
  if (ids.size() <= 1 || depth > 64) {
    out.insert(out.end(), ids.begin(), ids.end());
    return;
  }
  // Try both directions, this one first; a direction cuts where no box
  // spans the gap.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool bands = (attempt == 0) == acrossFirst;  // bands: cut by y
    auto lo = [&](size_t i) { return bands ? boxes[i].top : boxes[i].left; };
    auto hi = [&](size_t i) { return bands ? boxes[i].bottom : boxes[i].right; };
    std::vector<size_t> sorted = ids;
    std::stable_sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) { return lo(a) < lo(b); });
    std::vector<std::vector<size_t>> groups(1);
    int32_t reach = hi(sorted[0]);
    groups[0].push_back(sorted[0]);
    for (size_t k = 1; k < sorted.size(); ++k) {
      if (lo(sorted[k]) >= reach) groups.emplace_back();
      groups.back().push_back(sorted[k]);
      reach = std::max(reach, hi(sorted[k]));
    }
    if (groups.size() == 1) continue;
    // Columns of a vertical page are read right to left.
    if (!bands && vertical) std::reverse(groups.begin(), groups.end());
    for (std::vector<size_t>& g : groups) Cut(boxes, std::move(g), vertical, !bands, depth + 1, out);
    return;
  }
  // No clean cut: top to bottom, then along.
  std::stable_sort(ids.begin(), ids.end(), [&](size_t a, size_t b) {
    if (boxes[a].top != boxes[b].top) return boxes[a].top < boxes[b].top;
    return vertical ? boxes[a].right > boxes[b].right : boxes[a].left < boxes[b].left;
  });
  out.insert(out.end(), ids.begin(), ids.end());
}

}  // namespace

std::vector<size_t> ReadingOrder(const std::vector<Box>& boxes, bool vertical) {
  std::vector<size_t> ids(boxes.size()), out;
  std::iota(ids.begin(), ids.end(), 0);
  Cut(boxes, ids, vertical, true, 0, out);
  return out;
}

}  // namespace pagestruct::ocr
