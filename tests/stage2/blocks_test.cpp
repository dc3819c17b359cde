// Text blocks: building, growing and merging.
#include "stage2/blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <sstream>
#include <vector>

#include "stage2/lines.h"
#include "support/alloc_fail.h"
#include "support/sld_fixtures.h"
#include "support/tree_text.h"
#include "support/xod_fixtures.h"

// Readable rectangles in assertion messages (PsRect lives in the global
// namespace).
static void PrintTo(const PsRect& r, std::ostream* os) {
  *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

using namespace ps;
using namespace pstest;

namespace {

struct Page : TwoTrees {
  // The root's children in order, each as its line centres.
  std::vector<std::string> Blocks() const {
    std::vector<std::string> out;
    for (NodeIndex b = sld.nodes.FirstChild(0); sld.nodes.IsValid(b); b = sld.nodes.NextSibling(b)) {
      out.push_back(SldLineCentres(sld, b));
    }
    return out;
  }
  int XodLines() const {
    int n = 0;
    for (NodeIndex r = xod.nodes.FirstChild(0); xod.nodes.IsValid(r); r = xod.nodes.NextSibling(r)) {
      n += xod.nodes.ChildCount(r);
    }
    return n;
  }
};

// A horizontal SLD block of lines 10 pixels high stacked from top, one per
// centre, each of charSize size.
NodeIndex HBlock(SLD& sld, int32_t top, const std::vector<uint16_t>& centres, uint16_t size = 100,
                 int32_t left = 0, int32_t right = 100) {
  const NodeIndex b = AddEmptySldBlock(sld, false);
  for (size_t i = 0; i < centres.size(); ++i) {
    const int32_t t = top + 10 * static_cast<int32_t>(i);
    AddSldLine(sld, b, HBox(t, t + 10, left, right), centres[i], size);
  }
  return b;
}

}  // namespace

TEST(ClassifySpacing, GapsDecide) {
  struct Case {
    uint16_t a, b, c;
    LineKind kind;
  } cases[] = {
      {100, 200, 287, kLineKindRun},    // gaps 100, 87
      {100, 200, 286, kLineKindAlone},  // gaps 100, 86: b goes with c
      {100, 186, 286, kLineKindPair},   // gaps 86, 100: c goes elsewhere
      {65500, 64, 151, kLineKindRun},   // 16-bit gaps 100, 87
  };
  for (const Case& c : cases) {
    for (const bool vertical : {false, true}) {
      Page p;
      const NodeIndex r = AddXRegion(p.xod, vertical ? kXVTextRegion : kXHTextRegion);
      // Vertical centres run the other way: a - b and b - c are the gaps.
      auto centre = [&](uint16_t v) { return vertical ? static_cast<uint16_t>(-v) : v; };
      const NodeIndex a = AddXLine(p.xod, r, HBox(0, 10), centre(c.a), 80);
      const NodeIndex b = AddXLine(p.xod, r, HBox(20, 30), centre(c.b), 80);
      const NodeIndex x = AddXLine(p.xod, r, HBox(40, 50), centre(c.c), 80);
      EXPECT_EQ(ClassifySpacing(p.xod, a, b, x, vertical), c.kind) << c.a << " " << c.b << " " << c.c;
      EXPECT_EQ(ClassifySpacing(p.xod, a, b, kNoNode, vertical), kLineKindPair);
      EXPECT_EQ(ClassifySpacing(p.xod, a, kNoNode, kNoNode, vertical), kLineKindAlone);
    }
  }
}

TEST(BuildLinesAndBlocks, EmptyPage) {
  Page p;
  EXPECT_TRUE(BuildLinesAndBlocks(p.xod, p.sld));
  EXPECT_EQ(p.sld.nodes.ChildCount(0), 0);
}

// Lines stacked 20 pixels apart with the given centres: how the first
// three are spaced decides the blocks. Newest block first under the root.
TEST(BuildLinesAndBlocks, SpacingOfTheFirstThreeLines) {
  struct Case {
    std::vector<uint16_t> centres;
    std::vector<std::string> blocks;
  } cases[] = {
      {{100, 200, 287, 374}, {"100 200 287 374"}},
      {{100, 200, 286}, {"200 286", "100"}},
      {{100, 186, 286}, {"286", "100 186"}},
      {{100}, {"100"}},
      {{100, 200}, {"100 200"}},
      // Two paragraphs, the gap between them twice the pitch.
      {{100, 200, 300, 500, 600, 700}, {"500 600 700", "100 200 300"}},
  };
  for (const Case& c : cases) {
    Page p;
    const NodeIndex r = AddXRegion(p.xod, kXHTextRegion);
    for (size_t i = 0; i < c.centres.size(); ++i) {
      const int32_t top = 20 * static_cast<int32_t>(i);
      AddXLine(p.xod, r, HBox(top, top + 10), c.centres[i], 80, 1, 2);
    }
    FitRegions(p.xod);
    ASSERT_TRUE(BuildLinesAndBlocks(p.xod, p.sld));
    EXPECT_EQ(p.Blocks(), c.blocks) << c.centres.size();
    EXPECT_EQ(p.XodLines(), 0);
    for (NodeIndex b = p.sld.nodes.FirstChild(0); p.sld.nodes.IsValid(b); b = p.sld.nodes.NextSibling(b)) {
      EXPECT_EQ(p.sld.nodes.PayloadRef(b).block.blockMark, 1);
    }
  }
}

TEST(BuildLinesAndBlocks, LinesAndCharactersCarryTheirFields) {
  Page p;
  const NodeIndex r = AddXRegion(p.xod, kXHTextRegion);
  const NodeIndex a = AddXLine(p.xod, r, HBox(0, 10), 100, 80, 3, 2);
  const NodeIndex b = AddXLine(p.xod, r, HBox(20, 30), 200, 88, 5, 3);
  {
    Xnode& l = p.xod.nodes.PayloadRef(a);
    l.line.centreSamples = 7;
    l.line.lineData1 = 11;
    l.line.lineData2 = 12;
    l.line.lineData3 = 13;
    l.line.lineData4 = 14;
    Xnode& ch = p.xod.nodes.PayloadRef(p.xod.nodes.FirstChild(a));
    ch.rect = Rect{1, 2, 3, 4};
    ch.chr.inputRect = Rect{5, 6, 7, 8};
    ch.chr.code = 0x3042;
    ch.chr.charData1 = 21;
    ch.chr.charData2 = -22;
  }
  (void)b;
  FitRegions(p.xod);
  ASSERT_TRUE(BuildLinesAndBlocks(p.xod, p.sld));
  const SldTree& t = p.sld.nodes;
  const NodeIndex block = t.FirstChild(0);
  ASSERT_EQ(t.ChildCount(0), 1);
  const SldNode blk = t.GetPayload(block);
  EXPECT_EQ(blk.type, kSldHTextBlock);
  EXPECT_EQ(blk.rect, HBox(0, 30));
  EXPECT_EQ(blk.block.sizeSamples, 8);
  EXPECT_EQ(blk.block.charSize, (80 * 3 + 88 * 5) / 8);
  const SldNode l = t.GetPayload(t.FirstChild(block));
  EXPECT_EQ(l.type, kSldHLine);
  EXPECT_EQ(l.rect, HBox(0, 10));
  EXPECT_EQ(l.line.centre, 100);
  EXPECT_EQ(l.line.charSize, 80);
  EXPECT_EQ(l.line.centreSamples, 7);
  EXPECT_EQ(l.line.sizeSamples, 3);
  EXPECT_EQ(l.line.columnEnd, 0);
  EXPECT_EQ(l.line.lineData1, 11);
  EXPECT_EQ(l.line.lineData2, 12);
  EXPECT_EQ(l.line.lineData3, 13);
  EXPECT_EQ(l.line.lineData4, 14);
  const SldNode ch = t.GetPayload(t.FirstChild(t.FirstChild(block)));
  EXPECT_EQ(ch.type, kSldChar);
  EXPECT_EQ(ch.rect, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(ch.chr.inputRect, (Rect{5, 6, 7, 8}));
  EXPECT_EQ(ch.chr.code, 0x3042);
  EXPECT_EQ(ch.chr.charData1, 21);
  EXPECT_EQ(ch.chr.charData2, -22);
  EXPECT_EQ(SldCharTrail(p.sld, block), "21 1 0 1 2");
}

// Vertical writing runs right to left: the rightmost line comes first, in
// the XOD's order or not.
TEST(BuildLinesAndBlocks, VerticalPageRightToLeft) {
  Page p;
  const NodeIndex r = AddXRegion(p.xod, kXVTextRegion);
  // Left to right in the XOD; centres 4 × (left + right).
  for (const int32_t left : {0, 50, 100, 250, 300, 350, 400}) {
    AddXLine(p.xod, r, VBox(left, left + 40), static_cast<uint16_t>(4 * (2 * left + 40)), 320, 1, 1);
  }
  FitRegions(p.xod);
  ASSERT_TRUE(BuildLinesAndBlocks(p.xod, p.sld));
  // Gap 1200 between the groups against a pitch of 400: two blocks.
  EXPECT_EQ(p.Blocks(), (std::vector<std::string>{"960 560 160", "3360 2960 2560 2160"}));
  for (NodeIndex b = p.sld.nodes.FirstChild(0); p.sld.nodes.IsValid(b); b = p.sld.nodes.NextSibling(b)) {
    EXPECT_EQ(p.sld.nodes.PayloadRef(b).type, kSldVTextBlock);
    EXPECT_EQ(p.sld.nodes.PayloadRef(p.sld.nodes.FirstChild(b)).type, kSldVLine);
    EXPECT_EQ(p.sld.nodes.PayloadRef(b).block.blockMark, 1);
  }
  EXPECT_EQ(p.XodLines(), 0);
}

// A vertical line wholly at negative x is still taken as a first line, so
// its characters reach the layout tree.
TEST(BuildLinesAndBlocks, VerticalLineAtNegativeXIsNotLost) {
  Page p;
  const NodeIndex r = AddXRegion(p.xod, kXVTextRegion);
  AddXLine(p.xod, r, VBox(-60, -20), static_cast<uint16_t>(4 * -80), 320, 3, 3);
  FitRegions(p.xod);
  ASSERT_TRUE(BuildLinesAndBlocks(p.xod, p.sld));
  EXPECT_EQ(p.XodLines(), 0);
  ASSERT_EQ(p.sld.nodes.ChildCount(0), 1);
  const NodeIndex block = p.sld.nodes.FirstChild(0);
  EXPECT_EQ(p.sld.nodes.PayloadRef(block).type, kSldVTextBlock);
  EXPECT_EQ(p.sld.nodes.PayloadRef(block).rect, VBox(-60, -20));
  EXPECT_EQ(SldCharTrail(p.sld, block), "0 1 2");
}

TEST(BuildLinesAndBlocks, AllocationFailureEndsTheStep) {
  // One line of 1100 characters outgrows the first 1024 slots of the SLD.
  {
    Page p;
    const NodeIndex r = AddXRegion(p.xod, kXHTextRegion);
    AddXLine(p.xod, r, HBox(0, 10), 40, 80, 1, 1100);
    FitRegions(p.xod);
    AllocFailScope fail(1);
    EXPECT_FALSE(BuildLinesAndBlocks(p.xod, p.sld));
    // Nothing rolled back: the line stays in the XOD, the block keeps the
    // characters copied so far.
    EXPECT_EQ(p.XodLines(), 1);
    EXPECT_EQ(p.sld.nodes.ChildCount(0), 1);
  }
  // The SLD filled so that the first grown line needs the slot array to
  // grow: the block keeps its first three lines, the fourth stays behind.
  {
    Page p;
    SldTree& t = p.sld.nodes;
    const NodeIndex pic = t.AppendChild(MakeSldNode(kSldPicture, Rect{5000, 5000, 5010, 5010}), 0);
    for (int i = 0; i < 1015; ++i) t.AppendChild(MakeSldNode(kSldChar), pic);
    ASSERT_EQ(t.SlotCount(), 1017);
    const NodeIndex r = AddXRegion(p.xod, kXHTextRegion);
    for (int i = 0; i < 4; ++i) AddXLine(p.xod, r, HBox(20 * i, 20 * i + 10), static_cast<uint16_t>(100 + 100 * i), 80);
    FitRegions(p.xod);
    AllocFailScope fail(1);
    EXPECT_FALSE(BuildLinesAndBlocks(p.xod, p.sld));
    EXPECT_EQ(p.XodLines(), 1);
    EXPECT_EQ(SldLineCentres(p.sld, t.FirstChild(0)), "100 200 300");
  }
}

namespace {

// The former CopyLineContent, one character at a time: the reference of
// the copy by runs of slots.
bool CopyLineContentOneByOne(XOD& xod, SLD& sld, NodeIndex x, NodeIndex l) {
  const XodTree& t = xod.nodes;
  SldTree& s = sld.nodes;
  NodeIndex ch = t.FirstChild(x);
  if (!s.IsValid(l)) {
    if (t.IsValid(ch)) return false;
  } else {
    NodeIndex last = s.LastChild(l);
    for (; t.IsValid(ch); ch = t.NextSibling(ch)) {
      last = s.AppendLast(MakeSldChar(t.PayloadRef(ch)), l, last);
      if (last == kNoNode) return false;
    }
  }
  xod.nodes.DeleteSubtree(x);
  return true;
}

template <typename Tree>
std::string TreeBytes(const Tree& t) {
  std::ostringstream os;
  t.Write(os);
  return os.str();
}

}  // namespace

// CopyLineContent leaves both trees as the copy one character at a time
// does, byte for byte: characters of random bytes (pads too) in lines
// whose slots interleave, with deleted characters, a character with a
// child, layout trees whose next free slot falls anywhere in a page or
// that reuse freed slots, and an XOD giving its pages back or not.
TEST(CopyLineContent, SameTreesAsOneCharacterAtATime) {
  uint32_t seed = 3;
  auto rnd = [&](uint32_t k) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % k;
  };
  auto build = [&](XOD& xod, SLD& sld, uint32_t shape, int filler, bool freed) {
    seed = shape;
    NewXod(xod);
    NewSld(sld);
    const NodeIndex r = AddXRegion(xod, kXHTextRegion);
    std::vector<NodeIndex> lines, chars;
    for (int i = 0; i < 6; ++i) lines.push_back(AddXLine(xod, r, HBox(20 * i, 20 * i + 10), 100, 80, 1, 0));
    for (int i = 0; i < 700; ++i) {
      Xnode c;
      auto* bytes = reinterpret_cast<unsigned char*>(&c);
      for (size_t b = 0; b < sizeof c; ++b) bytes[b] = static_cast<unsigned char>(rnd(256));
      c.type = kXChar;
      const uint32_t pick = rnd(30);
      const NodeIndex parent = pick == 0 && !chars.empty() ? chars[rnd(static_cast<uint32_t>(chars.size()))]
                               : pick < 5                 ? lines[rnd(6)]
                                                          : lines[static_cast<size_t>(i / 120)];
      chars.push_back(xod.nodes.AppendChild(c, parent));
      if (rnd(50) == 0) xod.nodes.DeleteSubtree(chars[rnd(static_cast<uint32_t>(chars.size()))]);
    }
    const NodeIndex holder = AddEmptySldBlock(sld, false);
    std::vector<NodeIndex> fill;
    for (int i = 0; i < filler; ++i) fill.push_back(sld.nodes.AppendChild(MakeSldNode(kSldChar), holder));
    if (freed) {
      for (size_t i = 0; i < fill.size(); i += 9) sld.nodes.DeleteSubtree(fill[i]);
    }
    return lines;
  };
  for (const uint32_t shape : {1u, 2u, 3u}) {
    for (const int filler : {0, 1, 40, 62, 63, 200}) {
      for (const bool freed : {false, true}) {
        for (const bool releasing : {false, true}) {
          TwoTrees a, b;
          const std::vector<NodeIndex> lines = build(a.xod, a.sld, shape, filler, freed);
          build(b.xod, b.sld, shape, filler, freed);
          if (releasing) {
            a.xod.nodes.ReleaseEmptiedPages();
            b.xod.nodes.ReleaseEmptiedPages();
          }
          const NodeIndex block = AddEmptySldBlock(a.sld, false);
          ASSERT_EQ(AddEmptySldBlock(b.sld, false), block);
          for (const NodeIndex x : lines) {
            const SldNode line = MakeSldLine(a.xod.nodes.PayloadRef(x));
            const NodeIndex la = a.sld.nodes.AppendChild(line, block);
            ASSERT_EQ(b.sld.nodes.AppendChild(line, block), la);
            ASSERT_TRUE(CopyLineContent(a.xod, a.sld, x, la));
            ASSERT_TRUE(CopyLineContentOneByOne(b.xod, b.sld, x, la));
            const std::string what = "shape " + std::to_string(shape) + " filler " + std::to_string(filler) +
                                     (freed ? " freed" : "") + (releasing ? " releasing" : "") + " line " +
                                     std::to_string(x);
            ASSERT_EQ(TreeBytes(a.sld.nodes), TreeBytes(b.sld.nodes)) << what;
            ASSERT_EQ(TreeBytes(a.xod.nodes), TreeBytes(b.xod.nodes)) << what;
          }
        }
      }
    }
  }
}

TEST(RefreshBlock, WeightedSizeWrapsIn32Bits) {
  Page p;
  const NodeIndex b = AddEmptySldBlock(p.sld, false);
  for (int i = 0; i < 200; ++i) AddSldLine(p.sld, b, HBox(i, i + 1), 0, 65535, 255);
  const SldNode blk = p.sld.nodes.GetPayload(b);
  EXPECT_EQ(blk.block.sizeSamples, 51000);
  // 200 × 65535 × 255 wraps to -952682296; / 51000 = -18680.
  EXPECT_EQ(blk.block.charSize, static_cast<uint16_t>(-18680));
  EXPECT_EQ(blk.rect, HBox(0, 200));
  // No samples: charSize stays.
  const NodeIndex e = AddEmptySldBlock(p.sld, false);
  p.sld.nodes.PayloadRef(e).block.charSize = 77;
  AddSldLine(p.sld, e, Rect{0, 0, 0, 0}, 0, 90, 0);
  EXPECT_EQ(p.sld.nodes.PayloadRef(e).block.charSize, 77);
  EXPECT_EQ(p.sld.nodes.PayloadRef(e).rect, (Rect{0, 0, 0, 0}));
}

TEST(BlockLinePitch, Forms) {
  Page p;
  const NodeIndex none = AddEmptySldBlock(p.sld, false);
  EXPECT_EQ(BlockLinePitch(p.sld, none), 0xFFFF);
  const NodeIndex one = HBlock(p.sld, 0, {500});
  EXPECT_EQ(BlockLinePitch(p.sld, one), 0);
  const NodeIndex up = HBlock(p.sld, 0, {700, 600, 400});
  EXPECT_EQ(BlockLinePitch(p.sld, up), 150);
  const NodeIndex v = AddEmptySldBlock(p.sld, true);
  AddSldLine(p.sld, v, VBox(100, 110), 900, 80);
  AddSldLine(p.sld, v, VBox(80, 90), 700, 80);
  AddSldLine(p.sld, v, VBox(60, 70), 400, 80);
  EXPECT_EQ(BlockLinePitch(p.sld, v), 250);
  const NodeIndex back = AddEmptySldBlock(p.sld, true);
  AddSldLine(p.sld, back, VBox(60, 70), 400, 80);
  AddSldLine(p.sld, back, VBox(80, 90), 701, 80);
  EXPECT_EQ(BlockLinePitch(p.sld, back), -301);
}

// ---- Growing -------------------------------------------------------------

namespace {

// A horizontal block of three lines (y 0..30) with the given centres and
// size 100, and a candidate XOD line at y 40..50.
struct GrowPage : Page {
  GrowPage(uint16_t c0, uint16_t c1, uint16_t c2, uint16_t candCentre, uint16_t candSize = 100) {
    block = HBlock(sld, 0, {c0, c1, c2});
    region = AddXRegion(xod, kXHTextRegion);
    cand = AddXLine(xod, region, HBox(40, 50), candCentre, candSize);
    FitRegions(xod);
  }
  NodeIndex Find() const { return FindBlockLine(xod, sld, block); }
  NodeIndex block, region, cand;
};

}  // namespace

TEST(FindBlockLine, StepWithinPitch) {
  struct Case {
    uint16_t pitch;
    int step;
    bool taken;
  } cases[] = {
      {80, 68, false}, {80, 69, true},  {80, 80, true},   {80, 91, true}, {80, 92, false},
      {100, 84, false}, {100, 85, true}, {100, 115, true}, {100, 116, false},
  };
  for (const Case& c : cases) {
    const uint16_t last = static_cast<uint16_t>(1000 + 2 * c.pitch);
    GrowPage g(1000, static_cast<uint16_t>(1000 + c.pitch), last, static_cast<uint16_t>(last + c.step));
    EXPECT_EQ(g.Find(), c.taken ? g.cand : kNoNode) << c.pitch << " " << c.step;
  }
}

TEST(FindBlockLine, SizeWithinWindow) {
  for (const uint16_t size : {77, 78, 100, 122, 123}) {
    GrowPage g(1000, 1080, 1160, 1240, size);
    EXPECT_EQ(g.Find(), (size >= 78 && size <= 122) ? g.cand : kNoNode) << size;
  }
}

TEST(FindBlockLine, PositionTouchingAllowed) {
  GrowPage g(1000, 1080, 1160, 1240);
  g.xod.nodes.PayloadRef(g.cand).rect = HBox(30, 40);
  EXPECT_EQ(g.Find(), g.cand);
  g.xod.nodes.PayloadRef(g.cand).rect = HBox(29, 40);
  EXPECT_EQ(g.Find(), kNoNode);
}

// A candidate much closer to its own next line than to the block starts a
// block of its own: 0.7 × 100 > 60 refuses, 0.7 × 100 > 70 does not.
TEST(FindBlockLine, LookAhead) {
  for (const int ahead : {60, 69, 70}) {
    GrowPage g(1000, 1100, 1200, 1300);
    AddXLine(g.xod, g.region, HBox(60, 70), static_cast<uint16_t>(1300 + ahead), 100);
    FitRegions(g.xod);
    EXPECT_EQ(g.Find(), ahead >= 70 ? g.cand : kNoNode) << ahead;
  }
}

TEST(FindBlockLine, ObstaclesStopGrowth) {
  enum Obstacle { kClear, kPictureInXod, kLineOfOtherRegion, kLineOfOtherOrientation, kPictureInSld, kLineOfOtherBlock, kTouchingPicture };
  for (const Obstacle o : {kClear, kPictureInXod, kLineOfOtherRegion, kLineOfOtherOrientation, kPictureInSld, kLineOfOtherBlock, kTouchingPicture}) {
    GrowPage g(1000, 1080, 1160, 1240);
    switch (o) {
      case kClear: break;
      case kPictureInXod: AddXRegion(g.xod, kXPictureRegion, HBox(32, 38, 40, 60)); break;
      case kLineOfOtherRegion: {
        // In another region, and of a size that keeps it from being a
        // candidate itself.
        const NodeIndex r2 = AddXRegion(g.xod, kXHTextRegion);
        AddXLine(g.xod, r2, HBox(32, 38, 40, 60), 1200, 300);
        break;
      }
      case kLineOfOtherOrientation: {
        const NodeIndex v = AddXRegion(g.xod, kXVTextRegion);
        AddXLine(g.xod, v, VBox(40, 50, 25, 45), 360, 80);
        break;
      }
      case kPictureInSld: g.sld.nodes.AppendChild(MakeSldNode(ps::kSldPicture, HBox(32, 38, 40, 60)), 0); break;
      case kLineOfOtherBlock: HBlock(g.sld, 32, {1200}, 100, 40, 60); break;
      case kTouchingPicture: AddXRegion(g.xod, kXPictureRegion, HBox(0, 50, 100, 200)); break;
    }
    FitRegions(g.xod);
    EXPECT_EQ(g.Find(), (o == kClear || o == kTouchingPicture) ? g.cand : kNoNode) << o;
  }
}

// Two acceptable lines with equal tops, left and right of the block, each
// only touching the other's union with the block: the last visited wins.
TEST(FindBlockLine, EqualTopsLastVisited) {
  Page p;
  const NodeIndex block = HBlock(p.sld, 0, {1000, 1080, 1160}, 100, 100, 200);
  const NodeIndex r1 = AddXRegion(p.xod, kXHTextRegion);
  const NodeIndex r2 = AddXRegion(p.xod, kXHTextRegion);
  const NodeIndex left = AddXLine(p.xod, r1, HBox(40, 50, 0, 100), 1240, 100);
  const NodeIndex right = AddXLine(p.xod, r2, HBox(40, 50, 200, 300), 1240, 100);
  FitRegions(p.xod);
  EXPECT_EQ(FindBlockLine(p.xod, p.sld, block), right);
  p.xod.nodes.DeleteSubtree(right);
  EXPECT_EQ(FindBlockLine(p.xod, p.sld, block), left);
}

// ---- Merging -------------------------------------------------------------

TEST(FindFollowingBlock, GapAgainstPitch) {
  for (const int gap : {68, 69, 91, 92}) {
    Page p;
    const NodeIndex s = HBlock(p.sld, 0, {1000, 1080, 1160});
    const uint16_t f = static_cast<uint16_t>(1160 + gap);
    const NodeIndex n = HBlock(p.sld, 40, {f, static_cast<uint16_t>(f + 80), static_cast<uint16_t>(f + 160)});
    EXPECT_EQ(FindFollowingBlock(p.sld, s, true), (gap >= 69 && gap <= 91) ? n : kNoNode) << gap;
  }
}

TEST(FindFollowingBlock, PitchesMustMatch) {
  for (const int np : {68, 69, 91, 92}) {
    Page p;
    const NodeIndex s = HBlock(p.sld, 0, {1000, 1080, 1160});
    const NodeIndex n = HBlock(p.sld, 40, {1240, static_cast<uint16_t>(1240 + np)});
    EXPECT_EQ(FindFollowingBlock(p.sld, s, true), (np >= 69 && np <= 91) ? n : kNoNode) << np;
  }
}

// One-line blocks: the gap is measured against the other block's pitch, or,
// for two single lines, it must lie within half a character size of one.
TEST(FindFollowingBlock, SingleLines) {
  for (const int gap : {20, 21, 40, 59, 60}) {
    Page p;
    const NodeIndex s = HBlock(p.sld, 0, {1000}, 40);
    const NodeIndex n = HBlock(p.sld, 20, {static_cast<uint16_t>(1000 + gap)}, 40);
    EXPECT_EQ(FindFollowingBlock(p.sld, s, true), (gap > 20 && gap < 60) ? n : kNoNode) << gap;
  }
  for (const int gap : {84, 85, 115, 116}) {
    Page p;
    const NodeIndex s = HBlock(p.sld, 0, {1000});
    const uint16_t f = static_cast<uint16_t>(1000 + gap);
    const NodeIndex n = HBlock(p.sld, 20, {f, static_cast<uint16_t>(f + 100)});
    EXPECT_EQ(FindFollowingBlock(p.sld, s, true), (gap >= 85 && gap <= 115) ? n : kNoNode) << gap;
  }
  // Side by side rather than one under the other: never.
  Page p;
  const NodeIndex s = HBlock(p.sld, 0, {1000}, 40);
  HBlock(p.sld, 20, {1040}, 40, 200, 300);
  EXPECT_EQ(FindFollowingBlock(p.sld, s, false), kNoNode);
}

TEST(FindFollowingBlock, SizeMarkAndPosition) {
  struct Case {
    uint16_t size;
    uint16_t mark;
    int32_t top;
    bool found;
  } cases[] = {
      {100, 0, 40, true}, {85, 0, 40, true}, {84, 0, 40, false}, {115, 0, 40, true}, {116, 0, 40, false},
      {100, 1, 40, false},  // already extended in this pass
      {100, 0, 30, true},   // touching s's bottom
      {100, 0, 29, false},
  };
  for (const Case& c : cases) {
    Page p;
    const NodeIndex s = HBlock(p.sld, 0, {1000, 1080, 1160});
    const NodeIndex n = HBlock(p.sld, c.top, {1240, 1320, 1400}, c.size);
    p.sld.nodes.PayloadRef(n).block.blockMark = c.mark;
    EXPECT_EQ(FindFollowingBlock(p.sld, s, true), c.found ? n : kNoNode) << c.size << " " << c.mark << " " << c.top;
  }
}

// The strict pass needs s's last line and n's first line to overlap across
// the reading direction (edges count); the loose pass only the blocks.
TEST(FindFollowingBlock, StrictAndLooseOverlap) {
  struct Case {
    int32_t firstLeft;
    bool strict;
  } cases[] = {{60, false}, {50, true}};
  for (const Case& c : cases) {
    Page p;
    const NodeIndex s = AddEmptySldBlock(p.sld, false);
    AddSldLine(p.sld, s, HBox(0, 10), 1000, 100);
    AddSldLine(p.sld, s, HBox(10, 20), 1080, 100);
    AddSldLine(p.sld, s, HBox(20, 30, 0, 50), 1160, 100);
    const NodeIndex n = AddEmptySldBlock(p.sld, false);
    AddSldLine(p.sld, n, HBox(40, 50, c.firstLeft, 100), 1240, 100);
    AddSldLine(p.sld, n, HBox(50, 60), 1320, 100);
    EXPECT_EQ(FindFollowingBlock(p.sld, s, true), c.strict ? n : kNoNode) << c.firstLeft;
    EXPECT_EQ(FindFollowingBlock(p.sld, s, false), n) << c.firstLeft;
  }
  // Blocks touching only at an edge overlap; a pixel apart they do not.
  for (const int32_t left : {100, 101}) {
    Page p;
    const NodeIndex s = HBlock(p.sld, 0, {1000, 1080, 1160});
    HBlock(p.sld, 40, {1240, 1320, 1400}, 100, left, left + 100);
    EXPECT_EQ(FindFollowingBlock(p.sld, s, false) != kNoNode, left == 100) << left;
  }
}

// Merging by the index against the walks, on pages of root-level blocks
// only (an empty XOD: block building has nothing to do): single-line
// blocks above multi-line ones of many pitches, first centres a pitch or
// so apart in a narrow band, so that the gap tests pass and fail near
// their limits, across both orientations and all four passes.
TEST(MergeBlocks, IndexChoosesTheWalksBlocks) {
  std::mt19937 rng(23);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int merged = 0;
  for (int page = 0; page < 400; ++page) {
    Page a;
    const int blocks = pick(2, 24);
    for (int i = 0; i < blocks; ++i) {
      const bool vertical = pick(0, 3) == 0;
      const NodeIndex b = AddEmptySldBlock(a.sld, vertical);
      const int lines = pick(0, 2) == 0 ? 1 : pick(2, 4);
      const int pitch = pick(0, 5) == 0 ? pick(1, 300) : pick(30, 60);
      const int first = pick(900, 1300);
      const int at = 20 * pick(0, 30);
      const int lo = 10 * pick(0, 8), hi = lo + 10 * pick(1, 8);
      const uint16_t size = static_cast<uint16_t>(pick(36, 44));
      for (int k = 0; k < lines; ++k) {
        const int c = vertical ? first - k * pitch : first + k * pitch;
        const int32_t y = at + 10 * k;
        const Rect r = vertical ? VBox(1000 - y - 10, 1000 - y, lo, hi) : HBox(y, y + 10, lo, hi);
        AddSldLine(a.sld, b, r, static_cast<uint16_t>(c), size);
      }
    }
    Page b;
    std::stringstream s;
    a.sld.Write(s);
    b.sld.Read(s);
    ASSERT_TRUE(BuildLinesAndBlocks(a.xod, a.sld));
    ASSERT_TRUE(BuildLinesAndBlocksByWalks(b.xod, b.sld));
    ASSERT_EQ(TreeBytes(a.sld.nodes), TreeBytes(b.sld.nodes)) << "page " << page;
    if (a.sld.nodes.ChildCount(0) < blocks) ++merged;
  }
  EXPECT_GT(merged, 100);  // the pages merge often
}

TEST(ExtendBlock, ChainOfThreeBecomesOne) {
  Page p;
  // Listed last first, so that the order of the root's children plays no part.
  const NodeIndex c = HBlock(p.sld, 80, {1480, 1560, 1640});
  const NodeIndex b = HBlock(p.sld, 40, {1240, 1320, 1400});
  const NodeIndex a = HBlock(p.sld, 0, {1000, 1080, 1160});
  (void)b;
  (void)c;
  // c alone does not continue a: its gap is four pitches.
  ExtendBlock(p.sld, a, true);
  EXPECT_EQ(p.Blocks(), (std::vector<std::string>{"1000 1080 1160 1240 1320 1400 1480 1560 1640"}));
  const SldNode s = p.sld.nodes.GetPayload(a);
  EXPECT_EQ(s.block.blockMark, 1);
  EXPECT_EQ(s.rect, HBox(0, 110));
  EXPECT_EQ(s.block.sizeSamples, 9);
}

// A vertical line between two runs keeps them apart while lines are
// placed; the merge, which looks at blocks only, joins them.
// With the facing lines apart across the page (the third line short, the
// fourth indented) only the loose pass joins them.
TEST(BuildLinesAndBlocks, MergesBlocksThatContinueEachOther) {
  for (const bool apart : {false, true}) {
    Page p;
    const NodeIndex r = AddXRegion(p.xod, kXHTextRegion);
    for (int i = 0; i < 6; ++i) {
      int32_t left = 0, right = 100;
      if (apart && i == 2) right = 40;
      if (apart && i == 3) left = 60;
      AddXLine(p.xod, r, HBox(20 * i, 20 * i + 10, left, right), static_cast<uint16_t>(100 * (i + 1)), 80);
    }
    const NodeIndex v = AddXRegion(p.xod, kXVTextRegion);
    AddXLine(p.xod, v, VBox(40, 60, 52, 58), 400, 160);
    FitRegions(p.xod);
    ASSERT_TRUE(BuildLinesAndBlocks(p.xod, p.sld));
    EXPECT_EQ(p.Blocks(), (std::vector<std::string>{"400", "100 200 300 400 500 600"})) << apart;
  }
}

// Block building in the tree notation: the lines leave the XOD and stand
// in blocks, vertical blocks first (built last, inserted first).
TEST(BuildLinesAndBlocks, PagesInTreeNotation) {
  struct Case {
    const char* xod;
    const char* sld;
  };
  const Case cases[] = {
      // Even lines make one block; a line two pitches down starts another.
      {R"({P {H {h [100 100 900 130] "a"} {h [100 140 900 170] "b"} {h [100 180 900 210] "c"} {h [100 220 900 250] "d"}}
           {H {h [100 400 900 430] "e"} {h [100 490 900 520] "f"}}})",
       R"({R {TB [100 400 900 520] blockMark=1 {L "e"}{L "f"}}
             {TB [100 100 900 250] blockMark=1 charSize=240 sizeSamples=4 {L "a"}{L "b"}{L "c"}{L "d"}}})"},
      {R"({P {V {v [2000 100 2030 900] "g"} {v [1960 100 1990 900] "h"}}
           {H {h [100 100 900 130] "a"} {h [100 140 900 170] "b"} {h [100 180 900 210] "c"}} {H {h [100 250 900 280] "d"}}})",
       R"({R {TB v [1960 100 2030 900] {L "g"}{L "h"}} {TB [100 250 900 280] {L "d"}} {TB [100 100 900 210] {L "a"}{L "b"}{L "c"}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xod);
    XOD xod;
    SLD sld;
    ASSERT_TRUE(pstest::ReadXod(c.xod, xod));
    ASSERT_TRUE(pstest::ReadSld("{R}", sld));
    ASSERT_TRUE(BuildLinesAndBlocks(xod, sld));
    EXPECT_TRUE(pstest::SldMatches(sld, c.sld));
    // Every line has left the XOD; its regions stay, empty.
    for (NodeIndex r = xod.nodes.FirstChild(0); xod.nodes.IsValid(r); r = xod.nodes.NextSibling(r)) {
      EXPECT_EQ(xod.nodes.FirstChild(r), kNoNode);
    }
  }
}
