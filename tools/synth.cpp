/*
 * Builds made-up page record streams from a set of options, for ordinary layouts and for extreme
 * ones. Synthesize checks the options, then either lays out the page itself or hands over to
 * SynthesizeWorst. Both drive a Builder, which appends page, region, cell, line and character
 * records in one flat sequence, so the order of calls is the nesting. The character count kept in
 * the page is shared state: Full() compares it with the target and ends most filling loops. Page
 * size has to be final before the first box is written, because skew turns boxes about the page
 * centre.
 */
#include "synth.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace pstool {

namespace {

// Page geometry at 300 dots per inch (A4).
constexpr int32_t kPageWidth = 2480;
constexpr int32_t kPageHeight = 3508;
constexpr int32_t kMarginX = 200;
constexpr int32_t kMarginTop = 300;
constexpr int32_t kMarginBottom = 300;
constexpr int32_t kColumnGap = 60;
constexpr int32_t kBodyChar = 40;     // body character size in pixels
// Also the box size of the "tinyregions" and "overlapping" kinds, so changing it alters those
// pages as well as the lower limit in Scale.
constexpr int32_t kMinChar = 10;      // smallest size the size knob goes to
constexpr int32_t kFineStairChar = 20;  // "finestairs": 22-pixel steps
constexpr int32_t kTitleChar = 80;
constexpr int32_t kHeadChar = 28;

// splitmix64: small, fast and identical everywhere.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Takes the draw modulo the size of the range: Range(30, 80) adds 0 to 50 to 30. hi must not be
  // below lo; with hi == lo - 1 the divisor would be zero.
  int32_t Range(int32_t lo, int32_t hi) {  // inclusive
    return lo + static_cast<int32_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
  }

 private:
  uint64_t s_;
};

// Clears the whole record first, so fields a caller leaves alone are zero and not indeterminate.
IodRecord Zero(uint16_t type) {
  IodRecord r;
  std::memset(&r, 0, sizeof r);
  r.type = type;
  return r;
}

// Appends records to the page it is given and never goes back to change one. It keeps references
// to the options and the page, so both must outlive it, and a page size changed after construction
// is still seen by later calls.
class Builder {
 public:
  Builder(const SynthOptions& o, SynthPage& p) : opt_(o), page_(p), rng_(o.seed) {
    const double a = o.skewDegrees * 3.14159265358979323846 / 180.0;
    sin_ = std::sin(a);
    cos_ = std::cos(a);
  }

  void Page() {
    IodRecord r = Zero(kNodePage);
    // The seed's low 16 bits go here and the bits above them to pageData3, as far as 32 bits hold:
    // seed 0x12345 gives 0x2345 and 1.
    r.page.pageData1 = static_cast<uint16_t>(opt_.seed & 0xFFFF);
    r.page.pageData2 = 1;
    r.page.pageData3 = static_cast<int32_t>(opt_.seed >> 16);
    page_.records.push_back(r);
  }

  void Region(uint8_t kind, PsRect rect) {
    IodRecord r = Zero(kNodeRegion);
    r.region.rect = Turn(rect);
    r.region.regionKind = kind;
    page_.records.push_back(r);
  }

  void Cell(PsRect rect, uint8_t data) {
    IodRecord r = Zero(kNodeCell);
    r.cell.rect = Turn(rect);
    r.cell.cellData = data;
    page_.records.push_back(r);
  }

  void Line() {
    IodRecord r = Zero(kNodeLine);
    r.line.lineData1 = static_cast<uint16_t>(lineNo_ & 0xFFFF);
    r.line.lineData2 = 0;
    r.line.lineData3 = 0;
    r.line.lineData4 = 0;
    ++lineNo_;
    page_.records.push_back(r);
  }

  void Char(uint16_t code, PsRect rect) {
    IodRecord r = Zero(kNodeChar);
    r.chr.code = code;
    r.chr.rect = Turn(rect);
    // The index is taken before the count goes up, so the first character is 0; it wraps after
    // 65535 as line numbers do.
    r.chr.charData1 = static_cast<uint16_t>(page_.charCount & 0xFFFF);
    // Every character costs a draw here. Adding or dropping a draw anywhere changes all the random
    // values after it, and so the pages that existing seeds give.
    r.chr.charData2 = 90 + rng_.Range(0, 9);  // a plausible confidence
    page_.records.push_back(r);
    ++page_.charCount;
  }

  // A body character code: mostly Hangul and CJK, some alphanumerics.
  uint16_t BodyCode() {
    // Shares are 55% Hangul, 35% CJK, 5% lower-case letters and 5% digits. The ranges end at
    // 0xD7A3 and 0x9FA5, so each code is a single UTF-16 unit with no surrogates.
    const int32_t k = rng_.Range(0, 99);
    if (k < 55) return static_cast<uint16_t>(0xAC00 + rng_.Range(0, 11171));
    if (k < 90) return static_cast<uint16_t>(0x4E00 + rng_.Range(0, 0x51A5));
    if (k < 95) return static_cast<uint16_t>('a' + rng_.Range(0, 25));
    return static_cast<uint16_t>('0' + rng_.Range(0, 9));
  }

  // One horizontal line of text from x0 to at most x1 at top y with size s.
  void HTextLine(int32_t x0, int32_t x1, int32_t y, int32_t s, int32_t maxChars, bool endOfParagraph) {
    // Written before any width check, so a line with no room for a character still leaves its line
    // record.
    Line();
    // The gap is a tenth of the size but at least one pixel, so boxes do not touch at sizes under
    // 10. Size 40 advances by 44.
    const int32_t adv = s + std::max(1, s / 10);
    int32_t x = x0;
    int32_t n = 0;
    int32_t wordLeft = rng_.Range(2, 6);
    while (x + s <= x1 && n < maxChars) {
      const bool last = (x + adv + s > x1) || (n + 1 == maxChars);
      uint16_t code = BodyCode();
      if (last && endOfParagraph) code = 0x2E;
      // wordLeft counts down to the next space: a value of 3 gives three characters and then a
      // space. The test on last means a space is written only where another character will follow
      // it.
      if (wordLeft == 0 && !last) {
        code = 0x20;
        wordLeft = rng_.Range(2, 6);
      } else {
        --wordLeft;
      }
      // Small jitter across the line, as a recogniser's boxes have.
      const int32_t jy = rng_.Range(-1, 1);
      // ASCII other than the space is narrower: at size 40 it is 24 wide and advances 28, where
      // other characters are 40 wide and advance 44. Lines with letters or digits can therefore
      // end short of x1 when maxChars stops them.
      const int32_t w = (code < 0x80 && code != 0x20) ? s * 3 / 5 : s;
      Char(code, PsRect{x, y + jy, x + w, y + s + jy});
      x += (code < 0x80 && code != 0x20) ? w + s / 10 : adv;
      ++n;
    }
  }

  // One vertical line of text from y0 to at most y1 at left x with size s.
  void VTextLine(int32_t x, int32_t y0, int32_t y1, int32_t s, int32_t maxChars, bool endOfParagraph) {
    Line();
    // Every box is square and the advance is fixed, so last is true for exactly the final
    // character. No spaces are written, unlike in horizontal lines.
    const int32_t adv = s + std::max(1, s / 10);
    int32_t y = y0;
    int32_t n = 0;
    while (y + s <= y1 && n < maxChars) {
      const bool last = (y + adv + s > y1) || (n + 1 == maxChars);
      uint16_t code = static_cast<uint16_t>(0x3041 + rng_.Range(0, 80));  // kana
      // One draw in three replaces the kana with a CJK ideograph. The kana is drawn regardless, so
      // the choice does not depend on its value.
      if (rng_.Range(0, 2) == 0) code = static_cast<uint16_t>(0x4E00 + rng_.Range(0, 0x51A5));
      if (last && endOfParagraph) code = 0x3002;
      const int32_t jx = rng_.Range(-1, 1);
      Char(code, PsRect{x + jx, y, x + s + jx, y + s});
      y += adv;
      ++n;
    }
  }

  // Paragraphs of horizontal text filling [x0,x1] x [y0,y1]; returns the
  // y below the last line.
  int32_t HParagraphs(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t s) {
    // At size 40 lines are 64 apart and characters 44, so a 2080-pixel width gives 47 characters a
    // line. Full() is tested only between lines, so the count can pass the target by part of a
    // line.
    const int32_t pitch = s * 8 / 5;
    const int32_t adv = s + std::max(1, s / 10);
    const int32_t perLine = std::max(1, (x1 - x0) / adv);
    int32_t y = y0;
    while (y + s <= y1 && !Full()) {
      const int32_t lines = rng_.Range(2, 7);
      for (int32_t i = 0; i < lines && y + s <= y1 && !Full(); ++i) {
        const bool first = i == 0;
        // The paragraph also ends where the next line would not fit the height, so that it still
        // gets its full stop. One cut off by Full() ends without it.
        const bool last = i + 1 == lines || y + pitch + s > y1;
        const int32_t indent = first ? 2 * adv : 0;
        // A last line has 30 to 80 percent of the full count, and at least one character: 47 at 50
        // percent gives 23. A first line asks for the full count although indented, and x1 cuts it
        // short.
        const int32_t count = last ? std::max(1, perLine * rng_.Range(30, 80) / 100) : perLine;
        HTextLine(x0 + indent, x1, y, s, count, last);
        y += pitch;
      }
    }
    return y;
  }

  // The same scheme turned sideways: x is the left edge of a text line and steps left by the pitch
  // until it passes x0. The first line is indented by one character, not two.
  void VParagraphs(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t s) {
    const int32_t pitch = s * 8 / 5;
    const int32_t adv = s + std::max(1, s / 10);
    const int32_t perLine = std::max(1, (y1 - y0) / adv);
    int32_t x = x1 - s;  // right to left
    while (x >= x0 && !Full()) {
      const int32_t lines = rng_.Range(2, 6);
      for (int32_t i = 0; i < lines && x >= x0 && !Full(); ++i) {
        const bool first = i == 0;
        const bool last = i + 1 == lines || x - pitch < x0;
        const int32_t indent = first ? adv : 0;
        const int32_t count = last ? std::max(1, perLine * rng_.Range(30, 80) / 100) : perLine;
        VTextLine(x, y0 + indent, y1, s, count, last);
        x -= pitch;
      }
    }
  }

  void RunningHead() {
    // Sits in the top margin: it ends at 178 and the body starts at 300. The 16-character cap
    // stops the text after at most 480 pixels, within the 620-pixel region.
    const int32_t y = 150;
    Region(kRegionHorizontalText, PsRect{kMarginX, y, kMarginX + 20 * 31, y + kHeadChar});
    HTextLine(kMarginX, kMarginX + 20 * 31, y, kHeadChar, 16, false);
    const int32_t px = page_.pageWidth - kMarginX - 3 * 20;
    Region(kRegionHorizontalText, PsRect{px, y, px + 3 * 20, y + kHeadChar});
    Line();
    for (int i = 0; i < 3; ++i) {
      // Digits come from the seed without a draw and run from 1 to 9, never 0: seed 7 gives 8, 9,
      // 1.
      const uint16_t digit = static_cast<uint16_t>('1' + (opt_.seed + i) % 9);
      Char(digit, PsRect{px + i * 20, y, px + i * 20 + 17, y + kHeadChar});
    }
  }

  void FootLine() {
    // Measured from the final page height, 100 pixels below the limit of the body text, so it
    // stays clear when Scale has made the page taller.
    const int32_t y = page_.pageHeight - 200;
    const int32_t w = 24 * 31;
    const int32_t x = (page_.pageWidth - w) / 2;
    Region(kRegionHorizontalText, PsRect{x, y, x + w, y + kHeadChar});
    HTextLine(x, x + w, y, kHeadChar, 24, false);
  }

  // A one-line title centred over [x0,x1] at y; returns the y below it.
  int32_t Title(int32_t x0, int32_t x1, int32_t y) {
    const int32_t n = rng_.Range(6, 12);
    const int32_t adv = kTitleChar + kTitleChar / 10;
    const int32_t w = n * adv;
    // The max keeps the title at x0 when it is wider than the space, instead of letting it start
    // left of the margin.
    const int32_t x = x0 + std::max(0, (x1 - x0 - w) / 2);
    Region(kRegionHorizontalText, PsRect{x, y, x + w, y + kTitleChar});
    Line();
    for (int32_t i = 0; i < n; ++i) {
      Char(static_cast<uint16_t>(0xAC00 + rng_.Range(0, 11171)),
           PsRect{x + i * adv, y, x + i * adv + kTitleChar, y + kTitleChar});
    }
    return y + kTitleChar + 80;
  }

  // Columns of horizontal text over [y0,y1]; the regions are the columns.
  void HColumns(int32_t y0, int32_t y1, int32_t s) {
    const int32_t n = std::clamp(opt_.columns, 1, 4);
    // Two columns on the standard page are (2480 - 400 - 60) / 2 = 1010 wide and start at 200 and
    // 1270. Pixels lost in the division stay at the right edge.
    const int32_t width = (page_.pageWidth - 2 * kMarginX - (n - 1) * kColumnGap) / n;
    // Once the target is reached the remaining columns get no region at all, so no empty regions
    // are left behind.
    for (int32_t c = 0; c < n && !Full(); ++c) {
      const int32_t x0 = kMarginX + c * (width + kColumnGap);
      Region(kRegionHorizontalText, PsRect{x0, y0, x0 + width, y1});
      HParagraphs(x0, x0 + width, y0, y1, s);
    }
  }

  void VColumns(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t s) {
    // Here the "columns" option gives bands stacked from top to bottom, each filled with vertical
    // lines from its right edge.
    const int32_t n = std::clamp(opt_.columns, 1, 4);
    const int32_t height = (y1 - y0 - (n - 1) * kColumnGap) / n;
    for (int32_t c = 0; c < n && !Full(); ++c) {
      const int32_t top = y0 + c * (height + kColumnGap);
      Region(kRegionVerticalText, PsRect{x0, top, x1, top + height});
      VParagraphs(x0, x1, top, top + height, s);
    }
  }

  // Cells go out row by row, each followed by its own lines. Full() is not consulted, so a table
  // is written whole even when the target has been reached.
  void Table(int32_t x0, int32_t x1, int32_t y0, int32_t rows, int32_t cols) {
    const int32_t rowH = 120;
    const int32_t colW = (x1 - x0) / cols;
    Region(kRegionTable, PsRect{x0, y0, x1, y0 + rows * rowH});
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < cols; ++c) {
        const PsRect cell{x0 + c * colW, y0 + r * rowH, x0 + (c + 1) * colW, y0 + (r + 1) * rowH};
        Cell(cell, static_cast<uint8_t>(r * cols + c));
        // Two-line cells lie on diagonals: in a table of 4 rows and 3 columns they are (0,0),
        // (1,2), (2,1) and (3,0). The second line ends 96 pixels into the 120-pixel row, so it
        // stays inside the cell.
        const int32_t lines = (r + c) % 3 == 0 ? 2 : 1;
        for (int32_t l = 0; l < lines; ++l) {
          HTextLine(cell.left + 10, cell.right - 10, cell.top + 10 + l * 50, 36, 6, false);
        }
      }
    }
  }

  void Picture(PsRect r) { Region(kRegionPicture, r); }

  // Worst case: short lines all at the same place in one region.
  void Stacked(int32_t s) {
    // Needs a positive target, since Full() is the only way out of the loop. The width has room
    // for eight characters, so every pass adds some and the loop ends.
    const int32_t x0 = kMarginX, y = kMarginTop;
    const int32_t adv = s + std::max(1, s / 10);
    Region(kRegionHorizontalText, PsRect{x0, y, x0 + 8 * adv, y + s});
    while (!Full()) HTextLine(x0, x0 + 8 * adv, y, s, 8, false);
  }

  // Worst case: one line holding every character.
  void LongLine(int32_t s, int32_t chars) {
    const int32_t adv = s + std::max(1, s / 10);
    const int32_t x1 = kMarginX + chars * adv;
    Region(kRegionHorizontalText, PsRect{kMarginX, kMarginTop, x1, kMarginTop + s});
    HTextLine(kMarginX, x1, kMarginTop, s, chars, true);
  }

  // Worst case: a grid of one-character regions of size s, step apart.
  void RegionGrid(int32_t s, int32_t step) {
    // Boxes run left to right and then down. With step 15 on the standard page 138 fit in a row,
    // so box 138 starts the second one. A positive target is required, as Full() alone ends the
    // loop.
    const int32_t perRow = (page_.pageWidth - 2 * kMarginX) / step;
    for (int32_t i = 0; !Full(); ++i) {
      const int32_t x = kMarginX + (i % perRow) * step;
      const int32_t y = kMarginTop + (i / perRow) * step;
      Region(kRegionHorizontalText, PsRect{x, y, x + s, y + s});
      Line();
      Char(BodyCode(), PsRect{x, y, x + s, y + s});
    }
  }

  // Apart by half their size.
  void TinyRegions(int32_t s) { RegionGrid(s, s * 3 / 2); }

  // Worst case: one region of two-character lines whose characters stand
  // 2,300 pixels apart, sizes alternating 20 and 60, so that no two lines
  // join and every line starts a block of its own.
  void Pairs(bool vertical) {
    const int32_t gap = 2300;
    int32_t at = kMarginTop;
    const int32_t x0 = kMarginX;
    // Boxes are collected first because the page size and the region around them are known only
    // after the last one, and both must be set before anything is written.
    std::vector<PsRect> boxes;
    for (int32_t i = 0; !Full(); ++i) {
      const int32_t s = i % 2 == 0 ? 20 : 60;
      const PsRect a = vertical ? PsRect{at, x0, at + s, x0 + s} : PsRect{x0, at, x0 + s, at + s};
      const PsRect b = vertical ? PsRect{at, x0 + gap, at + s, x0 + gap + s} : PsRect{x0 + gap, at, x0 + gap + s, at + s};
      boxes.push_back(a);
      boxes.push_back(b);
      // Counted ahead only so that Full() can end this loop. The same number is taken off again
      // below, because Char() counts each character as it is written.
      page_.charCount += 2;
      at += s + 10;
    }
    page_.charCount -= static_cast<int32_t>(boxes.size());
    const int32_t far = x0 + gap + 60;
    if (vertical) {
      page_.pageWidth = at + kMarginX;
      page_.pageHeight = far + kMarginTop;
    } else {
      page_.pageHeight = at + kMarginBottom;
      page_.pageWidth = far + kMarginX;
    }
    Region(vertical ? kRegionVerticalText : kRegionHorizontalText,
           vertical ? PsRect{kMarginTop, x0, at, far} : PsRect{x0, kMarginTop, far, at});
    // Vertical lines are read right to left: the last column first.
    for (size_t k = 0; k < boxes.size(); k += 2) {
      // Walks the pairs backwards but keeps the order inside each: with six boxes the pairs start
      // at 4, 2 and 0.
      const size_t i = vertical ? boxes.size() - 2 - k : k;
      Line();
      Char(BodyCode(), boxes[i]);
      Char(BodyCode(), boxes[i + 1]);
    }
  }

  // Worst case: a diagonal staircase of short lines in one region, each
  // line a step right of and below the one before.
  void Staircase(int32_t s) {
    const int32_t adv = s + s / 10;
    const int32_t per = 3;
    // Rounds down, so the page can fall up to two characters short: 2000 gives 666 lines and 1998
    // characters.
    const int32_t lines = std::max(1, opt_.targetChars / per);
    // At size 40 each line starts 44 right of and 50 below the last, so neighbours share two
    // character widths but never a row.
    const int32_t dx = adv, dy = s + s / 4;
    page_.pageWidth = 2 * kMarginX + lines * dx + per * adv;
    page_.pageHeight = kMarginTop + kMarginBottom + lines * dy + s;
    Region(kRegionHorizontalText, PsRect{kMarginX, kMarginTop, page_.pageWidth - kMarginX, kMarginTop + lines * dy + s});
    for (int32_t i = 0; i < lines && !Full(); ++i) {
      HTextLine(kMarginX + i * dx, kMarginX + i * dx + per * adv, kMarginTop + i * dy, s, per, false);
    }
  }

  // Worst case: four narrow columns of short lines, and between every few
  // rows a line crossing all of them.
  void Crossing(int32_t s) {
    const int32_t cols = 4, colW = 12 * (s + s / 10), gap = 60;
    const int32_t width = cols * colW + (cols - 1) * gap;
    const int32_t rows = std::max(1, opt_.targetChars / (cols * 12 + 36) * 4 + 4);
    const int32_t pitch = s * 3 / 2;
    // Set before the first Region() call, because Turn() reads the page size for every box.
    page_.pageWidth = 2 * kMarginX + width;
    page_.pageHeight = kMarginTop + kMarginBottom + rows * pitch;
    const int32_t y1 = kMarginTop + rows * pitch;
    for (int32_t c = 0; c < cols; ++c) {
      const int32_t x = kMarginX + c * (colW + gap);
      Region(kRegionHorizontalText, PsRect{x, kMarginTop, x + colW, y1});
      for (int32_t r = 0; r < rows && !Full(); ++r) {
        if (r % 4 != 3) HTextLine(x, x + colW, kMarginTop + r * pitch, s, 12, false);
      }
    }
    Region(kRegionHorizontalText, PsRect{kMarginX, kMarginTop, kMarginX + width, y1});
    for (int32_t r = 3; r < rows && !Full(); r += 4) {
      HTextLine(kMarginX, kMarginX + width, kMarginTop + r * pitch, s, 1000, false);
    }
  }

  // Worst case: short lines scattered over the whole 32-bit plane, each in
  // a region of its own.
  void Spread(int32_t s) {
    page_.pageWidth = INT32_MAX;
    page_.pageHeight = INT32_MAX;
    // Held in 64 bits, as the range is close to 2^32. At size 40 the largest x still has over 2500
    // pixels to its right, and the region needs only 4 * 44 = 176, so no edge overflows.
    const int64_t span = int64_t{INT32_MAX} - INT32_MIN - 64 * int64_t{s};
    while (!Full()) {
      const int32_t x = static_cast<int32_t>(INT32_MIN + int64_t{s} + static_cast<int64_t>(rng_.Next() % span));
      const int32_t y = static_cast<int32_t>(INT32_MIN + int64_t{s} + static_cast<int64_t>(rng_.Next() % span));
      const int32_t adv = s + s / 10;
      Region(kRegionHorizontalText, PsRect{x, y, x + 4 * adv, y + s});
      HTextLine(x, x + 4 * adv, y, s, 4, false);
    }
  }

  // Each overlapping its neighbours by half.
  void Overlapping(int32_t s) { RegionGrid(s, s / 2); }

  // Worst case for the arithmetic: lines of characters 2^26 pixels tall
  // from near -2^31 to near +2^31 in both directions.
  void Huge() {
    // The advance is 73,819,750 and the pitch 107,374,182, which gives 38 lines of 55 characters,
    // 2090 in all. The target plays no part here.
    const int32_t s = 1 << 26;
    const int32_t adv = s + s / 10;
    const int32_t pitch = s * 8 / 5;
    // 64-bit, because the distance from here to INT32_MAX does not fit in 32 bits. The 4096 leaves
    // room for the one-pixel jitter at the top edge.
    const int64_t x0 = INT32_MIN + 4096, y0 = INT32_MIN + 4096;
    // Three sizes of room at the far edges keep the line builder's sums in range.
    const int64_t perLine = (INT32_MAX - x0 - 3 * int64_t{s}) / adv;
    const int64_t lines = (INT32_MAX - y0 - 3 * int64_t{s}) / pitch;
    const int64_t x1 = x0 + perLine * adv;
    const int64_t y1 = y0 + (lines - 1) * pitch + s;
    Region(kRegionHorizontalText, PsRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                                         static_cast<int32_t>(x1), static_cast<int32_t>(y1)});
    for (int64_t i = 0; i < lines; ++i) {
      HTextLine(static_cast<int32_t>(x0), static_cast<int32_t>(x1), static_cast<int32_t>(y0 + i * pitch), s,
                static_cast<int32_t>(perLine), i + 1 == lines);
    }
  }

  // A target of zero or less means no limit. Loops that also stop at an edge still end then, but
  // those that wait for Full() alone would not.
  bool Full() const { return opt_.targetChars > 0 && page_.charCount >= opt_.targetChars; }

 private:
  // Rotates a box's centre about the page centre, keeping its size.
  PsRect Turn(PsRect r) const {
    // Returns the box untouched, so unskewed pages involve no rounding and boxes near the 32-bit
    // limits are not shifted.
    if (opt_.skewDegrees == 0) return r;
    const double cx = page_.pageWidth / 2.0, cy = page_.pageHeight / 2.0;
    const double x = (r.left + r.right) / 2.0 - cx, y = (r.top + r.bottom) / 2.0 - cy;
    // Only the centre moves, so boxes stay upright and keep their size. At 1 degree a box centred
    // 1000 pixels right of the page centre moves by dx 0 and dy 17: a positive skew lowers the
    // right side.
    const int32_t dx = static_cast<int32_t>(std::lround(x * cos_ - y * sin_ + cx - (r.left + r.right) / 2.0));
    const int32_t dy = static_cast<int32_t>(std::lround(x * sin_ + y * cos_ + cy - (r.top + r.bottom) / 2.0));
    return PsRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  }

  const SynthOptions& opt_;
  SynthPage& page_;
  Rng rng_;
  double sin_ = 0, cos_ = 1;
  int32_t lineNo_ = 0;
};

// Character size and page height that hold about target characters.
void Scale(const SynthOptions& opt, SynthPage& page, int32_t& s) {
  // Without a target this size stands and the page keeps its default height.
  s = kBodyChar;
  if (opt.targetChars <= 0) return;
  const double bodyW = kPageWidth - 2.0 * kMarginX;
  const double bodyH = kPageHeight - kMarginTop - kMarginBottom - 200.0;
  auto fits = [&](double size, double height) {
    const double adv = size * 1.1, pitch = size * 1.6;
    return (bodyW / adv) * (height / pitch) * 0.6;  // indents, short lines, gaps
  };
  // The number that fits grows with the inverse square of the size, hence the root. About 1200 fit
  // at size 40, so a target of 2000 gives 40 * sqrt(0.6), about 30.98, cut to 30.
  double size = kBodyChar * std::sqrt(fits(kBodyChar, bodyH) / opt.targetChars);
  size = std::clamp(size, static_cast<double>(kMinChar), static_cast<double>(kBodyChar));
  s = static_cast<int32_t>(size);
  const double have = fits(s, bodyH);
  // Reached when even the smallest size holds too few. For 100,000 characters size 10 holds about
  // 19,200, so the page becomes some 5.2 times as tall, plus 400 pixels.
  if (have < opt.targetChars) {
    page.pageHeight = static_cast<int32_t>(kPageHeight * (opt.targetChars / have) + 400);
  }
}

}  // namespace

// A kind listed here needs its own branch in Synthesize, where any name without one falls through
// to the "mixed" layout.
const std::vector<std::string>& SynthKinds() {
  static const std::vector<std::string> kKinds = {"columns", "vertical", "table", "pictures", "mixed"};
  return kKinds;
}

// Names here and in SearchWorstKinds go to SynthesizeWorst, whose final branch treats an unmatched
// name as "huge".
const std::vector<std::string>& WorstKinds() {
  static const std::vector<std::string> kKinds = {"stacked", "longline", "tinyregions", "far", "far-negative", "huge"};
  return kKinds;
}

const std::vector<std::string>& SearchWorstKinds() {
  static const std::vector<std::string> kKinds = {"pairs", "vpairs", "staircase", "finestairs", "crossing", "spread", "overlapping"};
  return kKinds;
}

const std::vector<std::string>& AllSynthKinds() {
  // Built once, on the first call, from the other three lists. Synthesize accepts just the names
  // found here, so a new kind becomes valid by joining one of them.
  static const std::vector<std::string> kKinds = [] {
    std::vector<std::string> k = SynthKinds();
    k.insert(k.end(), WorstKinds().begin(), WorstKinds().end());
    k.insert(k.end(), SearchWorstKinds().begin(), SearchWorstKinds().end());
    return k;
  }();
  return kKinds;
}

namespace {

// Moves every box of the page by (dx, dy).
void Shift(SynthPage& page, int32_t dx, int32_t dy) {
  auto at = [](int32_t v, int32_t d) {
    // Adds in 64 bits and stops at the 32-bit limits, so a box pushed past an edge is squeezed
    // against it and does not wrap to the other side.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN, INT32_MAX));
  };
  auto move = [&](PsRect& r) {
    r.left = at(r.left, dx);
    r.right = at(r.right, dx);
    r.top = at(r.top, dy);
    r.bottom = at(r.bottom, dy);
  };
  for (IodRecord& r : page.records) {
    if (r.type == kNodeRegion) move(r.region.rect);
    if (r.type == kNodeCell) move(r.cell.rect);
    if (r.type == kNodeChar) move(r.chr.rect);
  }
}

bool SynthesizeWorst(const SynthOptions& opt, SynthPage& page, std::string& error) {
  if (opt.kind == "far" || opt.kind == "far-negative") {
    SynthOptions o = opt;
    // The changed kind sends the nested call down the ordinary path, so the recursion is one level
    // deep. Title, header, footer and skew apply as they do for "columns".
    o.kind = "columns";
    if (!Synthesize(o, page, error)) return false;
    const int32_t w = page.pageWidth, h = page.pageHeight;
    if (opt.kind == "far") {
      // Puts the page's bottom right corner at INT32_MAX - 1 in both directions. The page size
      // itself is not changed.
      Shift(page, INT32_MAX - w - 1, INT32_MAX - h - 1);
    } else {
      Shift(page, INT32_MIN + 1, INT32_MIN + 1);
    }
    return true;
  }
  page = SynthPage{};
  // Several builders loop until Full(), so a missing target has to become a positive one before
  // they run.
  const int32_t chars = opt.targetChars > 0 ? opt.targetChars : 2000;
  SynthOptions o = opt;
  o.targetChars = chars;
  // A turn would leave the 32-bit range.
  if (opt.kind == "huge" || opt.kind == "spread") o.skewDegrees = 0;
  Builder b(o, page);
  b.Page();
  if (opt.kind == "stacked") {
    b.Stacked(kBodyChar);
  } else if (opt.kind == "longline") {
    const int32_t adv = kBodyChar + kBodyChar / 10;
    page.pageWidth = 2 * kMarginX + chars * adv;
    b.LongLine(kBodyChar, chars);
  } else if (opt.kind == "tinyregions") {
    const int32_t perRow = (page.pageWidth - 2 * kMarginX) / (kMinChar * 3 / 2);
    // Uses the same step as TinyRegions(), and the two must change together. For 2000 characters
    // there are 15 rows of 15 pixels, so the page is 825 high.
    page.pageHeight = kMarginTop + kMarginBottom + (chars / perRow + 1) * (kMinChar * 3 / 2);
    b.TinyRegions(kMinChar);
  } else if (opt.kind == "pairs" || opt.kind == "vpairs") {
    b.Pairs(opt.kind == "vpairs");
  } else if (opt.kind == "staircase") {
    b.Staircase(kBodyChar);
  } else if (opt.kind == "finestairs") {
    b.Staircase(kFineStairChar);
  } else if (opt.kind == "crossing") {
    b.Crossing(kBodyChar);
  } else if (opt.kind == "spread") {
    b.Spread(kBodyChar);
  } else if (opt.kind == "overlapping") {
    const int32_t perRow = (page.pageWidth - 2 * kMarginX) / (kMinChar / 2);
    // Rows are half a box apart here, so the last box reaches past its own step; the extra
    // kMinChar covers that.
    page.pageHeight = kMarginTop + kMarginBottom + (chars / perRow + 2) * (kMinChar / 2) + kMinChar;
    b.Overlapping(kMinChar);
  } else {  // huge
    page.pageWidth = INT32_MAX;
    page.pageHeight = INT32_MAX;
    b.Huge();
  }
  return true;
}

}  // namespace

// The options are checked before the page is reset, so a refused request leaves the caller's page
// as it was and sets error.
bool Synthesize(const SynthOptions& opt, SynthPage& page, std::string& error) {
  if (std::find(AllSynthKinds().begin(), AllSynthKinds().end(), opt.kind) == AllSynthKinds().end()) {
    error = "unknown kind '" + opt.kind + "'";
    return false;
  }
  if (opt.columns < 1 || opt.columns > 4) {
    error = "columns must be 1 to 4";
    return false;
  }
  if (std::find(WorstKinds().begin(), WorstKinds().end(), opt.kind) != WorstKinds().end() ||
      std::find(SearchWorstKinds().begin(), SearchWorstKinds().end(), opt.kind) != SearchWorstKinds().end()) {
    return SynthesizeWorst(opt, page, error);
  }
  page = SynthPage{};
  int32_t s = kBodyChar;
  // Must come before the limits below and before any box is written, since it may raise the page
  // height.
  Scale(opt, page, s);
  Builder b(opt, page);
  b.Page();
  const int32_t bottom = page.pageHeight - kMarginBottom;
  int32_t y = kMarginTop;
  // Comes before the body and takes draws, so switching it on changes all the text after it for
  // the same seed. The footer is last and has no such effect.
  if (opt.header) b.RunningHead();
  if (opt.kind == "vertical") {
    int32_t right = page.pageWidth - kMarginX;
    if (opt.title) {
      // A vertical title down the right edge.
      const int32_t x = right - kTitleChar;
      // The height is eight characters of 80 with a gap of 8 after each, 704 pixels. The body then
      // ends 100 pixels to the left of the title.
      b.Region(kRegionVerticalText, PsRect{x, y, right, y + 8 * 88});
      b.VTextLine(x, y, y + 8 * 88, kTitleChar, 8, false);
      right = x - 100;
    }
    b.VColumns(kMarginX, right, y, bottom, s);
  } else {
    const int32_t x0 = kMarginX, x1 = page.pageWidth - kMarginX;
    if (opt.title) y = b.Title(x0, x1, y);
    if (opt.kind == "columns") {
      b.HColumns(y, bottom, s);
    } else if (opt.kind == "table") {
      // Text takes the upper third. The table follows after 60 pixels and is 480 high, and the
      // lower text starts 80 below it: on a standard untitled page 1269, 1329 and 1889.
      const int32_t mid = y + (bottom - y) / 3;
      b.Region(kRegionHorizontalText, PsRect{x0, y, x1, mid});
      b.HParagraphs(x0, x1, y, mid, s);
      b.Table(x0, x1, mid + 60, 4, 3);
      const int32_t below = mid + 60 + 4 * 120 + 80;
      b.Region(kRegionHorizontalText, PsRect{x0, below, x1, bottom});
      b.HParagraphs(x0, x1, below, bottom, s);
    } else if (opt.kind == "pictures") {
      const int32_t mid = y + (bottom - y) / 2;
      // Text stops 160 above the middle and resumes 560 below it, which clears the rule and the
      // picture by at least 40 pixels.
      b.HColumns(y, mid - 160, s);
      b.Picture(PsRect{x0, mid - 120, x1, mid - 114});  // a rule
      b.Picture(PsRect{x0 + 300, mid - 60, x1 - 300, mid + 500});
      b.HColumns(mid + 560, bottom, s);
    } else {  // mixed
      const int32_t mid = y + (bottom - y) / 2;
      b.HColumns(y, mid, s);
      b.Picture(PsRect{x0, mid + 40, x0 + 900, mid + 640});
      b.Table(x0 + 1000, x1, mid + 40, 4, 2);
      // The picture ends at mid + 640 and the table at mid + 520, so this start clears both. If
      // the upper columns reached the target, nothing is added here.
      b.HColumns(mid + 700, bottom, s);
    }
  }
  if (opt.footer) b.FootLine();
  return true;
}

}  // namespace pstool
