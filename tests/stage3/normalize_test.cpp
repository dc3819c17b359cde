// Line normalizers on hand-built layout trees.
#include "stage3/normalize.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "pagestruct/pagestruct.h"
#include "stage3/sld2uda.h"
#include "support/sld_fixtures.h"
#include "support/alloc_fail.h"
#include "support/tree_text.h"
#include "trees/arith.h"
#include "trees/uda.h"

using namespace ps;

namespace {

// A page under construction: root plus helpers that append typed nodes.
struct Page {
  SLD sld;
  SldTree& t = sld.nodes;

  Page() { pstest::NewSld(sld); }

  NodeIndex Add(NodeIndex parent, const SldNode& p) {
    const NodeIndex n = t.AppendChild(p, parent);
    EXPECT_NE(n, kNoNode);
    return n;
  }
  NodeIndex Column(bool vertical = false, NodeIndex parent = 0) {
    return Add(parent, MakeSldNode(vertical ? kSldVColumn : kSldHColumn, Rect{0, 0, 1000, 1000}));
  }
  NodeIndex Block(NodeIndex parent, uint16_t charSize, Rect r, uint16_t type = kSldHTextBlock,
                  uint16_t mark = 0) {
    SldNode p = MakeSldNode(type, r);
    p.block.charSize = charSize;
    p.block.blockMark = mark;
    return Add(parent, p);
  }
  NodeIndex Line(NodeIndex block, Rect r, uint16_t centre = 0, bool vertical = false) {
    SldNode p = MakeSldNode(vertical ? kSldVLine : kSldHLine, r);
    p.line.centre = centre;
    return Add(block, p);
  }
  // Horizontal line from left to left + 200.
  NodeIndex HLine(NodeIndex block, int32_t left) { return Line(block, Rect{left, 0, left + 200, 20}); }
  // Horizontal line from right - 200 to right.
  NodeIndex HLineEnding(NodeIndex block, int32_t right) { return Line(block, Rect{right - 200, 0, right, 20}); }
  NodeIndex VLine(NodeIndex block, int32_t top) { return Line(block, Rect{0, top, 20, top + 200}, 0, true); }
  NodeIndex Char(NodeIndex line, Rect r, uint16_t code) {
    SldNode p = MakeSldNode(kSldChar, r);
    p.chr.code = code;
    return Add(line, p);
  }
  const SldNode& P(NodeIndex n) const { return t.PayloadRef(n); }
  int32_t Left(NodeIndex n) const { return P(n).rect.left; }
  int32_t Right(NodeIndex n) const { return P(n).rect.right; }
  int32_t Top(NodeIndex n) const { return P(n).rect.top; }
  uint16_t Mark(NodeIndex n) const { return P(n).block.blockMark; }
};

std::vector<uint16_t> Centres(const Page& pg, NodeIndex block) {
  std::vector<uint16_t> out;
  for (NodeIndex l = pg.t.FirstChild(block); pg.t.IsValid(l); l = pg.t.NextSibling(l)) {
    out.push_back(pg.P(l).line.centre);
  }
  return out;
}

using R4 = std::array<int32_t, 4>;
R4 AsR4(const Rect& r) { return R4{r.left, r.top, r.right, r.bottom}; }

// Every line's rectangle, in slot order, to compare whole trees.
std::vector<R4> LineRects(const SldTree& t) {
  std::vector<R4> out;
  for (int32_t i = 0; i < t.SlotCount(); ++i) {
    const NodeIndex n = static_cast<NodeIndex>(i);
    if (t.IsValid(n) && IsSldLine(t.PayloadRef(n).type)) out.push_back(AsR4(t.PayloadRef(n).rect));
  }
  return out;
}

// The sweeps as plain loops over every window position (64-bit, so they
// end), for comparison with the skipping sweeps.
void LiteralSweepHeads(SldTree& t, NodeIndex col, uint16_t s, bool vertical) {
  const uint16_t type = vertical ? kSldVTextBlock : kSldHTextBlock;
  int64_t lo = INT32_MAX, hi = 0;
  for (NodeIndex b = t.FirstChild(col); t.IsValid(b); b = t.NextSibling(b)) {
    const SldNode& p = t.PayloadRef(b);
    if (p.type != type || p.block.blockMark != kHeadMark) continue;
    lo = std::min<int64_t>(lo, vertical ? p.rect.top : p.rect.left);
    hi = std::max<int64_t>(hi, vertical ? p.rect.bottom : p.rect.right);
  }
  const uint16_t w = (s >> 1) == 0 ? 1 : static_cast<uint16_t>(s >> 1);
  for (int64_t x = lo; x < hi; x += w) {
    const uint16_t m = Lo16(MeanHeadInWindow(t, col, Lo16(x), w, vertical));
    if (m == 0) continue;
    for (NodeIndex g = t.FirstChild(col); t.IsValid(g); g = t.NextSibling(g)) {
      const SldNode& p = t.PayloadRef(g);
      if (IsSldTextBlock(p.type) && p.block.blockMark == kHeadMark) SnapHeads(t, g, Lo16(x), w, m, vertical);
    }
  }
}

void LiteralSweepTails(SldTree& t, NodeIndex col, uint16_t s, bool vertical) {
  const uint16_t type = vertical ? kSldVTextBlock : kSldHTextBlock;
  int64_t lo = INT32_MAX, hi = 0;
  for (NodeIndex b = t.FirstChild(col); t.IsValid(b); b = t.NextSibling(b)) {
    const SldNode& p = t.PayloadRef(b);
    if (p.type != type || p.block.blockMark != kTailMark) continue;
    lo = std::min<int64_t>(lo, vertical ? p.rect.top : p.rect.left);
    hi = std::max<int64_t>(hi, vertical ? p.rect.bottom : p.rect.right);
  }
  const uint16_t w = (s >> 1) == 0 ? 1 : static_cast<uint16_t>(s >> 1);
  for (int64_t x = hi; x > lo; x -= w) {
    const uint16_t m = Lo16(MeanTailInWindow(t, col, Lo16(x), w, vertical));
    if (m == 0) continue;
    for (NodeIndex g = t.FirstChild(col); t.IsValid(g); g = t.NextSibling(g)) {
      const SldNode& p = t.PayloadRef(g);
      if (IsSldTextBlock(p.type) && p.block.blockMark == kTailMark) SnapTails(t, g, Lo16(x), w, m, vertical);
    }
  }
}

// Sweeps column ca of a with the plain loop and column cb of b, built the
// same, with the indexed sweeps, the index's allocations failing from the
// allocFail-th on (0: never); expects the same lines, and says whether the
// sweep moved any.
bool SweepsMatchThePlainLoop(Page& a, NodeIndex ca, Page& b, NodeIndex cb, uint16_t s, bool tails, bool vertical,
                             int allocFail, int iter) {
  const std::vector<R4> before = LineRects(a.t);
  if (tails) {
    LiteralSweepTails(a.t, ca, s, vertical);
  } else {
    LiteralSweepHeads(a.t, ca, s, vertical);
  }
  {
    pstest::AllocFailScope fail(allocFail);
    if (tails) {
      SweepTails(b.t, cb, s, vertical);
    } else {
      SweepHeads(b.t, cb, s, vertical);
    }
  }
  const std::vector<R4> want = LineRects(a.t);
  EXPECT_EQ(LineRects(b.t), want) << "case " << iter << " s " << s << " tails " << tails << " vertical "
                                  << vertical;
  return !(want == before);
}

// SweepsMatchThePlainLoop on two pages made alike by build (a column's
// node from a fresh page).
template <typename Build>
bool BuiltSweepsMatchThePlainLoop(Build build, uint16_t s, bool tails, bool vertical, int allocFail, int iter) {
  Page a, b;
  const NodeIndex ca = build(a), cb = build(b);
  return SweepsMatchThePlainLoop(a, ca, b, cb, s, tails, vertical, allocFail, iter);
}

}  // namespace

// ------------------------------------------------------------ line spacing

TEST(LineSpace, CentresFollowTheAveragePitch) {
  struct Case {
    bool vertical;
    std::vector<uint16_t> in, out;
  };
  const Case cases[] = {
      {false, {800, 960, 1200}, {786, 986, 1186}},
      {false, {1234}, {1234}},  // one line keeps its centre
      // Horizontal pitch is absolute: decreasing centres come out increasing.
      {false, {1200, 960, 800}, {786, 986, 1186}},
      {true, {1200, 960, 800}, {1186, 986, 786}},
      // Vertical pitch is signed: -100 as 16 bits wraps back to the input.
      {true, {100, 200, 300}, {100, 200, 300}},
      // 16-bit wraps: mean 8, pitch 10, start 8 - 30.
      {false, {0, 0, 0, 0, 0, 0, 60}, {65514, 65524, 65534, 8, 18, 28, 38}},
  };
  for (const Case& c : cases) {
    Page pg;
    const NodeIndex b = pg.Block(0, 160, Rect{0, 0, 500, 500}, c.vertical ? kSldVTextBlock : kSldHTextBlock);
    std::vector<R4> rects;
    for (size_t i = 0; i < c.in.size(); ++i) {
      const Rect r{int32_t(i), int32_t(i * 30), int32_t(i + 300), int32_t(i * 30 + 20)};
      pg.Line(b, r, c.in[i], c.vertical);
      rects.push_back(AsR4(r));
    }
    NormalizeLineSpace(pg.sld);
    EXPECT_EQ(Centres(pg, b), c.out) << "vertical " << c.vertical << " first " << c.in[0];
    EXPECT_EQ(LineRects(pg.t), rects);  // rectangles untouched
  }
}

// EvenOutCentres as it was written first, one walk each for the count,
// the last line, the sum and the writes: the reference for the one-walk
// form.
void EvenOutCentresByWalks(SldTree& t, NodeIndex block, bool vertical) {
  const int32_t n = t.ChildCount(block);
  if (n == 0) return;
  int32_t step = 0;
  if (n > 1) {
    const int32_t first = t.PayloadRef(t.FirstChild(block)).line.centre;
    const int32_t last = t.PayloadRef(t.LastChild(block)).line.centre;
    const int32_t d = vertical ? first - last : last - first;
    step = (vertical ? d : static_cast<int32_t>(UAbs(d))) / (n - 1);
  }
  const uint16_t p = Lo16(step);
  int32_t sum = 0;
  for (NodeIndex l = t.FirstChild(block); t.IsValid(l); l = t.NextSibling(l)) {
    sum = WAdd(sum, t.PayloadRef(l).line.centre);
  }
  const int32_t c = sum / n;
  const int32_t half = Sar(WMul(n - 1, p), 1);
  uint16_t v = Lo16(vertical ? WAdd(c, half) : WSub(c, half));
  for (NodeIndex l = t.FirstChild(block); t.IsValid(l); l = t.NextSibling(l)) {
    t.PayloadRef(l).line.centre = v;
    v = Lo16(vertical ? v - p : v + p);
  }
}

// Random blocks (no line, one, many; centres rising, falling, anywhere in
// 16 bits, so the steps and the writes wrap): the one-walk form gives the
// centres of the reference.
TEST(LineSpace, EvenOutCentresMatchesTheWalks) {
  std::mt19937 rng(20261228);
  for (int iter = 0; iter < 400; ++iter) {
    const bool vertical = iter % 2 == 1;
    const int nl = std::array<int, 6>{0, 1, 2, 3, 17, 300}[iter % 6];
    Page a, b;
    const NodeIndex ba = a.Block(a.Column(vertical), 160, Rect{0, 0, 100, 100});
    const NodeIndex bb = b.Block(b.Column(vertical), 160, Rect{0, 0, 100, 100});
    const int kind = int(rng() % 3);
    int32_t c = int32_t(rng() % 65536);
    for (int j = 0; j < nl; ++j) {
      const uint16_t centre = kind == 2 ? uint16_t(rng()) : Lo16(c);
      c += (kind == 0 ? 1 : -1) * int32_t(rng() % 400);
      a.Line(ba, Rect{0, j, 100, j + 1}, centre, vertical);
      b.Line(bb, Rect{0, j, 100, j + 1}, centre, vertical);
    }
    EvenOutCentresByWalks(a.t, ba, vertical);
    EvenOutCentres(b.t, bb, vertical);
    ASSERT_EQ(Centres(b, bb), Centres(a, ba)) << "case " << iter;
  }
}

TEST(LineSpace, TitlesAndEmptyBlocksUnchanged) {
  Page pg;
  const NodeIndex title = pg.Block(0, 160, Rect{0, 0, 500, 50}, kSldHTitle);
  pg.Line(title, Rect{0, 0, 500, 20}, 800);
  pg.Line(title, Rect{0, 20, 500, 40}, 960);
  pg.Line(title, Rect{0, 40, 500, 60}, 1200);
  const NodeIndex col = pg.Column();
  const NodeIndex empty = pg.Block(col, 160, Rect{0, 100, 500, 200});
  const NodeIndex inCol = pg.Block(col, 160, Rect{0, 200, 500, 300});
  pg.Line(inCol, Rect{0, 200, 500, 220}, 800);
  pg.Line(inCol, Rect{0, 220, 500, 240}, 960);
  pg.Line(inCol, Rect{0, 240, 500, 260}, 1200);
  const SldNode before = pg.P(empty);
  NormalizeLineSpace(pg.sld);
  EXPECT_EQ(Centres(pg, title), (std::vector<uint16_t>{800, 960, 1200}));
  EXPECT_EQ(std::memcmp(&before, &pg.P(empty), sizeof before), 0);
  EXPECT_EQ(Centres(pg, inCol), (std::vector<uint16_t>{786, 986, 1186}));  // found inside columns too
}

TEST(LineSpace, SkippedWhenKeepingInputRegions) {
  for (uint16_t mode : {uint16_t(0), uint16_t(kModeKeepInputRegions)}) {
    Page pg;
    const NodeIndex b = pg.Block(0, 160, Rect{0, 100, 500, 160});
    pg.Line(b, Rect{0, 100, 500, 120}, 800);
    pg.Line(b, Rect{0, 120, 500, 140}, 960);
    pg.Line(b, Rect{0, 140, 500, 160}, 1200);
    UDA uda;
    ASSERT_EQ(Sld2Uda(pg.sld, uda, mode), kDocOk);
    const std::vector<uint16_t> want =
        mode == 0 ? std::vector<uint16_t>{786, 986, 1186} : std::vector<uint16_t>{800, 960, 1200};
    EXPECT_EQ(Centres(pg, b), want) << "mode " << mode;
  }
}

// ------------------------------------------------------------ heads and tails

TEST(LineHeads, CloseStartsMeetAtTheirMean) {
  Page pg;
  const NodeIndex col = pg.Column();
  const NodeIndex b = pg.Block(col, 160, Rect{100, 0, 600, 100});  // 20 pixels: w = 10
  const NodeIndex l1 = pg.HLine(b, 100), l2 = pg.HLine(b, 103), l3 = pg.HLine(b, 108);
  const NodeIndex far = pg.HLine(b, 300);
  NormalizeLineHeads(pg.sld);
  EXPECT_EQ(pg.Left(l1), 103);
  EXPECT_EQ(pg.Left(l2), 103);
  EXPECT_EQ(pg.Left(l3), 103);
  EXPECT_EQ(pg.Left(far), 300);
  EXPECT_EQ(pg.Right(l1), 300);  // only the start moves
  EXPECT_EQ(pg.Mark(b), kHeadMark);
}

TEST(LineHeads, NarrowLeadingMarkCountsAsFlush) {
  struct Case {
    uint16_t code;
    int32_t charRight;
    int32_t want;
  };
  const Case cases[] = {
      {0x28, 123, 103},    // "(" 8 pixels wide, right edge 123 <= 103 + 20
      {0x41, 123, 115},    // "A": alphanumeric, stays
      {0xFF21, 123, 115},  // fullwidth "A"
      {0x37, 123, 115},    // "7"
      {0x4E00, 123, 103},  // any other character may snap
      {0x28, 124, 115},    // ends past m + 2w
  };
  for (const Case& c : cases) {
    Page pg;
    const NodeIndex col = pg.Column();
    const NodeIndex b = pg.Block(col, 160, Rect{100, 0, 600, 100});
    pg.HLine(b, 100);
    pg.HLine(b, 103);
    pg.HLine(b, 108);
    const NodeIndex l = pg.HLine(b, 115);
    pg.Char(l, Rect{0, 0, 0, 0}, 0x41);  // invisible: rect right 0
    pg.Char(l, Rect{115, 0, c.charRight, 20}, c.code);
    pg.Char(l, Rect{130, 0, 150, 20}, 0x41);
    NormalizeLineHeads(pg.sld);
    EXPECT_EQ(pg.Left(l), c.want) << "code " << c.code << " right " << c.charRight;
  }
}

TEST(LineHeads, VerticalUsesTopsAndHasNoAlphanumericException) {
  Page pg;
  const NodeIndex col = pg.Column(true);
  const NodeIndex b = pg.Block(col, 160, Rect{0, 100, 600, 900}, kSldVTextBlock);
  const NodeIndex l1 = pg.VLine(b, 100), l2 = pg.VLine(b, 103), l3 = pg.VLine(b, 108);
  const NodeIndex la = pg.VLine(b, 115);
  pg.Char(la, Rect{0, 115, 20, 123}, 0x41);
  NormalizeLineHeads(pg.sld);
  for (NodeIndex l : {l1, l2, l3, la}) EXPECT_EQ(pg.Top(l), 103);
  EXPECT_EQ(pg.Left(l1), 0);
}

TEST(LineTails, CloseEndsMeetAtTheirMean) {
  struct Case {
    bool vertical;
    uint16_t code;
    int32_t charStart;
    int32_t want;
  };
  const Case cases[] = {
      {false, 0x2E, 476, 495},  // "." whose left 476 >= 495 - 20
      {false, 0x41, 476, 495},  // no alphanumeric exception at the end
      {false, 0x2E, 474, 480},  // starts before m - 2w
      {true, 0x41, 476, 495},
  };
  for (const Case& c : cases) {
    Page pg;
    const NodeIndex col = pg.Column(c.vertical);
    const uint16_t type = c.vertical ? kSldVTextBlock : kSldHTextBlock;
    const NodeIndex b = pg.Block(col, 160, Rect{0, 0, 500, 500}, type);
    auto line = [&](int32_t end) {
      return c.vertical ? pg.Line(b, Rect{0, end - 200, 20, end}, 0, true) : pg.HLineEnding(b, end);
    };
    const NodeIndex l1 = line(491), l2 = line(495), l3 = line(499);
    const NodeIndex l4 = line(480);
    pg.Char(l4, c.vertical ? Rect{0, c.charStart, 20, 480} : Rect{c.charStart, 0, 480, 20}, c.code);
    pg.Char(l4, Rect{0, 0, 0, 0}, 0x41);  // invisible trailing mark
    NormalizeLineTails(pg.sld);
    auto end = [&](NodeIndex l) { return c.vertical ? pg.P(l).rect.bottom : pg.Right(l); };
    EXPECT_EQ(end(l1), 495);
    EXPECT_EQ(end(l2), 495);
    EXPECT_EQ(end(l3), 495);
    EXPECT_EQ(end(l4), c.want) << "vertical " << c.vertical << " code " << c.code << " start " << c.charStart;
    EXPECT_EQ(pg.Mark(b), kTailMark);
  }
}

TEST(LineHeads, TwoSizeColumnSweepsEachTurnOverTheMarkedBlocks) {
  Page pg;
  const NodeIndex col = pg.Column();
  const NodeIndex small = pg.Block(col, 160, Rect{100, 0, 600, 100});   // w = 10
  const NodeIndex large = pg.Block(col, 200, Rect{108, 100, 600, 200});  // w = 12
  const NodeIndex s1 = pg.HLine(small, 100), s2 = pg.HLine(small, 104);
  const NodeIndex b1 = pg.HLine(large, 108), b2 = pg.HLine(large, 111);
  // Turn 1 marks only the 160 block: window 100..109 holds 100 and 104 -> 102.
  // Turn 2 marks the 200 block, the 160 block keeps its mark; window 100..111
  // holds 102, 102, 108, 111 -> 105.
  NormalizeLineHeads(pg.sld);
  for (NodeIndex l : {s1, s2, b1, b2}) EXPECT_EQ(pg.Left(l), 105);
  EXPECT_EQ(pg.Mark(small), kHeadMark);
  EXPECT_EQ(pg.Mark(large), kHeadMark);
}

TEST(LineHeads, MarksOnlyBlocksWithinFivePercent) {
  Page pg;
  const NodeIndex col = pg.Column();
  const NodeIndex a = pg.Block(col, 160, Rect{0, 0, 100, 100});
  const NodeIndex near = pg.Block(col, 167, Rect{0, 0, 100, 100}, kSldVTextBlock);
  const NodeIndex edge = pg.Block(col, 168, Rect{0, 0, 100, 100});  // |8| = 0.05 * 160: not near
  const NodeIndex zero = pg.Block(col, 0, Rect{0, 0, 100, 100});
  SldNode pic = MakeSldNode(kSldPicture, Rect{0, 0, 100, 100});
  pic.obj.inputRect = Rect{7, 7, 7, 7};
  const NodeIndex p = pg.Add(col, pic);
  MarkSimilarBlocks(pg.t, col, 160, kHeadMark);
  EXPECT_EQ(pg.Mark(a), kHeadMark);
  EXPECT_EQ(pg.Mark(near), kHeadMark);
  EXPECT_EQ(pg.Mark(edge), 0);
  EXPECT_EQ(pg.Mark(zero), 0);
  EXPECT_EQ(pg.P(p).obj.inputRect.left, 7);  // pictures are never marked
  MarkSimilarBlocks(pg.t, col, 0, kHeadMark);
  EXPECT_EQ(pg.Mark(zero), 0);  // IsNear(0, 0) is false
}

TEST(LineHeads, BlockOfCharSizeZeroNeverMarkedNorMoved) {
  Page pg;
  const NodeIndex col = pg.Column();
  const NodeIndex b = pg.Block(col, 0, Rect{100, 0, 600, 100});
  const NodeIndex l1 = pg.HLine(b, 100), l2 = pg.HLine(b, 101);
  NormalizeLineTails(pg.sld);
  NormalizeLineHeads(pg.sld);
  EXPECT_EQ(pg.Mark(b), 0);
  EXPECT_EQ(pg.Left(l1), 100);
  EXPECT_EQ(pg.Left(l2), 101);
}

TEST(LineHeads, TailMarksGiveWayToHeadMarksAndOutsideBlocksAreLeft) {
  Page pg;
  const NodeIndex col = pg.Column();
  const NodeIndex b = pg.Block(col, 160, Rect{100, 0, 500, 100});
  const NodeIndex empty = pg.Block(col, 160, Rect{100, 100, 500, 200});
  pg.HLineEnding(b, 497);
  pg.HLineEnding(b, 499);
  const NodeIndex outside = pg.Block(0, 160, Rect{100, 300, 500, 400});
  const NodeIndex o1 = pg.HLine(outside, 100), o2 = pg.HLine(outside, 104);
  NormalizeLineTails(pg.sld);
  EXPECT_EQ(pg.Mark(b), kTailMark);
  EXPECT_EQ(pg.Mark(empty), kTailMark);
  EXPECT_EQ(pg.Right(pg.t.FirstChild(b)), 498);
  NormalizeLineHeads(pg.sld);
  EXPECT_EQ(pg.Mark(b), kHeadMark);
  EXPECT_EQ(pg.Mark(empty), kHeadMark);
  EXPECT_EQ(pg.t.FirstChild(empty), kNoNode);
  EXPECT_EQ(pg.Mark(outside), 0);
  EXPECT_EQ(pg.Left(o1), 100);
  EXPECT_EQ(pg.Left(o2), 104);
}

// ------------------------------------------------------------ far coordinates

// Columns whose span reaches towards -2^31 or +2^31: stepping through every
// window would take some 2^31 / w steps (and wrap at +2^31). The results
// below are those of the plain loop (FarColumnsMatchThePlainLoop checks them
// when run with --gtest_also_run_disabled_tests).
struct FarCase {
  const char* name;
  bool tails;
  bool vertical;
  std::vector<std::pair<int32_t, int32_t>> blocks;  // start, end of each block
  std::vector<std::vector<int32_t>> lines;          // line starts (heads) or ends (tails) per block
  std::vector<std::vector<int32_t>> want;
};

std::vector<FarCase> FarCases() {
  const int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  return {
      {"heads near -2^31", false, false, {{kMin, kMin + 1000}}, {{kMin, kMin + 3, kMin + 8}},
       {{kMin, kMin + 3, kMin + 8}}},
      {"heads from -2^31 to a normal block", false, false, {{kMin + 5, kMin + 1000}, {100, 600}},
       {{kMin + 5, kMin + 9}, {100, 103, 108}}, {{kMin + 5, kMin + 9}, {103, 103, 103}}},
      {"heads near +2^31", false, false, {{65100, 65200}, {kMax - 400, kMax}},
       {{65100, 65104}, {kMax - 400, kMax - 396}}, {{65102, 65102}, {kMax - 400, kMax - 396}}},
      {"vertical heads near +2^31", false, true, {{kMax - 395, kMax}}, {{kMax - 395, kMax - 391}},
       {{kMax - 395, kMax - 391}}},
      {"tails near -2^31", true, false, {{kMin, kMin + 300}}, {{kMin + 291, kMin + 295}},
       {{kMin + 291, kMin + 295}}},
      {"tails from a normal block to -2^31", true, false, {{kMin, kMin + 300}, {100, 600}},
       {{kMin + 291, kMin + 295}, {591, 595, 599}}, {{kMin + 291, kMin + 295}, {595, 595, 595}}},
      {"vertical tails from +2^31 to a normal block", true, true, {{100, 600}, {kMax - 400, kMax}},
       {{591, 595, 599}, {kMax - 5, kMax}}, {{595, 595, 595}, {kMax - 5, kMax}}},
  };
}

// Builds the case's column (charSize 160: w = 10) with its marks set.
NodeIndex BuildFar(Page& pg, const FarCase& c) {
  const NodeIndex col = pg.Column(c.vertical);
  const uint16_t type = c.vertical ? kSldVTextBlock : kSldHTextBlock;
  for (size_t i = 0; i < c.blocks.size(); ++i) {
    const auto [s, e] = c.blocks[i];
    const Rect br = c.vertical ? Rect{0, s, 20, e} : Rect{s, 0, e, 20};
    const NodeIndex b = pg.Block(col, 160, br, type, c.tails ? kTailMark : kHeadMark);
    for (int32_t v : c.lines[i]) {
      Rect r = br;
      (c.tails ? (c.vertical ? r.bottom : r.right) : (c.vertical ? r.top : r.left)) = v;
      pg.Line(b, r, 0, c.vertical);
    }
  }
  return col;
}

std::vector<std::vector<int32_t>> FarResult(const Page& pg, NodeIndex col, const FarCase& c) {
  std::vector<std::vector<int32_t>> out;
  for (NodeIndex b = pg.t.FirstChild(col); pg.t.IsValid(b); b = pg.t.NextSibling(b)) {
    out.emplace_back();
    for (NodeIndex l = pg.t.FirstChild(b); pg.t.IsValid(l); l = pg.t.NextSibling(l)) {
      const Rect& r = pg.P(l).rect;
      out.back().push_back(c.tails ? (c.vertical ? r.bottom : r.right) : (c.vertical ? r.top : r.left));
    }
  }
  return out;
}

TEST(LineSweeps, FarColumnsFinishAtOnce) {
  for (const FarCase& c : FarCases()) {
    Page pg;
    const NodeIndex col = BuildFar(pg, c);
    // A sweep that stepped through the span between the columns would not
    // finish within the test's time limit.
    if (c.tails) {
      SweepTails(pg.t, col, 20, c.vertical);
    } else {
      SweepHeads(pg.t, col, 20, c.vertical);
    }
    EXPECT_EQ(FarResult(pg, col, c), c.want) << c.name;
  }
}

// A column of many lines whose span covers the whole 32-bit range: its lines
// come back into the 16-bit windows period after period, yet the sweep
// takes time by the lines, not by the span (a sweep by the span would not
// finish within the test's time limit).
TEST(LineSweeps, ManyLinesOverTheWholeRangeFinishQuickly) {
  for (bool tails : {false, true}) {
    Page pg;
    const NodeIndex col = pg.Column();
    const NodeIndex b = pg.Block(col, 4080, Rect{INT32_MIN, 0, INT32_MAX, 20}, kSldHTextBlock,
                                 tails ? kTailMark : kHeadMark);
    std::mt19937 rng(7);
    for (int i = 0; i < 1000; ++i) {
      const int32_t v = static_cast<int32_t>(rng() % 70000);
      const NodeIndex l = pg.Line(b, tails ? Rect{v - 100, 0, v, 20} : Rect{v, 0, v + 100, 20});
      const int32_t c = static_cast<int32_t>(rng() % 9000);
      pg.Char(l, tails ? Rect{v - c, 0, v, 20} : Rect{v, 0, v + c, 20}, 0x28);
    }
    if (tails) {
      SweepTails(pg.t, col, 510, false);
    } else {
      SweepHeads(pg.t, col, 510, false);
    }
  }
}

TEST(LineSweeps, DISABLED_FarColumnsMatchThePlainLoop) {
  for (const FarCase& c : FarCases()) {
    Page pg;
    const NodeIndex col = BuildFar(pg, c);
    if (c.tails) {
      LiteralSweepTails(pg.t, col, 20, c.vertical);
    } else {
      LiteralSweepHeads(pg.t, col, 20, c.vertical);
    }
    EXPECT_EQ(FarResult(pg, col, c), c.want) << c.name;
  }
}

// Random columns over spans of a few 16-bit periods, with line positions
// clustered where the 16-bit windows wrap: the skipping sweeps give exactly
// the result of the plain loops, with and without their position index.
TEST(LineSweeps, SkippingSweepsMatchThePlainLoop) {
  std::mt19937 rng(20261222);
  auto pick = [&](std::initializer_list<int32_t> v) {
    return *(v.begin() + std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng));
  };
  int changedCases = 0;
  for (int iter = 0; iter < 300; ++iter) {
    const bool tails = iter % 2 == 1;
    const bool vertical = iter % 4 >= 2;
    const uint16_t s = static_cast<uint16_t>(pick({0, 2, 4, 6, 10, 14, 20, 24, 50, 300}));
    const uint16_t mark = tails ? kTailMark : kHeadMark;
    const uint32_t seed = rng();
    auto build = [&](Page& pg) {
      std::mt19937 r(seed);
      auto rpick = [&](std::initializer_list<int32_t> v) {
        return *(v.begin() + std::uniform_int_distribution<size_t>(0, v.size() - 1)(r));
      };
      auto rn = [&](int32_t k) { return std::uniform_int_distribution<int32_t>(-k, k)(r); };
      const NodeIndex col = pg.Column(vertical);
      const int nb = 1 + int(r() % 3);
      for (int i = 0; i < nb; ++i) {
        const bool sameOrientation = r() % 5 != 0;
        const uint16_t type = (sameOrientation != vertical) ? kSldHTextBlock : kSldVTextBlock;
        const int32_t bs = rpick({-250000, -70000, -5, 0, 40, 60000, 65530});
        const int32_t be = rpick({100, 65600, 70000, 150000, 200000});
        const uint16_t m = r() % 6 == 0 ? 0 : mark;
        const NodeIndex b = pg.Block(col, 160, vertical ? Rect{0, bs, 20, be} : Rect{bs, 0, be, 20}, type, m);
        const int nl = 1 + int(r() % 8);
        for (int j = 0; j < nl; ++j) {
          const int32_t at = rpick({-3, 0, 3, 9, 14, 100, 105, 65530, 65535, 65540, 131075, 200000}) + rn(6);
          Rect lr = vertical ? Rect{0, at - 150, 20, at + 150} : Rect{at - 150, 0, at + 150, 20};
          if (r() % 2) {
            (tails ? (vertical ? lr.top : lr.left) : (vertical ? lr.bottom : lr.right)) = at + rn(2000);
          }
          const NodeIndex l = pg.Line(b, lr, 0, vertical);
          const int nc = int(r() % 3);
          for (int k = 0; k < nc; ++k) {
            const int32_t c0 = at + rn(30);
            const Rect cr = r() % 4 == 0 ? Rect{0, 0, 0, 0}
                                         : (vertical ? Rect{0, c0, 20, c0 + 8} : Rect{c0, 0, c0 + 8, 20});
            pg.Char(l, cr, static_cast<uint16_t>(rpick({0x28, 0x41, 0x4E00})));
          }
        }
      }
      return col;
    };
    // Some cases run without memory for the position index, from the
    // start or from its first rebuild on.
    if (BuiltSweepsMatchThePlainLoop(build, s, tails, vertical, iter % 3, iter)) ++changedCases;
    if (HasFailure()) return;
  }
  EXPECT_GT(changedCases, 60) << changedCases;  // the cases do snap lines, not only pass over them
}

// Columns within one 16-bit period holding more windows with lines than
// the sweeps step through by passes (a staircase of starts, clusters that
// snap, rule-2 marks beside them): past the first windows they go on with
// the position index, and the result stays the plain loop's, also when
// the index cannot be allocated.
TEST(LineSweeps, ManyWindowsWithinOnePeriodMatchThePlainLoop) {
  std::mt19937 rng(20261225);
  int changedCases = 0;
  for (int iter = 0; iter < 80; ++iter) {
    const bool tails = iter % 2 == 1;
    const bool vertical = iter % 4 >= 2;
    const uint16_t s = static_cast<uint16_t>(std::array<int, 5>{0, 2, 10, 20, 160}[iter % 5]);
    const uint16_t mark = tails ? kTailMark : kHeadMark;
    const uint32_t seed = rng();
    auto build = [&](Page& pg) {
      std::mt19937 r(seed);
      auto rn = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(r); };
      const NodeIndex col = pg.Column(vertical);
      const int nb = rn(1, 3);
      for (int i = 0; i < nb; ++i) {
        const uint16_t type = (r() % 5 != 0) != vertical ? kSldHTextBlock : kSldVTextBlock;
        const NodeIndex b = pg.Block(col, 160, vertical ? Rect{0, 0, 20, 30000} : Rect{0, 0, 30000, 20}, type,
                                     r() % 8 == 0 ? 0 : mark);
        const int nl = rn(20, 80);
        const int32_t step = rn(1, 40);
        for (int j = 0; j < nl; ++j) {
          // A staircase, now and then a line beside the one before.
          const int32_t at = 100 + j * step + (r() % 4 == 0 ? rn(-3, 3) : 0) + 10000 * i;
          const Rect lr = vertical ? Rect{0, at - 150, 20, at + 150} : Rect{at - 150, 0, at + 150, 20};
          const NodeIndex l = pg.Line(b, lr, 0, vertical);
          const int nc = rn(0, 2);
          for (int k = 0; k < nc; ++k) {
            const int32_t c0 = (tails ? at + 150 : at - 150) + rn(-20, 20);
            pg.Char(l, vertical ? Rect{0, c0, 20, c0 + 8} : Rect{c0, 0, c0 + 8, 20},
                    static_cast<uint16_t>(r() % 2 ? 0x28 : 0x4E00));
          }
        }
      }
      return col;
    };
    if (BuiltSweepsMatchThePlainLoop(build, s, tails, vertical, iter % 3, iter)) ++changedCases;
    if (HasFailure()) return;
  }
  EXPECT_GT(changedCases, 20) << changedCases;
}

// The sweeps keep the positions of the lines their means take in a list
// of fixed room and read columns with more such lines from the tree:
// both give the plain loop's result, on clustered columns on either side
// of the room.
TEST(LineSweeps, ColumnsAroundThePositionListsRoomMatchThePlainLoop) {
  std::mt19937 rng(20261226);
  int changedCases = 0;
  for (int iter = 0; iter < 24; ++iter) {
    const bool tails = iter % 2 == 1;
    const bool vertical = iter % 4 >= 2;
    const uint16_t mark = tails ? kTailMark : kHeadMark;
    const uint32_t seed = rng();
    const int lines = std::array<int, 3>{250, 256, 400}[iter % 3];
    auto build = [&](Page& pg) {
      std::mt19937 r(seed);
      auto rn = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(r); };
      const NodeIndex col = pg.Column(vertical);
      // A marked block of the other orientation is snapped but takes no
      // part in the means.
      const NodeIndex other = pg.Block(col, 160, Rect{0, 0, 30000, 30000},
                                       vertical ? kSldHTextBlock : kSldVTextBlock, mark);
      const NodeIndex b = pg.Block(col, 160, vertical ? Rect{0, 0, 20, 30000} : Rect{0, 0, 30000, 20},
                                   vertical ? kSldVTextBlock : kSldHTextBlock, mark);
      for (int j = 0; j < lines; ++j) {
        const int32_t at = 100 + (j / 4) * rn(5, 60) + rn(-4, 4);
        const Rect lr = vertical ? Rect{0, at - 150, 20, at + 150} : Rect{at - 150, 0, at + 150, 20};
        pg.Line(j % 9 == 0 ? other : b, lr, 0, vertical);
      }
      return col;
    };
    if (BuiltSweepsMatchThePlainLoop(build, 20, tails, vertical, 0, iter)) ++changedCases;
    if (HasFailure()) return;
  }
  EXPECT_GT(changedCases, 12) << changedCases;
}

// The sweeps keep each line's rule-2 bound (the edge of its first or last
// visible character) in 32 bits once a window has asked for it, with
// INT32_MAX / INT32_MIN for a line that cannot snap so: lines whose
// characters sit at those very edges, lines without visible characters
// and lines asked about window after window (a staircase below clusters)
// move as in the plain loop, in both orientations and with a block of the
// other orientation (snapped, but outside the means) in the column.
TEST(LineSweeps, RuleTwoBoundsAtTheEdgesMatchThePlainLoop) {
  std::mt19937 rng(20261227);
  int changedCases = 0;
  for (int iter = 0; iter < 64; ++iter) {
    const bool tails = iter % 2 == 1;
    const bool vertical = iter % 4 >= 2;
    const uint16_t s = static_cast<uint16_t>(std::array<int, 4>{4, 20, 160, 65535}[(iter / 4) % 4]);
    const uint16_t mark = tails ? kTailMark : kHeadMark;
    const uint32_t seed = rng();
    auto build = [&](Page& pg) {
      std::mt19937 r(seed);
      auto rn = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(r); };
      const NodeIndex col = pg.Column(vertical);
      for (int i = 0; i < 3; ++i) {
        const uint16_t type = (i == 2) != vertical ? kSldHTextBlock : kSldVTextBlock;
        const NodeIndex b = pg.Block(col, 160, vertical ? Rect{0, 0, 20, 3000} : Rect{0, 0, 3000, 20}, type, mark);
        const int nl = rn(5, 30);
        for (int j = 0; j < nl; ++j) {
          const int32_t at = 200 + (j % 3 == 0 ? rn(0, 6) : j * rn(3, 40));
          const Rect lr = vertical ? Rect{0, at - 150, 20, at + 150} : Rect{at - 150, 0, at + 150, 20};
          const NodeIndex l = pg.Line(b, lr, 0, vertical);
          const int nc = rn(0, 3);
          for (int k = 0; k < nc; ++k) {
            int32_t c0 = (tails ? at + 150 - 8 : at - 150) + rn(-60, 60);
            int32_t c1 = c0 + 8;
            switch (r() % 6) {
              case 0: c0 = INT32_MIN; break;       // a start at the lowest edge
              case 1: c1 = INT32_MAX; break;       // an end at the highest edge
              case 2: c0 = 0; c1 = 0; break;       // invisible (right 0)
              default: break;
            }
            const Rect cr = vertical ? Rect{0, c0, c1 == 0 && c0 == 0 ? 0 : 20, c1} : Rect{c0, 0, c1, 20};
            pg.Char(l, cr, static_cast<uint16_t>(r() % 3 == 0 ? 0x41 : 0x28));
          }
        }
      }
      return col;
    };
    if (BuiltSweepsMatchThePlainLoop(build, s, tails, vertical, 0, iter)) ++changedCases;
    if (HasFailure()) return;
  }
  EXPECT_GT(changedCases, 20) << changedCases;
}

// Lines right at the edges of the positions a 16-bit window can hold
// (-w, 0, 65535 + w, 65536 and their neighbours), four and more of them
// so that the next-window searches take them four at a time, with the
// rest one by one: the sweeps move them as the plain loop does.
TEST(LineSweeps, LinesAtTheWindowRangeEdgesMatchThePlainLoop) {
  int iter = 0;
  int changedCases = 0;
  for (const uint16_t s : {uint16_t{2}, uint16_t{20}, uint16_t{160}}) {
    const int32_t w = s >> 1;
    const std::vector<std::vector<int32_t>> sets = {
        {-w - 1, -w, -w + 1, -1, 0, 1},
        {65534, 65535, 65536, 65535 + w - 1, 65535 + w, 65535 + w + 1, 65537},
        {-w, 0, 3, 65535 + w - 1, 65536, 65535 + w, -1, 2, 5},
        {10, 11, 12, 13, 14 + w, 65535 + w - 1, 65535},
    };
    for (const auto& at : sets) {
      for (int k = 0; k < 4; ++k, ++iter) {
        const bool tails = k % 2 == 1;
        const bool vertical = k >= 2;
        auto build = [&](Page& pg) {
          const NodeIndex col = pg.Column(vertical);
          const Rect br = vertical ? Rect{0, -70000, 20, 140000} : Rect{-70000, 0, 140000, 20};
          const NodeIndex b = pg.Block(col, 160, br, vertical ? kSldVTextBlock : kSldHTextBlock,
                                       tails ? kTailMark : kHeadMark);
          for (int32_t v : at) {
            const Rect lr = tails ? (vertical ? Rect{0, v - 300, 20, v} : Rect{v - 300, 0, v, 20})
                                  : (vertical ? Rect{0, v, 20, v + 300} : Rect{v, 0, v + 300, 20});
            pg.Line(b, lr, 0, vertical);
          }
          return col;
        };
        if (BuiltSweepsMatchThePlainLoop(build, s, tails, vertical, 0, iter)) ++changedCases;
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GT(changedCases, 12) << changedCases;
  // A window holding a single line at the last position the search may
  // find (65535 + w - 1 for heads; -w + 1 and 65535 for tails) changes a
  // line only by rule 2, here one far off whose mark lies near the mean;
  // the other lines lie where no window holds them.
  struct Edge {
    bool tails;
    int32_t lo, hi;  // the block's span (under 2^16, so the sweep takes the list): its windows start at its edge
    int32_t at;      // the lone line's start or end, less w times wPart
    int32_t wPart;
    int32_t far;     // the rule-2 line's start or end, less w times wPart
    int32_t charLo;  // its character
    int32_t charHi;
  };
  const Edge edges[] = {
      {false, -1, 60000, 65534, 1, 65585, 0, 1},       // the window at 65535 holds 65535 + w - 1
      {true, 5536, 65536, 1, -1, -50, 65537, 65545},    // the window at 0 holds -w + 1
      {true, 5536, 65535, 65535, 0, 65485, 65535, 65540},
  };
  for (const uint16_t s : {uint16_t{2}, uint16_t{20}, uint16_t{160}}) {
    const int32_t w = s >> 1;
    for (const Edge& e : edges) {
      if (e.at + e.wPart * w == 0) continue;  // a mean of 0 snaps nothing
      for (int k = 0; k < 4; ++k) {
        // Three or four lines before: the lone line taken four at a time or
        // one by one.
        const int before = 3 + k / 2;
        const bool vertical = k % 2 == 1;
        ++iter;
        auto build = [&](Page& pg) {
          const NodeIndex col = pg.Column(vertical);
          const Rect br = vertical ? Rect{0, e.lo, 20, e.hi} : Rect{e.lo, 0, e.hi, 20};
          const NodeIndex b = pg.Block(col, 160, br, vertical ? kSldVTextBlock : kSldHTextBlock,
                                       e.tails ? kTailMark : kHeadMark);
          const auto line = [&](int32_t v) {
            const Rect lr = e.tails ? (vertical ? Rect{0, v - 300, 20, v} : Rect{v - 300, 0, v, 20})
                                    : (vertical ? Rect{0, v, 20, v + 300} : Rect{v, 0, v + 300, 20});
            return pg.Line(b, lr, 0, vertical);
          };
          for (int i = 0; i < before; ++i) line(e.tails ? 300000 + 1000 * i : -5000 - 1000 * i);
          line(e.at + e.wPart * w);
          const NodeIndex l = line(e.far + e.wPart * w);
          pg.Char(l, vertical ? Rect{0, e.charLo, 20, e.charHi} : Rect{e.charLo, 0, e.charHi, 20}, 0x28);
          return col;
        };
        EXPECT_TRUE(BuiltSweepsMatchThePlainLoop(build, s, e.tails, vertical, 0, iter)) << iter << " s " << s << " tails " << e.tails << " at " << e.at;
        if (HasFailure()) return;
      }
    }
  }
}

// AlignColumnHeads/Tails as first written, a sweep for every turn: the
// reference for the turns skipped as repeats.
void AlignColumnEveryTurn(SldTree& t, NodeIndex col, bool vertical, bool heads) {
  const uint16_t type = vertical ? kSldVTextBlock : kSldHTextBlock;
  for (NodeIndex b = t.FirstChild(col); t.IsValid(b); b = t.NextSibling(b)) {
    if (t.PayloadRef(b).type != type) continue;
    const uint16_t size = t.PayloadRef(b).block.charSize;
    MarkSimilarBlocks(t, col, size, heads ? kHeadMark : kTailMark);
    const uint16_t s = static_cast<uint16_t>(size >> 3);
    if (heads) {
      SweepHeads(t, col, s, vertical);
    } else {
      SweepTails(t, col, s, vertical);
    }
  }
}

// Columns of several blocks, many of the same size (each turn after the
// first would repeat the sweep), some of sizes within 5% or not, with
// clusters, rule-2 marks, lines of the other orientation, and now and
// then positions or spans outside 0..65535: the column ends as with a
// sweep for every turn, marks included.
TEST(LineSweeps, RepeatedTurnsEndAsEveryTurnSwept) {
  std::mt19937 rng(20261229);
  int changedCases = 0;
  for (int iter = 0; iter < 400; ++iter) {
    const bool heads = iter % 2 == 0;
    const bool vertical = iter % 4 >= 2;
    const uint32_t seed = rng();
    auto build = [&](Page& pg) {
      std::mt19937 r(seed);
      auto rn = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(r); };
      const NodeIndex col = pg.Column(vertical);
      const int nb = rn(1, 5);
      const bool outside = r() % 4 == 0;
      for (int i = 0; i < nb; ++i) {
        const uint16_t type = (r() % 6 != 0) != vertical ? kSldHTextBlock : kSldVTextBlock;
        const uint16_t size = static_cast<uint16_t>(std::array<int, 7>{0, 160, 160, 160, 164, 168, 300}[r() % 7]);
        const int32_t bs = outside && r() % 2 ? rn(-300, -1) : rn(0, 400);
        const int32_t be = outside && r() % 2 ? rn(65536, 66000) : rn(3000, 6000);
        const NodeIndex b =
            pg.Block(col, size, vertical ? Rect{0, bs, 20, be} : Rect{bs, 0, be, 20}, type, uint16_t(r() % 3));
        const int nl = rn(0, 12);
        for (int j = 0; j < nl; ++j) {
          int32_t at = 300 + rn(0, 6) * 40 + rn(-6, 6);
          if (outside && r() % 5 == 0) at = r() % 2 ? rn(-400, -1) : rn(65536, 65900);
          const Rect lr = heads ? (vertical ? Rect{0, at, 20, at + 900} : Rect{at, 0, at + 900, 20})
                                : (vertical ? Rect{0, at - 900 + 4000, 20, at + 4000}
                                            : Rect{at - 900 + 4000, 0, at + 4000, 20});
          const NodeIndex l = pg.Line(b, lr, 0, vertical);
          const int nc = rn(0, 2);
          for (int k = 0; k < nc; ++k) {
            const int32_t c0 = (heads ? at : at + 4000 - 8) + rn(-40, 40);
            pg.Char(l, vertical ? Rect{0, c0, 20, c0 + 8} : Rect{c0, 0, c0 + 8, 20},
                    static_cast<uint16_t>(r() % 2 ? 0x28 : 0x41));
          }
        }
      }
      return col;
    };
    Page a, b;
    const NodeIndex ca = build(a), cb = build(b);
    const std::vector<R4> before = LineRects(a.t);
    AlignColumnEveryTurn(a.t, ca, vertical, heads);
    if (heads) {
      AlignColumnHeads(b.t, cb, vertical);
    } else {
      AlignColumnTails(b.t, cb, vertical);
    }
    ASSERT_EQ(LineRects(b.t), LineRects(a.t)) << "case " << iter;
    for (NodeIndex x = a.t.FirstChild(ca), y = b.t.FirstChild(cb); a.t.IsValid(x);
         x = a.t.NextSibling(x), y = b.t.NextSibling(y)) {
      ASSERT_EQ(b.Mark(y), a.Mark(x)) << "case " << iter;
    }
    if (!(LineRects(a.t) == before)) ++changedCases;
  }
  EXPECT_GT(changedCases, 100) << changedCases;
}

// A turn of the same width that marks a further block is swept again: the
// second turn (164) marks the block of the other orientation (168, within
// 5% of 164 but not of 160), whose line then snaps to the mean of the
// window it shares with the line at 1000.
TEST(LineSweeps, TurnThatMarksAnotherBlockSweepsAgain) {
  Page pg;
  const NodeIndex col = pg.Column();
  const NodeIndex b1 = pg.Block(col, 160, Rect{0, 0, 3000, 20});
  pg.HLine(b1, 300);
  const NodeIndex b2 = pg.Block(col, 164, Rect{0, 0, 3000, 20});
  pg.HLine(b2, 1000);
  const NodeIndex b3 = pg.Block(col, 168, Rect{0, 0, 3000, 20}, kSldVTextBlock);
  const NodeIndex l3 = pg.HLine(b3, 1004);
  AlignColumnHeads(pg.t, col, false);
  EXPECT_EQ(pg.Mark(b3), kHeadMark);
  EXPECT_EQ(pg.Left(l3), 1000);
}

// Random layouts: columns, sets, titles, text blocks of both orientations
// and pictures at any depth, text blocks holding lines (centres, starts
// and ends apart or close) with characters, columns nested in blocks.
void RandomNormalizerTree(SldTree& t, uint32_t seed) {
  std::mt19937 r(seed);
  auto rn = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r); };
  t.CreateRoot(MakeSldNode(kSldRoot));
  const uint16_t kinds[] = {kSldHColumn,   kSldVColumn,    kSldHColumnSet, kSldHTitle, kSldVTitle,
                            kSldHTextBlock, kSldVTextBlock, kSldPicture,    kSldHLine};
  std::function<void(NodeIndex, int)> fill = [&](NodeIndex parent, int depth) {
    for (int k = rn(0, depth < 3 ? 4 : 0); k > 0; --k) {
      const uint16_t type = kinds[rn(0, 8)];
      SldNode p = MakeSldNode(type, Rect{rn(0, 50), rn(0, 50), rn(2000, 3000), rn(2000, 3000)});
      p.block.charSize = static_cast<uint16_t>(std::array<int, 4>{0, 160, 164, 300}[rn(0, 3)]);
      const NodeIndex n = t.AppendChild(p, parent);
      if (IsSldTextBlock(type) || IsSldTitle(type)) {
        const bool vertical = type == kSldVTextBlock || type == kSldVTitle;
        for (int j = rn(0, 6); j > 0; --j) {
          const int32_t a = 100 + rn(0, 3) * 30 + rn(-5, 5), b = 1500 + rn(0, 3) * 30 + rn(-5, 5);
          SldNode l = MakeSldNode(vertical ? kSldVLine : kSldHLine, vertical ? Rect{0, a, 20, b} : Rect{a, 0, b, 20});
          l.line.centre = static_cast<uint16_t>(rn(0, 4000));
          const NodeIndex ln = t.AppendChild(l, n);
          for (int c = rn(0, 2); c > 0; --c) {
            SldNode ch = MakeSldNode(kSldChar, vertical ? Rect{0, a + rn(-9, 9), 20, a + 8} : Rect{a + rn(-9, 9), 0, a + 8, 20});
            ch.chr.code = static_cast<uint16_t>(rn(0, 1) ? 0x28 : 0x4E00);
            t.AppendChild(ch, ln);
          }
        }
        if (rn(0, 5) == 0) fill(n, depth + 1);
      } else if (type != kSldHLine) {
        fill(n, depth + 1);
      }
    }
  };
  fill(0, 0);
}

// The normalizers step the walk's preorder by the links; JTree::Walk is
// the reference: the same lines (rectangles, centres) and marks.
TEST(LineNormalizers, ByTheLinksEqualTheWalk) {
  const auto state = [](const SldTree& t) {
    std::vector<std::array<int32_t, 6>> out;
    for (int32_t i = 0; i < t.SlotCount(); ++i) {
      const NodeIndex n = static_cast<NodeIndex>(i);
      if (!t.IsValid(n)) continue;
      const SldNode& p = t.PayloadRef(n);
      out.push_back({p.rect.left, p.rect.top, p.rect.right, p.rect.bottom,
                     IsSldLine(p.type) ? p.line.centre : -1, IsSldTextBlock(p.type) ? p.block.blockMark : -1});
    }
    return out;
  };
  int changed = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SldTree a, b;
    RandomNormalizerTree(a, seed);
    RandomNormalizerTree(b, seed);
    const auto before = state(a);
    LineSpaceNormalizer(a).RunByWalk();
    LineSpaceNormalizer(b).Run();
    for (bool heads : {false, true}) {
      LineEndNormalizer(a, heads).RunByWalk();
      LineEndNormalizer(b, heads).Run();
    }
    ASSERT_EQ(state(b), state(a)) << "seed " << seed;
    if (state(a) != before) ++changed;
  }
  EXPECT_GT(changed, 100) << changed;
  SldTree empty;
  LineSpaceNormalizer(empty).Run();
  LineEndNormalizer(empty, true).Run();
}

// Line spacing in the tree notation: the centres of a block's lines are
// evened out around their mean (926, 1246, 1566 from 920, 1260, 1560).
TEST(NormalizeLineSpace, PageInTreeNotation) {
  SLD sld;
  ASSERT_TRUE(pstest::ReadSld("{R {A {CS {C {TB {L [100 100 700 130]} {L [100 145 700 170]} {L [100 180 700 210]}}}}}"
                              " {T {L [100 10 700 50] centre=5}}}",
                              sld));
  NormalizeLineSpace(sld);
  EXPECT_TRUE(pstest::SldMatches(
      sld, "{R {A {CS {C {TB {L centre=926} {L centre=1246} {L centre=1566}}}}} {T {L centre=5}}}"));
}
