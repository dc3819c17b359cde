// Line and region boxes, the page slope and its correction, and the line
// measures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>

#include "stage1/ciod2xod.h"
#include "stage1/geometry.h"
#include "stage1/removal.h"
#include "support/sld_fixtures.h"
#include "support/records.h"
#include "support/xod_fixtures.h"

using namespace pstest;
using ps::NodeIndex;
using ps::Xnode;

namespace {

struct Page {
  ps::XOD xod;
  ps::XodTree& t = xod.nodes;
  explicit Page(int32_t width = 2480, int32_t height = 3508) { pstest::NewXod(xod, width, height, 300); }
  NodeIndex Region(uint16_t type, PsRect r = PsRect{0, 0, 2000, 3000}) { return AddXRegion(xod, type, r); }
  Xnode At(NodeIndex n) const { return t.GetPayload(n); }
  // The boxes of a node's children, in order, as one string.
  std::string ChildRects(NodeIndex n) const {
    std::string s;
    for (NodeIndex c = t.FirstChild(n); t.IsValid(c); c = t.NextSibling(c)) s += RectStr(t.PayloadRef(c).rect);
    return s;
  }
};

double PageSlope(ps::XodTree& t) {
  ps::ComputeRects(t);
  ps::SlopeCalc calc;
  calc.Run(t);
  return calc.slope;
}

std::vector<PsRect> Boxes(std::initializer_list<PsRect> l) { return l; }

// n boxes w x h along a line starting at (x, y), one every `step` pixels
// along and `drift` pixels across per character.
std::vector<PsRect> Slanted(bool vertical, int32_t x, int32_t y, int n, int32_t w, int32_t h, int32_t step,
                            int32_t drift) {
  std::vector<PsRect> v;
  for (int k = 0; k < n; ++k) {
    const int32_t l = vertical ? x + drift * k : x + step * k;
    const int32_t t = vertical ? y + step * k : y + drift * k;
    v.push_back(PsRect{l, t, l + w, t + h});
  }
  return v;
}

}  // namespace

TEST(ComputeRects, LineAndTextRegionBoxesAreUnionsWithoutSpaces) {
  Page p;
  const NodeIndex h = p.Region(ps::kXHTextRegion, PsRect{0, 0, 9, 9});
  // The space carries a box here to show it is left out; the tab's box is
  // empty as the build makes it.
  const NodeIndex line = AddXLineOfChars(p.t, h, ps::kXHLine, Boxes({{10, 20, 30, 44}, {500, 0, 600, 10}, {}, {40, 18, 60, 40}}),
                                  {0x4E00, 0x20, 0x09, 0x4E01});
  const NodeIndex blank = AddXLineOfChars(p.t, h, ps::kXHLine, Boxes({{}, {}}), {0x09, 0x0D});
  AddXLineOfChars(p.t, h, ps::kXHLine, Boxes({{20, 100, 50, 130}}));
  const NodeIndex empty = p.Region(ps::kXVTextRegion, PsRect{1, 1, 5, 5});
  AddXLineOfChars(p.t, empty, ps::kXVLine, Boxes({{}}), {0x0D});
  const NodeIndex pic = p.Region(ps::kXPictureRegion, PsRect{7, 7, 70, 70});
  const NodeIndex table = p.Region(ps::kXTableRegion, PsRect{8, 8, 80, 80});
  const NodeIndex cellLine = AddXLineOfChars(p.t, p.t.AppendChild(XCell(PsRect{8, 8, 40, 40}), table), ps::kXHLine,
                                      Boxes({{10, 10, 20, 20}}));
  ps::ComputeRects(p.t);
  EXPECT_EQ(RectStr(p.At(line).rect), "[10,18,60,44]");
  EXPECT_EQ(RectStr(p.At(blank).rect), "[0,0,0,0]");
  EXPECT_EQ(RectStr(p.At(h).rect), "[10,18,60,130]");
  EXPECT_EQ(RectStr(p.At(h).region.inputRect), "[0,0,9,9]");
  EXPECT_EQ(RectStr(p.At(empty).rect), "[0,0,0,0]");
  EXPECT_EQ(RectStr(p.At(pic).rect), "[7,7,70,70]");
  EXPECT_EQ(RectStr(p.At(table).rect), "[8,8,80,80]");
  EXPECT_EQ(RectStr(p.At(cellLine).rect), "[10,10,20,20]");
}

TEST(MeasureLines, ThreeCharacterExampleInBothOrientationsAndInACell) {
  Page p;
  const NodeIndex h = AddXLineOfChars(p.t, p.Region(ps::kXHTextRegion), ps::kXHLine,
                               Boxes({{0, 0, 24, 24}, {26, 0, 50, 24}, {52, 0, 76, 24}}));
  const NodeIndex v = AddXLineOfChars(p.t, p.Region(ps::kXVTextRegion), ps::kXVLine,
                               Boxes({{0, 0, 24, 24}, {0, 26, 24, 50}, {0, 52, 24, 76}}));
  const NodeIndex table = p.Region(ps::kXTableRegion);
  const NodeIndex c = AddXLineOfChars(p.t, p.t.AppendChild(XCell(PsRect{0, 0, 80, 30}), table), ps::kXHLine,
                               Boxes({{0, 0, 24, 24}, {26, 0, 50, 24}, {52, 0, 76, 24}}));
  ps::ComputeRects(p.t);
  EXPECT_EQ(RectStr(p.At(h).rect), "[0,0,76,24]");
  ps::MeasureLines(p.t);
  for (NodeIndex line : {h, v, c}) {
    const Xnode l = p.At(line);
    EXPECT_EQ(l.line.charSize, 198) << line;
    EXPECT_EQ(l.line.centre, 96) << line;
    EXPECT_EQ(l.line.sizeSamples, 5) << line;
    EXPECT_EQ(l.line.centreSamples, 3) << line;
  }

  // The first step alone, from the seeds 192 and 96 taken from the box.
  Xnode seeded = p.At(h);
  seeded.line.charSize = 192;
  seeded.line.centre = 96;
  p.t.SetPayload(seeded, h);
  ps::XLAcalc::RefineLine(p.t, h, 0.4f, false);
  EXPECT_EQ(p.At(h).line.charSize, 198);
  EXPECT_EQ(p.At(h).line.sizeSamples, 5);
}

TEST(MeasureLines, LinesWithoutSamplesKeepTheirBoxValues) {
  Page p;
  const NodeIndex h = p.Region(ps::kXHTextRegion);
  // ASCII letters (and the space) are never sampled.
  const NodeIndex ascii = AddXLineOfChars(p.t, h, ps::kXHLine, Boxes({{10, 100, 30, 130}, {32, 104, 50, 130}, {}, {60, 100, 80, 126}}),
                                   {'A', 'g', 0x20, '~'});
  // Far down the page the centre keeps only its low 16 bits:
  // 4 x (8192 + 8216) = 65632 -> 96; no character is near that centre.
  const NodeIndex deep = AddXLineOfChars(p.t, h, ps::kXHLine, Boxes({{0, 8192, 24, 8216}}));
  // A vertical line also asks for the previous box's right edge: with
  // right edges at 0 no pitch is taken.
  const NodeIndex edge = AddXLineOfChars(p.t, p.Region(ps::kXVTextRegion), ps::kXVLine,
                                  Boxes({{-24, 0, 0, 24}, {-24, 26, 0, 50}, {-24, 52, 0, 76}}));
  ps::ComputeRects(p.t);
  ps::MeasureLines(p.t);
  const Xnode a = p.At(ascii);
  EXPECT_EQ(a.line.charSize, 30 * 8);
  EXPECT_EQ(a.line.centre, 230 * 4);
  EXPECT_EQ(a.line.sizeSamples, 1);
  EXPECT_EQ(a.line.centreSamples, 1);
  const Xnode d = p.At(deep);
  EXPECT_EQ(d.line.centre, 96);
  EXPECT_EQ(d.line.centreSamples, 1);
  EXPECT_EQ(d.line.charSize, 192);
  EXPECT_EQ(d.line.sizeSamples, 1);
  const Xnode e = p.At(edge);
  EXPECT_EQ(e.line.charSize, 192);
  EXPECT_EQ(e.line.sizeSamples, 3);
  // Its centre -96 is stored as 65440 and compared as that, so no
  // character centre (-96) is near it.
  EXPECT_EQ(e.line.centre, 65440);
  EXPECT_EQ(e.line.centreSamples, 1);
}

TEST(SlopeCalc, LeastSquaresSlopeOfHorizontalAndVerticalLines) {
  // Horizontal: down 2 pixels every 100 along, dy/dx = 0.02.
  Page h;
  const NodeIndex hr = h.Region(ps::kXHTextRegion);
  AddXLineOfChars(h.t, hr, ps::kXHLine, Slanted(false, 100, 1000, 5, 20, 20, 100, 2));
  EXPECT_NEAR(PageSlope(h.t), 0.02, 1e-12);
  // A one-character line adds nothing; a line of ASCII counts the same.
  AddXLineOfChars(h.t, hr, ps::kXHLine, Boxes({{100, 1500, 120, 1520}}));
  AddXLineOfChars(h.t, hr, ps::kXHLine, Slanted(false, 100, 2000, 5, 20, 20, 100, 0), {'a', 'b', 'c', 'd', 'e'});
  EXPECT_NEAR(PageSlope(h.t), 0.02 * 5 / 10, 1e-12);

  // Vertical: 2 pixels to the left every 100 down is the same turn of the
  // page as the horizontal line above; the vertical slope enters negated.
  Page v;
  AddXLineOfChars(v.t, v.Region(ps::kXVTextRegion), ps::kXVLine, Slanted(true, 1000, 100, 5, 20, 20, 100, -2));
  EXPECT_NEAR(PageSlope(v.t), 0.02, 1e-12);
}

TEST(SlopeCalc, CharactersFarFromTheLineCentreAreNotUsed) {
  // Four characters on a level line; a comma low down lies 0.85 of the
  // line's height off the centre and is left out, so the slope stays 0.
  Page p;
  AddXLineOfChars(p.t, p.Region(ps::kXHTextRegion), ps::kXHLine,
           Boxes({{0, 1000, 40, 1040}, {44, 1000, 84, 1040}, {88, 1034, 96, 1040}, {100, 1000, 140, 1040},
                  {144, 1000, 184, 1040}}));
  EXPECT_EQ(PageSlope(p.t), 0.0);
}

TEST(SlopeCalc, ProductsWrapIn32BitsSoALoneFarCharacterContributes) {
  // t = 60040 and o = 40040: t*t and t*o wrap in 32 bits, so the lone
  // character's D and N are both -2^32 and it contributes slope 1 with
  // weight 1 next to a level line of five.
  Page p;
  const NodeIndex r = p.Region(ps::kXHTextRegion);
  AddXLineOfChars(p.t, r, ps::kXHLine, Slanted(false, 100, 1000, 5, 20, 20, 100, 0));
  AddXLineOfChars(p.t, r, ps::kXHLine, Boxes({{30000, 20000, 30040, 20040}}));
  EXPECT_DOUBLE_EQ(PageSlope(p.t), 1.0 / 6.0);
}

TEST(CorrectSlope, HorizontalPageIsStraightenedAndEdgesUndoMovesPerAxis) {
  // Characters k = 0..4 at x = 100 + 100k, y = 1000 + 2k. Each moves by
  // dx = 20 and dy = 2 + 2k, so all tops come to 998. The page is 530 wide:
  // the last character's x move (to 520..540) is undone, its y move stays.
  Page p(530, 3000);
  const NodeIndex text = p.Region(ps::kXHTextRegion);
  const NodeIndex line = AddXLineOfChars(p.t, text, ps::kXHLine, Slanted(false, 100, 1000, 5, 20, 20, 100, 2));
  const NodeIndex table = p.Region(ps::kXTableRegion, PsRect{100, 2000, 300, 2100});
  p.t.AppendChild(XCell(PsRect{100, 2000, 200, 2100}), table);
  const NodeIndex pic = p.Region(ps::kXPictureRegion, PsRect{400, 2000, 500, 2200});
  ps::CorrectSlope(p.xod);
  EXPECT_EQ(p.ChildRects(line),
            "[120,998,140,1018][220,998,240,1018][320,998,340,1018][420,998,440,1018][500,998,520,1018]");
  EXPECT_EQ(RectStr(p.At(table).rect), "[141,1996,341,2096]");
  EXPECT_EQ(p.ChildRects(table), "[141,1997,241,2097]");
  EXPECT_EQ(RectStr(p.At(pic).rect), "[400,2000,500,2200]");
  // Line and text region boxes still show the slant until the second
  // ComputeRects.
  EXPECT_EQ(RectStr(p.At(line).rect), "[100,1000,520,1028]");
  ps::ComputeRects(p.t);
  EXPECT_EQ(RectStr(p.At(line).rect), "[120,998,520,1018]");
  EXPECT_EQ(RectStr(p.At(text).rect), "[120,998,520,1018]");
  // The original boxes are kept.
  EXPECT_EQ(RectStr(p.t.PayloadRef(p.t.FirstChild(line)).chr.inputRect), "[100,1000,120,1020]");
}

TEST(CorrectSlope, VerticalPageIsStraightened) {
  // Characters k = 0..4 at y = 100 + 100k, x = 1000 - 2k: each moves by
  // dx = 2 + 2k and dy = 20, so all lefts come to 1002.
  Page p;
  const NodeIndex line = AddXLineOfChars(p.t, p.Region(ps::kXVTextRegion), ps::kXVLine,
                                  Slanted(true, 1000, 100, 5, 20, 20, 100, -2));
  ps::CorrectSlope(p.xod);
  EXPECT_EQ(p.ChildRects(line),
            "[1002,80,1022,100][1002,180,1022,200][1002,280,1022,300][1002,380,1022,400][1002,480,1022,500]");
}

TEST(CorrectSlope, PageWithoutUsableLineMovesNothing) {
  Page p;
  const NodeIndex r = p.Region(ps::kXHTextRegion);
  AddXLineOfChars(p.t, r, ps::kXHLine, Boxes({{100, 1000, 120, 1020}}));
  AddXLineOfChars(p.t, r, ps::kXHLine, Boxes({{100, 1100, 120, 1120}, {100, 1090, 120, 1130}}));  // one x centre
  AddXLineOfChars(p.t, r, ps::kXHLine, Boxes({{}, {}}), {0x20, 0x09});
  const NodeIndex table = p.Region(ps::kXTableRegion, PsRect{100, 2000, 300, 2100});
  p.t.AppendChild(XCell(PsRect{2379, 3407, 2381, 3409}), table);
  EXPECT_EQ(PageSlope(p.t), 0.0);
  ps::CorrectSlope(p.xod);
  for (int32_t i = 0; i < p.t.SlotCount(); ++i) {
    const Xnode x = p.At(static_cast<NodeIndex>(i));
    if (x.type == ps::kXChar || x.type == ps::kXCell) {
      EXPECT_EQ(RectStr(x.rect), RectStr(x.chr.inputRect)) << i;  // same offsets in both areas
    }
  }
  EXPECT_EQ(RectStr(p.At(table).rect), "[100,2000,300,2100]");
}

TEST(Shifter, AbsurdSlopesConvertToMinInt32AndAreUndoneAtTheEdges) {
  for (double slope : {1e12, -1e12}) {
    Page p;
    const NodeIndex line = AddXLineOfChars(p.t, p.Region(ps::kXHTextRegion), ps::kXHLine,
                                    Boxes({{100, 1000, 120, 1020}, {200, 1000, 220, 1020}}));
    ps::Shifter shifter;
    shifter.Apply(p.xod, slope);
    EXPECT_EQ(p.ChildRects(line), "[100,1000,120,1020][200,1000,220,1020]") << slope;
  }
}

// The conversion the shift truncates with, against its portable form, at
// the edges of the int32 range and beyond.
TEST(Shifter, TruncationEqualsThePortableFormAtTheEdges) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (double d : {0.0, -0.0, 0.5, -0.5, 0.9999, -0.9999, 1.5, -1.5, 2147483647.0, 2147483647.9, 2147483648.0,
                   -2147483648.0, -2147483648.9, -2147483649.0, 1e300, -1e300, inf, -inf, nan, 4.9e-324}) {
    EXPECT_EQ(ps::TruncToI32(d), ps::TruncToI32Portable(d)) << d;
  }
}

namespace {

// A page of `lines` lines of `perLine` 40-pixel characters, horizontal or
// vertical, turned by `degrees` about the page centre (character centres
// turned, boxes kept upright, as a recogniser reports them).
std::vector<IodRecord> TurnedPage(bool vertical, double degrees, int lines, int perLine) {
  const double a = degrees * 3.14159265358979323846 / 180.0;
  const double cx = 1240, cy = 1754;
  std::vector<IodRecord> recs = {
      RegionRec(vertical ? kRegionVerticalText : kRegionHorizontalText, PsRect{200, 200, 2280, 3300})};
  for (int l = 0; l < lines; ++l) {
    recs.push_back(LineRec());
    for (int k = 0; k < perLine; ++k) {
      // Vertical lines run right to left, characters top to bottom.
      const double x = vertical ? 2000 - 60.0 * l : 400 + 44.0 * k;
      const double y = vertical ? 600 + 44.0 * k : 600 + 60.0 * l;
      const double tx = cx + (x - cx) * std::cos(a) - (y - cy) * std::sin(a);
      const double ty = cy + (x - cx) * std::sin(a) + (y - cy) * std::cos(a);
      const int32_t l0 = static_cast<int32_t>(std::lround(tx)) - 20;
      const int32_t t0 = static_cast<int32_t>(std::lround(ty)) - 20;
      recs.push_back(CharRec(0x3042, PsRect{l0, t0, l0 + 40, t0 + 40}));
    }
  }
  return recs;
}

// Largest spread, over the lines, of the characters' centres across the
// line (doubled, in pixels).
int32_t WorstSpread(const ps::XodTree& t) {
  int32_t worst = 0;
  const NodeIndex region = t.FirstChild(0);
  for (NodeIndex line = t.FirstChild(region); t.IsValid(line); line = t.NextSibling(line)) {
    const bool vertical = t.PayloadRef(line).type == ps::kXVLine;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (NodeIndex c = t.FirstChild(line); t.IsValid(c); c = t.NextSibling(c)) {
      const PsRect& r = t.PayloadRef(c).rect;
      const int32_t across = vertical ? r.left + r.right : r.top + r.bottom;
      lo = std::min(lo, across);
      hi = std::max(hi, across);
    }
    worst = std::max(worst, hi - lo);
  }
  return worst;
}

}  // namespace

TEST(CorrectSlope, TurnedPagesOfEitherOrientationComeOutStraight) {
  for (bool vertical : {false, true}) {
    for (double degrees : {0.8, -0.8}) {
      const std::vector<IodRecord> recs = TurnedPage(vertical, degrees, 6, 20);
      ps::XOD built;
      ASSERT_EQ(ps::BuildXod(recs.data(), static_cast<int32_t>(recs.size()), built), kDocOk);
      // Before: each line drifts by some 12 pixels across (24 doubled).
      EXPECT_GE(WorstSpread(built.nodes), 22) << vertical << " " << degrees;
      // Both orientations see the same turn.
      EXPECT_NEAR(PageSlope(built.nodes), std::tan(degrees * 3.14159265358979323846 / 180.0), 2e-4)
          << vertical << " " << degrees;

      ps::XOD xod;
      ASSERT_EQ(ConvertRecords(recs, xod), 0);
      EXPECT_LE(WorstSpread(xod.nodes), 4) << vertical << " " << degrees;
    }
  }
}

namespace {

template <typename Pick>
NodeIndex AddRandomRegion(ps::XodTree& t, uint16_t type, int32_t number, Pick& pick) {
  return t.AppendChild(XRegion(type, PsRect{pick(0, 1000), pick(0, 1000), pick(1000, 2400), pick(1000, 3400)}, number), 0);
}

// A random XOD with the shapes the record build makes: text regions of
// both orientations, tables with cells, pictures; lines of CJK, ASCII and
// blank characters with boxes near the line, some empty or inverted, some
// at the ends of the 32-bit range, and now and then a line too long for
// the sample buffer. With `straight`, the page has no slope.
void RandomXod(ps::XOD& xod, uint32_t seed, bool straight) {
  std::mt19937 rng(seed);
  auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  pstest::NewXod(xod, 2480, 3508, 300);
  ps::XodTree& t = xod.nodes;
  const uint16_t codes[] = {0x4E00, 0xAC00, 0x3002, 0x20, 0x09, 0x0D, 'A', '7', 0x7F, 0xD800};
  auto addLine = [&](ps::NodeIndex parent, uint16_t type) {
    const NodeIndex line = t.AppendChild(ps::MakeXnode(type), parent);
    const int32_t n = pick(0, 9) == 0 ? pick(500, 700) : pick(1, 12);
    const int32_t size = pick(1, 60), across = pick(0, 3000), drift = straight ? 0 : pick(-3, 3);
    int32_t along = pick(-50, 2000);
    for (int32_t k = 0; k < n; ++k) {
      const uint16_t code = codes[pick(0, 9)];
      int32_t a = along, c = across + (straight ? 0 : drift * k + pick(-2, 2));
      int32_t w = size + pick(-size / 3, size / 3), h = straight ? size : size + pick(-size / 3, size / 3);
      PsRect r = type == ps::kXVLine ? PsRect{c, a, c + h, a + w} : PsRect{a, c, a + w, c + h};
      switch (straight ? -1 : pick(0, 40)) {
        case 0: r = PsRect{0, 0, 0, 0}; break;
        case 1: std::swap(r.left, r.right); break;
        case 2: r = PsRect{INT32_MAX - 5, INT32_MIN + 3, INT32_MIN + 10, INT32_MAX}; break;
        case 3: r.bottom = r.top; break;
        default: break;
      }
      if (code == 0x20 || code == 0x09 || code == 0x0D) r = PsRect{0, 0, 0, 0};
      t.AppendChild(XChar(code, r), line);
      along += size + pick(-2, 8);
    }
  };
  const int32_t regions = pick(1, 8);
  for (int32_t i = 0; i < regions; ++i) {
    switch (pick(0, 5)) {
      case 0: {
        const NodeIndex table = AddRandomRegion(t, ps::kXTableRegion, i, pick);
        for (int32_t c = pick(0, 3); c > 0; --c) {
          const NodeIndex cell = t.AppendChild(XCell(PsRect{pick(0, 900), pick(0, 900), pick(900, 2000), pick(900, 3000)}), table);
          for (int32_t l = pick(0, 2); l > 0; --l) addLine(cell, ps::kXHLine);
        }
        break;
      }
      case 1: AddRandomRegion(t, ps::kXPictureRegion, i, pick); break;
      default: {
        const uint16_t type = pick(0, 1) ? ps::kXHTextRegion : ps::kXVTextRegion;
        const NodeIndex region = AddRandomRegion(t, type, i, pick);
        for (int32_t l = pick(1, 6); l > 0; --l) addLine(region, type == ps::kXHTextRegion ? ps::kXHLine : ps::kXVLine);
      }
    }
  }
}

std::string Bytes(const ps::XOD& xod) {
  std::ostringstream os;
  xod.Write(os);
  return os.str();
}

// The line boxes of `fused` made as the record build makes them, then
// the one driver on it against the steps one by one on `steps`: the same
// slope to the bit and the same tree. The slope goes to *slope.
void DriverAsTheSteps(ps::XOD& fused, ps::XOD& steps, const std::string& what, double* slope = nullptr) {
  {
    ps::XLBcalc lines;
    lines.Run(fused.nodes);
  }
  const double a = ps::CorrectAndMeasure(fused);
  const double b = pstest::CorrectAndMeasureBySteps(steps);
  if (slope != nullptr) *slope = a;
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << what;
  ASSERT_EQ(Bytes(fused), Bytes(steps)) << what;
}

}  // namespace

// The drivers run the walkers' passes without the walk, and MeasureLines
// refines from samples read once; the walk clients are the reference.
TEST(Stage1Drivers, EqualTheWalkClientsOnRandomTrees) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    ps::XOD fast, walk;
    const bool straight = seed % 5 == 0;
    RandomXod(fast, seed, straight);
    RandomXod(walk, seed, straight);
    ASSERT_EQ(Bytes(fast), Bytes(walk));

    ps::ComputeRects(fast.nodes);
    {
      ps::XLBcalc lines;
      lines.Run(walk.nodes);
      ps::XRBcalc regions;
      regions.Run(walk.nodes);
    }
    ASSERT_EQ(Bytes(fast), Bytes(walk)) << "ComputeRects, seed " << seed;

    const double slope = ps::CorrectSlope(fast);
    ps::SlopeCalc calc;
    calc.Run(walk.nodes);
    ps::Shifter shifter;
    shifter.Apply(walk, calc.slope);
    EXPECT_EQ(std::memcmp(&slope, &calc.slope, sizeof slope), 0) << "seed " << seed;
    if (straight) {
      EXPECT_EQ(slope, 0.0) << "seed " << seed;
    }
    // Stage 1 recomputes the boxes only after a shift.
    if (slope != 0.0) ps::ComputeRects(fast.nodes);
    {
      ps::XLBcalc lines;
      lines.Run(walk.nodes);
      ps::XRBcalc regions;
      regions.Run(walk.nodes);
    }
    ASSERT_EQ(Bytes(fast), Bytes(walk)) << "CorrectSlope, seed " << seed;

    ps::MeasureLines(fast.nodes);
    ps::XLAcalc measure;
    measure.Run(walk.nodes);
    ASSERT_EQ(Bytes(fast), Bytes(walk)) << "MeasureLines, seed " << seed;
  }
}

// Lines of every length up to a few groups of samples and at the buffer's
// capacity (the fused driver buffers a line's children), in both
// orientations, with boxes at the edges of the arithmetic: flat, inverted,
// huge, at the ends of the 32-bit range, and lines whose box is all zero
// (charSize 0, where no size is near) or whose characters have no pitch.
// The buffered refinement (taken four samples at a time) and the fused
// driver against the walk clients, one sample at a time.
TEST(Stage1Drivers, BufferedRefinementEqualsTheWalkOnOddBoxes) {
  const PsRect odd[] = {{10, 10, 34, 34},        {36, 11, 60, 35},          {62, 10, 62, 34},
                        {90, 40, 70, 10},         {0, 0, 0, 0},              {-24, 5, 0, 29},
                        {INT32_MAX - 5, INT32_MIN + 3, INT32_MIN + 10, INT32_MAX},
                        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {100, 20, 101, 20},
                        {5, 5, 268435460, 6},    {-3, -3, 3, 3},            {1, 0, 2, 268435456}};
  const uint16_t codes[] = {0x4E00, 0xAC00, 'A', 0x20, 0x09, 0x3002, 0x7F};
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    ps::XOD fused, steps, walk;
    for (ps::XOD* x : {&fused, &steps, &walk}) pstest::NewXod(*x, 2480, 3508, 300);
    std::mt19937 again = rng;
    for (ps::XOD* x : {&fused, &steps, &walk}) {
      rng = again;
      for (uint16_t type : {ps::kXHLine, ps::kXVLine}) {
        const NodeIndex region =
            AddXRegion(*x, type == ps::kXHLine ? ps::kXHTextRegion : ps::kXVTextRegion, PsRect{0, 0, 2000, 3000});
        for (int32_t n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 511, 512, 513}) {
          std::vector<PsRect> boxes;
          std::vector<uint16_t> cs;
          const bool flat = pick(0, 4) == 0;
          for (int32_t k = 0; k < n; ++k) {
            PsRect r = odd[pick(0, 11)];
            if (pick(0, 1)) {
              const int32_t a = 40 * k + pick(-3, 3), c = pick(-2, 2), sz = pick(20, 28);
              r = type == ps::kXVLine ? PsRect{c, a, c + sz, a + sz} : PsRect{a, c, a + sz, c + sz};
            }
            if (flat) r.bottom = r.top;
            const uint16_t code = codes[pick(0, 6)];
            if (code == 0x20 || code == 0x09) r = PsRect{0, 0, 0, 0};
            boxes.push_back(r);
            cs.push_back(code);
          }
          AddXLineOfChars(x->nodes, region, type, boxes, cs);
        }
      }
    }
    ASSERT_EQ(Bytes(fused), Bytes(walk));
    ASSERT_NO_FATAL_FAILURE(DriverAsTheSteps(fused, steps, "seed " + std::to_string(seed)));
    // The walk clients on the same steps.
    ps::SlopeCalc calc;
    {
      ps::XLBcalc lines;
      lines.Run(walk.nodes);
      ps::XRBcalc regions;
      regions.Run(walk.nodes);
    }
    calc.Run(walk.nodes);
    if (calc.slope != 0.0) {
      ps::Shifter shifter;
      shifter.Apply(walk, calc.slope);
      ps::XLBcalc lines;
      lines.Run(walk.nodes);
      ps::XRBcalc regions;
      regions.Run(walk.nodes);
    }
    ps::XLAcalc measure;
    measure.Run(walk.nodes);
    ASSERT_EQ(Bytes(steps), Bytes(walk)) << "seed " << seed;
  }
}

// Stage 1 runs its geometry as one driver over a tree whose line boxes the
// record build made: the same bytes and slope as the steps one by one.
TEST(Stage1Drivers, CorrectAndMeasureEqualsTheStepsOnRandomTrees) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    ps::XOD fused, steps;
    const bool straight = seed % 5 == 0;
    RandomXod(fused, seed, straight);
    RandomXod(steps, seed, straight);
    ASSERT_NO_FATAL_FAILURE(DriverAsTheSteps(fused, steps, "seed " + std::to_string(seed)));
  }
}

// The whole of stage 1 on records (line boxes made during the build, then
// the one driver) against the record build and the steps one by one.
TEST(Stage1Drivers, StageOneEqualsTheStepsOnTurnedPages) {
  for (bool vertical : {false, true}) {
    for (double degrees : {0.0, 0.8, -0.8, 3.0}) {
      std::vector<IodRecord> recs = TurnedPage(vertical, degrees, 6, 20);
      // What the removals take and what the shift moves besides lines: an
      // empty line and an empty region, blanks, a table with a cell line,
      // and characters after the table that go to the last text line.
      const std::vector<IodRecord> more = {
          LineRec(), CharRec(0x20, PsRect{0, 0, 0, 0}), CharRec(0x09, PsRect{0, 0, 0, 0}),
          CharRec(0x3042, PsRect{900, 3000, 940, 3041}), LineRec(),
          RegionRec(kRegionHorizontalText, PsRect{10, 10, 50, 50}),
          RegionRec(kRegionTable, PsRect{300, 3100, 1500, 3400}), CellRec(PsRect{310, 3110, 900, 3390}, 7),
          LineRec(), CharRec('A', PsRect{320, 3120, 340, 3150}), CharRec(0x4E00, PsRect{345, 3121, 380, 3152}),
          CharRec(0x3042, PsRect{950, 3001, 990, 3040})};
      recs.insert(recs.end(), more.begin(), more.end());
      ps::XOD whole, steps;
      double slope = 0.0;
      ASSERT_EQ(ps::CIod2Xod(recs.data(), static_cast<int32_t>(recs.size()), ps::PageValues{300, 2480, 3508}, whole, slope),
                kDocOk);
      ASSERT_EQ(ps::BuildXod(recs.data(), static_cast<int32_t>(recs.size()), steps), kDocOk);
      double b = 0.0;
      ASSERT_TRUE(pstest::StageOneAfterBuildBySteps(steps, b));
      EXPECT_EQ(std::memcmp(&slope, &b, sizeof b), 0) << vertical << " " << degrees;
      EXPECT_EQ(Bytes(whole), Bytes(steps)) << vertical << " " << degrees;
    }
  }
}

// The fused driver walks a line's children as runs of consecutive slots
// and follows the sibling links between runs. Lines whose children lie
// scattered: appended in turn to several lines (every few slots), in
// long runs that cross the store's pages, in reused freed slots, moved
// between lines, and at the sample buffer's capacity, some of them cells'
// lines beside moving tables. Against the steps one by one.
TEST(Stage1Drivers, CorrectAndMeasureFollowsScatteredChildren) {
  const uint16_t codes[] = {0x4E00, 0xAC00, 0x3002, 0x20, 0x09, 'A', 0x7F};
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    ps::XOD fused, steps;
    for (ps::XOD* x : {&fused, &steps}) pstest::NewXod(*x, 2480, 3508, 300);
    const std::mt19937 start = rng;
    for (ps::XOD* x : {&fused, &steps}) {
      rng = start;
      ps::XodTree& t = x->nodes;
      const bool vertical = seed % 3 == 0;
      const NodeIndex region = AddXRegion(*x, vertical ? ps::kXVTextRegion : ps::kXHTextRegion, PsRect{0, 0, 2400, 3400});
      const NodeIndex table = AddXRegion(*x, ps::kXTableRegion, PsRect{100, 2000, 1500, 3000});
      const NodeIndex cell = AddXCell(*x, table, PsRect{110, 2010, 900, 2990});
      std::vector<NodeIndex> lines;
      const int32_t nLines = pick(1, 5);
      for (int32_t l = 0; l < nLines; ++l) {
        lines.push_back(t.AppendChild(ps::MakeXnode(vertical ? ps::kXVLine : ps::kXHLine), region));
      }
      if (seed % 4 == 0) lines.push_back(t.AppendChild(ps::MakeXnode(ps::kXHLine), cell));
      std::vector<int32_t> along(lines.size());
      for (size_t l = 0; l < lines.size(); ++l) along[l] = pick(0, 300);
      auto addChar = [&](size_t l) {
        const int32_t a = along[l], c = 100 + 60 * static_cast<int32_t>(l) + a / pick(20, 40), sz = pick(18, 30);
        along[l] += sz + pick(0, 6);
        const uint16_t code = codes[pick(0, 6)];
        PsRect r = vertical && lines[l] != lines.back() ? PsRect{c, a, c + sz, a + sz} : PsRect{a, c, a + sz, c + sz};
        if (code == 0x20 || code == 0x09) r = PsRect{0, 0, 0, 0};
        return t.AppendChild(XChar(code, r), lines[l]);
      };
      // In turn, then in runs of random length (some over a page).
      const int32_t turns = pick(0, 200);
      for (int32_t k = 0; k < turns; ++k) addChar(static_cast<size_t>(k) % lines.size());
      for (int32_t runs = pick(0, 6); runs > 0; --runs) {
        const size_t l = static_cast<size_t>(pick(0, static_cast<int32_t>(lines.size()) - 1));
        for (int32_t k = pick(1, pick(0, 3) == 0 ? 600 : 90); k > 0; --k) addChar(l);
      }
      // Freed slots reused (newest first) and children moved between lines.
      for (int32_t k = pick(0, 20); k > 0; --k) {
        const NodeIndex line = lines[static_cast<size_t>(pick(0, static_cast<int32_t>(lines.size()) - 1))];
        NodeIndex c = t.FirstChild(line);
        for (int32_t skip = pick(0, 30); skip > 0 && t.IsValid(t.NextSibling(c)); --skip) c = t.NextSibling(c);
        if (!t.IsValid(c)) continue;
        switch (pick(0, 2)) {
          case 0: t.DeleteSubtree(c); break;
          case 1: t.MoveToLastChild(c, lines[0]); break;
          default: addChar(static_cast<size_t>(pick(0, static_cast<int32_t>(lines.size()) - 1))); break;
        }
      }
      for (int32_t k = pick(0, 30); k > 0; --k) addChar(static_cast<size_t>(pick(0, static_cast<int32_t>(lines.size()) - 1)));
    }
    ASSERT_EQ(Bytes(fused), Bytes(steps));
    ASSERT_NO_FATAL_FAILURE(DriverAsTheSteps(fused, steps, "seed " + std::to_string(seed)));
  }
}

// The fused driver makes a text region's box as it leaves the region,
// in the same walk as the shift; the steps box the regions in a walk of
// their own afterwards, which does not enter tables, pictures or text
// regions. Regions where the two could part: a text region in a cell,
// one in another text region (kept as it is, lines and all), one straight
// in a table, and text regions holding a table, a character or nothing
// besides their lines. Turned and straight pages. (The build puts nothing
// below a picture, and the driver does not enter one.)
TEST(Stage1Drivers, CorrectAndMeasureBoxesTheRegionsTheStepsBox) {
  for (int32_t drift : {0, 1, -2}) {
    for (int32_t shape = 0; shape < 6; ++shape) {
      ps::XOD fused, steps;
      for (ps::XOD* x : {&fused, &steps}) {
        pstest::NewXod(*x, 2480, 3508, 300);
        ps::XodTree& t = x->nodes;
        int32_t across = 100;
        auto addLine = [&](NodeIndex parent) {
          const NodeIndex line = t.AppendChild(ps::MakeXnode(ps::kXHLine), parent);
          for (int32_t k = 0; k < 12; ++k) {
            const int32_t a = 200 + 40 * k, c = across + drift * k;
            t.AppendChild(XChar(k % 5 == 4 ? 'A' : 0x4E00, PsRect{a, c, a + 30, c + 31}), line);
          }
          across += 90;
          return line;
        };
        const NodeIndex outer = AddXRegion(*x, ps::kXHTextRegion, PsRect{7, 7, 9, 9});
        addLine(outer);
        switch (shape) {
          case 0: {
            const NodeIndex table = AddXRegion(*x, ps::kXTableRegion, PsRect{100, 1000, 1500, 2000});
            const NodeIndex cell = AddXCell(*x, table, PsRect{110, 1010, 900, 1990});
            addLine(t.AppendChild(XRegion(ps::kXHTextRegion, PsRect{1, 2, 3, 4}, 5), cell));
            break;
          }
          case 1: {
            const NodeIndex inner = t.AppendChild(XRegion(ps::kXHTextRegion, PsRect{1, 2, 3, 4}, 5), outer);
            addLine(inner);
            addLine(outer);
            break;
          }
          case 2: {
            const NodeIndex table = AddXRegion(*x, ps::kXTableRegion, PsRect{100, 1000, 1500, 2000});
            addLine(t.AppendChild(XRegion(ps::kXHTextRegion, PsRect{1, 2, 3, 4}, 5), table));
            AddXRegion(*x, ps::kXPictureRegion, PsRect{50, 50, 60, 60});
            break;
          }
          case 3: {
            const NodeIndex table = t.AppendChild(XRegion(ps::kXTableRegion, PsRect{100, 1000, 1500, 2000}, 6), outer);
            addLine(AddXCell(*x, table, PsRect{110, 1010, 900, 1990}));
            addLine(outer);
            break;
          }
          case 4:
            t.AppendChild(XChar(0x4E00, PsRect{2000, 3000, 2040, 3041}), outer);
            addLine(outer);
            break;
          default:
            AddXRegion(*x, ps::kXVTextRegion, PsRect{5, 5, 6, 6});
            break;
        }
      }
      const std::string what = std::to_string(drift) + " " + std::to_string(shape);
      double a = 0.0;
      ASSERT_NO_FATAL_FAILURE(DriverAsTheSteps(fused, steps, what, &a));
      EXPECT_EQ(drift == 0, a == 0.0) << what;
    }
  }
}

// The buffered step decides "near" in integers (below the ceiling of
// charSize * r) where the walk client compares in single precision: every
// charSize from 1 to 1,200 and 65,535 against sizes and pitches at every
// distance up to past the limit, at the three ratios, against RefineLine.
TEST(LineSamples, BufferedStepEqualsTheWalkAtTheEdgesOfNear) {
  ps::XOD xod;
  pstest::NewXod(xod, 2480, 3508, 300);
  ps::XodTree& t = xod.nodes;
  const NodeIndex region = AddXRegion(xod, ps::kXHTextRegion, PsRect{0, 0, 2000, 3000});
  const NodeIndex line = t.AppendChild(ps::MakeXnode(ps::kXHLine), region);
  // Sizes 8 k (k = 1..200) and pitches 4 x (the step of l + r) of every
  // residue; centres spread so that the centre test passes and fails.
  int32_t a = 0;
  for (int32_t k = 1; k <= 200; ++k) {
    const int32_t c = k % 7;
    t.AppendChild(XChar(0x4E00, PsRect{a, c, a + k, c + 1}), line);
    a += k / 2 + k % 5;
  }
  ps::LineSamples samples;
  ASSERT_TRUE(samples.Collect(t, line, false));
  for (int32_t cs = 1; cs <= 1201; ++cs) {
    const int32_t charSize = cs == 1201 ? 65535 : cs;
    for (float r : {0.4f, 0.2f, 0.1f}) {
      Xnode& walked = t.PayloadRef(line);
      walked.line.charSize = static_cast<uint16_t>(charSize);
      walked.line.centre = static_cast<uint16_t>(cs % 40);
      Xnode buffered = walked;
      samples.Refine(buffered, r);
      ps::XLAcalc::RefineLine(t, line, r, false);
      ASSERT_EQ(std::memcmp(&buffered, &t.PayloadRef(line), sizeof(Xnode)), 0) << charSize << " " << r;
    }
  }
}

namespace {

// Gather's reference: the children one sibling link at a time, as the
// walk clients take them.
int32_t GatherBySiblings(ps::XodTree& t, NodeIndex line, ps::LineSamples::Children& c) {
  int32_t k = 0;
  for (NodeIndex n = t.FirstChild(line); t.IsValid(n); n = t.SlotAt(n).nextSibling) {
    if (k == ps::LineSamples::kCapacity) return ps::LineSamples::kCapacity + 1;
    c.node[k++] = &t.PayloadRef(n);
  }
  return k;
}

}  // namespace

// Gather takes four slots at a time while their links run on and slot by
// slot where a run ends. Children appended in turn to several lines in
// runs of every length around a group of four (so that runs end at every
// place in a group), across the store's pages, with freed and reused slots
// inside runs, children moved away, and lines at the buffer's capacity.
// The same nodes in the same order, and the same count, as the walk.
TEST(LineSamples, GatherTakesTheChildrenTheSiblingWalkTakes) {
  auto ref = std::make_unique<ps::LineSamples::Children>();
  auto got = std::make_unique<ps::LineSamples::Children>();
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    Page page;
    ps::XodTree& t = page.t;
    const NodeIndex region = page.Region(ps::kXHTextRegion);
    std::vector<NodeIndex> lines;
    for (int32_t l = pick(1, 4); l > 0; --l) lines.push_back(t.AppendChild(ps::MakeXnode(ps::kXHLine), region));
    auto line = [&] { return lines[static_cast<size_t>(pick(0, static_cast<int32_t>(lines.size()) - 1))]; };
    for (int32_t runs = pick(1, 40); runs > 0; --runs) {
      const NodeIndex l = line();
      const int32_t n = pick(0, 5) == 0 ? pick(60, 520) : pick(1, 9);
      for (int32_t k = 0; k < n; ++k) t.AppendChild(XChar(0x4E00, PsRect{k, 0, k + 1, 1}), l);
    }
    for (int32_t k = pick(0, 12); k > 0; --k) {
      NodeIndex c = t.FirstChild(line());
      for (int32_t skip = pick(0, 40); skip > 0 && t.IsValid(t.NextSibling(c)); --skip) c = t.NextSibling(c);
      if (!t.IsValid(c)) continue;
      switch (pick(0, 2)) {
        case 0: t.DeleteSubtree(c); break;
        case 1: t.MoveToLastChild(c, line()); break;
        default: t.AppendChild(XChar(0xAC00, PsRect{0, 0, 1, 1}), line()); break;
      }
    }
    for (const NodeIndex l : lines) {
      const int32_t want = GatherBySiblings(t, l, *ref);
      ASSERT_EQ(ps::LineSamples::Gather(t, l, *got), want) << seed;
      const int32_t n = std::min(want, ps::LineSamples::kCapacity);
      for (int32_t k = 0; k < n; ++k) ASSERT_EQ(got->node[k], ref->node[k]) << seed << " " << k;
    }
  }
}

// The buffered centre test converts centre - middle where the walk
// converts middle - centre: the same absolute value, rounding included.
// Middles 2^24 and more away from the centre (where the conversion
// rounds), 2^31 away (INT32_MIN either way) and close by, each with
// heights that put the quotient just below, at and just above each
// ratio; against RefineLine at centres around each residue.
TEST(LineSamples, BufferedCentreTestEqualsTheWalkWhereTheConversionRounds) {
  const int64_t distances[] = {3, 1000, (1 << 24) + 1, (1 << 24) + 3, (1 << 25) + 6, (1 << 26) + 10, 1234567891,
                               (int64_t{1} << 31) - 4, int64_t{1} << 31};
  for (const int64_t d : distances) {
    for (const int32_t sign : {1, -1}) {
      for (const float r : {0.4f, 0.2f, 0.1f}) {
        Page page;
        const NodeIndex region = page.Region(ps::kXHTextRegion);
        const NodeIndex line = page.t.AppendChild(ps::MakeXnode(ps::kXHLine), region);
        // middle = 4 (top + bottom) = 1000 + sign * d (wrapped), height h
        // around d / (8 r).
        const int64_t h0 = static_cast<int64_t>(static_cast<double>(d) / (8.0 * r));
        for (int64_t dh = -2; dh <= 2; ++dh) {
          const int64_t h = std::max<int64_t>(1, h0 + dh);
          const uint32_t sum = static_cast<uint32_t>(250 + sign * (d / 4));
          const int32_t top = static_cast<int32_t>((sum - static_cast<uint32_t>(h)) / 2);
          const int32_t bottom = static_cast<int32_t>(sum - static_cast<uint32_t>(top));
          page.t.AppendChild(XChar(0x4E00, PsRect{0, top, 10, bottom}), line);
        }
        ps::LineSamples samples;
        ASSERT_TRUE(samples.Collect(page.t, line, false));
        for (int32_t centre = 996; centre <= 1004; ++centre) {
          Xnode& walked = page.t.PayloadRef(line);
          walked.line.charSize = 0;
          walked.line.centre = static_cast<uint16_t>(centre);
          Xnode buffered = walked;
          samples.Refine(buffered, r);
          ps::XLAcalc::RefineLine(page.t, line, r, false);
          ASSERT_EQ(std::memcmp(&buffered, &page.t.PayloadRef(line), sizeof(Xnode)), 0)
              << d << " " << sign << " " << r << " " << centre;
        }
      }
    }
  }
}
