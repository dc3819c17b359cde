#include "line_breaks.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pagestruct::ocr {

bool MayNotBeginLine(char32_t c) {
  switch (c) {
    // Closing brackets and quotes.
    case U')': case U']': case U'}': case 0x2019: case 0x201D: case 0x00BB:
    case 0x3001: case 0x3002:  // 、。
    case 0x3009: case 0x300B: case 0x300D: case 0x300F: case 0x3011: case 0x3015: case 0x3017: case 0x3019:
    case 0x301B: case 0x301E: case 0x301F:
    case 0xFF09: case 0xFF3D: case 0xFF5D: case 0xFF60: case 0xFF63:
    // Commas, stops, colons, question and exclamation marks.
    case U',': case U'.': case U':': case U';': case U'?': case U'!':
    case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B: case 0xFF1F: case 0xFF01: case 0xFF61: case 0xFF64:
    case 0x2026: case 0x2025:  // … ‥
    // Middle dots, hyphens and the wave dash.
    case 0x30FB: case 0xFF65: case 0x00B7: case 0x2010: case 0x2013: case 0x301C: case 0x30A0:
    // Prolonged sound and iteration marks.
    case 0x30FC: case 0xFF70: case 0x30FD: case 0x30FE: case 0x309D: case 0x309E: case 0x3005: case 0x303B:
    // Small kana.
    case 0x3041: case 0x3043: case 0x3045: case 0x3047: case 0x3049: case 0x3063: case 0x3083: case 0x3085:
    case 0x3087: case 0x308E: case 0x3095: case 0x3096:
    case 0x30A1: case 0x30A3: case 0x30A5: case 0x30A7: case 0x30A9: case 0x30C3: case 0x30E3: case 0x30E5:
    case 0x30E7: case 0x30EE: case 0x30F5: case 0x30F6:
    case 0xFF67: case 0xFF68: case 0xFF69: case 0xFF6A: case 0xFF6B: case 0xFF6C: case 0xFF6D: case 0xFF6E:
    case 0xFF6F:
      return true;
    default:
      return c >= 0x31F0 && c <= 0x31FF;  // small katakana for Ainu
  }
}

namespace {

struct Item {
  char32_t code = 0;
  Box box;
  size_t rec = 0;  // first record; a character outside the BMP has two
  int count = 1;
  bool space = false;
  bool Visible() const { return !space && !box.Empty(); }
};

struct LineItems {
  std::vector<Item> items;
  double start = 0, end = 0;  // along the line, straightened
  int first = -1, last = -1;  // visible items
};

struct Region {
  bool vertical = false;
  std::vector<LineItems> lines;
};

// Full-width characters take a cell, ASCII and half-width forms half of one.
double Cells(char32_t c) { return c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F) ? 0.5 : 1.0; }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  const size_t m = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(m), v.end());
  return v[m];
}

// The value most others lie within half a window of; ties go to the
// larger value when high, else to the smaller.
double Mode(const std::vector<double>& v, double window, bool high) {
  double best = 0;
  int bestCount = -1;
  for (double x : v) {
    int c = 0;
    for (double y : v) c += std::abs(y - x) < 0.5 * window;
    if (c > bestCount || (c == bestCount && (high ? x > best : x < best))) {
      best = x;
      bestCount = c;
    }
  }
  return best;
}

std::vector<Region> ReadRegions(const PageInput& page) {
  std::vector<Region> regions;
  bool inText = false;
  LineItems* line = nullptr;
  const std::vector<IodRecord>& recs = page.records;
  for (size_t i = 0; i < recs.size(); ++i) {
    const IodRecord& r = recs[i];
    switch (r.type) {
      case kNodeRegion:
        inText = r.region.regionKind == kRegionHorizontalText || r.region.regionKind == kRegionVerticalText;
        line = nullptr;
        if (inText) regions.push_back({r.region.regionKind == kRegionVerticalText, {}});
        break;
      case kNodeCell:
        line = nullptr;
        break;
      case kNodeLine:
        line = nullptr;
        if (inText) {
          regions.back().lines.emplace_back();
          line = &regions.back().lines.back();
        }
        break;
      case kNodeChar: {
        if (!line) break;
        Item it;
        it.code = r.chr.code;
        it.box = {r.chr.rect.left, r.chr.rect.top, r.chr.rect.right, r.chr.rect.bottom};
        it.rec = i;
        it.space = r.chr.code == ' ' || r.chr.code == '\t';
        if (r.chr.code >= 0xD800 && r.chr.code <= 0xDBFF && i + 1 < recs.size() && recs[i + 1].type == kNodeChar &&
            recs[i + 1].chr.code >= 0xDC00 && recs[i + 1].chr.code <= 0xDFFF) {
          it.code = 0x10000 + ((static_cast<char32_t>(r.chr.code) - 0xD800) << 10) + (recs[i + 1].chr.code - 0xDC00);
          it.count = 2;
          ++i;
        }
        line->items.push_back(it);
        break;
      }
      default:
        break;
    }
  }
  return regions;
}

}  // namespace

int32_t FillBrokenLines(PageInput& page, const LineBreakRules& rules) {
  std::vector<Region> regions = ReadRegions(page);

  // The page's slope for each direction, from its long lines: the across
  // centre of the characters fitted over their along centre.
  double slope[2] = {0, 0};
  for (int v = 0; v < 2; ++v) {
    std::vector<double> slopes;
    for (const Region& reg : regions) {
      if (reg.vertical != (v == 1)) continue;
      for (const LineItems& l : reg.lines) {
        double n = 0, st = 0, so = 0, stt = 0, sto = 0;
        for (const Item& it : l.items) {
          if (!it.Visible()) continue;
          const double t = v ? 0.5 * (it.box.top + it.box.bottom) : 0.5 * (it.box.left + it.box.right);
          const double o = v ? 0.5 * (it.box.left + it.box.right) : 0.5 * (it.box.top + it.box.bottom);
          n += 1;
          st += t;
          so += o;
          stt += t * t;
          sto += t * o;
        }
        if (n < rules.slopeChars) continue;
        const double var = stt / n - (st / n) * (st / n);
        if (var > 1e-9) slopes.push_back((sto / n - (st / n) * (so / n)) / var);
      }
    }
    const double s = Median(slopes);
    slope[v] = std::abs(s) <= rules.maxSlope ? s : 0.0;
  }

  // A record carried by an earlier call keeps its first, true box.
  auto listed = [&](size_t at) {
    for (const PageInput::TrueBox& t : page.trueBoxes)
      if (t.record == at) return true;
    return false;
  };
  int32_t filled = 0;
  for (Region& reg : regions) {
    const bool v = reg.vertical;
    const double s = slope[v ? 1 : 0];
    // Positions along the line on the straightened page.
    auto across = [&](const Box& b) { return v ? 0.5 * (b.left + b.right) : 0.5 * (b.top + b.bottom); };
    auto lo = [&](const Box& b) { return (v ? b.top : b.left) + s * across(b); };
    auto hi = [&](const Box& b) { return (v ? b.bottom : b.right) + s * across(b); };

    std::vector<double> advances, gaps, sizes;
    bool spaced = false;
    for (LineItems& l : reg.lines) {
      for (size_t k = 0; k < l.items.size(); ++k) {
        const Item& it = l.items[k];
        spaced |= it.space;
        if (!it.Visible()) continue;
        if (l.first < 0) {
          l.first = static_cast<int>(k);
          l.start = lo(it.box);
          l.end = hi(it.box);
        }
        l.last = static_cast<int>(k);
        l.start = std::min(l.start, lo(it.box));
        l.end = std::max(l.end, hi(it.box));
        sizes.push_back(v ? it.box.right - it.box.left : it.box.bottom - it.box.top);
        if (k > 0) {
          const Item& prev = l.items[k - 1];
          if (prev.Visible() && prev.code >= 0x80 && it.code >= 0x80) advances.push_back(lo(it.box) - lo(prev.box));
        }
        if (k >= 2 && l.items[k - 1].space && l.items[k - 2].Visible())
          gaps.push_back(lo(it.box) - hi(l.items[k - 2].box));
      }
    }
    std::vector<LineItems*> lines;
    for (LineItems& l : reg.lines)
      if (l.first >= 0) lines.push_back(&l);
    if (lines.size() < 3) continue;
    // The cell: the advance from one full-width character to the next.
    const double p = Median(advances);
    if (!(p > 0)) continue;
    const double size = Median(sizes);
    std::vector<double> ends, starts;
    for (const LineItems* l : lines) {
      ends.push_back(l->end);
      starts.push_back(l->start);
    }
    const double lineEnd = Mode(ends, p, true), lineStart = Mode(starts, p, false);
    const double space = gaps.empty() ? 0.0 : Median(gaps) / p;

    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      LineItems& a = *lines[i];
      const LineItems& b = *lines[i + 1];
      if (lineEnd - a.end <= rules.shortCells * p) continue;
      if (b.start - lineStart > rules.indentCells * p) continue;
      // The room a leaves: from the end of its last character's cell (a
      // mark's ink fills only part of it).
      Item& last = a.items[static_cast<size_t>(a.last)];
      const double cellEnd = std::max(hi(last.box), lo(last.box) + 0.9 * p * Cells(last.code));
      const double room = (lineEnd - cellEnd) / p;
      // What b's first unit needs.
      double need = 0;
      size_t k = static_cast<size_t>(b.first);
      if (spaced) {
        for (; k < b.items.size() && !b.items[k].space; ++k) need += Cells(b.items[k].code);
        need += space;
      } else {
        need += Cells(b.items[k].code);
        for (++k; k < b.items.size(); ++k) {
          const Item& it = b.items[k];
          const bool small = it.Visible() && it.box.right - it.box.left < rules.smallGlyph * size &&
                             it.box.bottom - it.box.top < rules.smallGlyph * size;
          if (it.space || !(MayNotBeginLine(it.code) || small)) break;
          need += Cells(it.code);
        }
      }
      if (need <= room + rules.fitSlack) continue;
      // The line is full: its last character reaches the common end.
      const auto target = static_cast<int32_t>(std::lround(lineEnd - s * across(last.box)));
      if (target <= (v ? last.box.bottom : last.box.right)) continue;
      for (int r = 0; r < last.count; ++r) {
        const size_t at = last.rec + static_cast<size_t>(r);
        PsRect& rect = page.records[at].chr.rect;
        // The analysis alone sees the carried box; the outputs show this one.
        if (!listed(at)) page.trueBoxes.push_back({at, Box{rect.left, rect.top, rect.right, rect.bottom}});
        (v ? rect.bottom : rect.right) = target;
      }
      ++filled;
    }
  }
  return filled;
}

}  // namespace pagestruct::ocr
