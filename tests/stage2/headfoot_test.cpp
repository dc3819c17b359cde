// Header and footer separation.
#include "stage2/headfoot.h"
#include "stage2/xod2sld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pass_alloc_sweep.h"
#include "support/sld_fixtures.h"
#include "support/tree_text.h"
#include "support/xod_fixtures.h"
#include "trees/arith.h"

using namespace ps;
using pstest::Box;

namespace {

struct R {
  uint16_t type;
  Rect rect;
};

constexpr uint16_t kT = kXHTextRegion;
constexpr uint16_t kP = kXPictureRegion;
// Spans the content box (0, 0)-(1000, 1000): bands of 200 pixels, limits
// 200 and 800, wide pictures wider than 800.
constexpr R kBody{kT, Rect{0, 0, 1000, 1000}};

struct Decision {
  std::vector<uint8_t> marks;  // per region, in input order
  int32_t flags = 0;
  std::array<int32_t, 4> header{};
  std::array<int32_t, 4> footer{};
};

// Builds the regions (numbered in order), each holding one line of one
// character with its rectangle, and runs the analysis alone.
Decision Analyze(const std::vector<R>& regions, bool keep = false) {
  XOD xod;
  pstest::NewXod(xod);
  std::vector<NodeIndex> nodes;
  for (const R& r : regions) {
    nodes.push_back(pstest::AddXRegion(xod, r.type, r.rect));
    pstest::AddXLine(xod, nodes.back(), r.rect, 0, 0);
  }
  HFApartor a;
  EXPECT_TRUE(a.Analyze(xod, keep ? 1 : 0));
  Decision d;
  for (NodeIndex n : nodes) d.marks.push_back(xod.nodes.PayloadRef(n).region.hfMark);
  d.flags = a.Flags();
  d.header = Box(a.HeaderRect());
  d.footer = Box(a.FooterRect());
  return d;
}

constexpr uint8_t H = kMarkHeader;
constexpr uint8_t F = kMarkFooter;

}  // namespace

TEST(HFApartor, BandsAndHeightLimits) {
  struct Case {
    const char* what;
    R region;
    uint8_t mark;
  };
  const Case cases[] = {
      {"bottom 199 is in the top band", {kT, {100, 150, 300, 199}}, H},
      {"bottom 200 is not", {kT, {100, 151, 300, 200}}, 0},
      {"header height 49", {kT, {100, 100, 300, 149}}, H},
      {"header height 50", {kT, {100, 100, 300, 150}}, 0},
      {"header picture of any height", {kP, {100, 0, 300, 150}}, H},
      {"top 801 is in the bottom band", {kT, {100, 801, 300, 850}}, F},
      {"top 800 is not", {kT, {100, 800, 300, 849}}, 0},
      {"footer height 59", {kT, {100, 900, 300, 959}}, F},
      {"footer height 60", {kT, {100, 900, 300, 960}}, 0},
      {"footer picture of any height", {kP, {100, 850, 300, 1000}}, F},
  };
  for (const Case& c : cases) {
    const Decision d = Analyze({kBody, c.region});
    EXPECT_EQ(d.marks, (std::vector<uint8_t>{0, c.mark})) << c.what;
    EXPECT_EQ(d.flags, c.mark == H ? 1 : c.mark == F ? 2 : 0) << c.what;
    if (c.mark == H) {
      EXPECT_EQ(d.header, Box(c.region.rect)) << c.what;
    }
    if (c.mark == F) {
      EXPECT_EQ(d.footer, Box(c.region.rect)) << c.what;
    }
  }
}

TEST(HFApartor, NothingWithoutTextOrPictureRegions) {
  XOD xod;
  pstest::NewXod(xod);
  const NodeIndex t = pstest::AddXRegion(xod, kXTableRegion, Rect{0, 0, 100, 10});
  HFApartor a;
  ASSERT_TRUE(a.Analyze(xod, 0));
  EXPECT_EQ(a.Flags(), 0);
  EXPECT_EQ(Box(a.HeaderRect()), Box(Rect{0, 0, 0, 0}));
  EXPECT_EQ(xod.nodes.PayloadRef(t).region.hfMark, 0);
  // A table in the top band neither widens the content box nor competes.
  EXPECT_EQ(Analyze({kBody, {kXTableRegion, {0, 0, 1000, 30}}, {kT, {0, 10, 100, 40}}}).marks,
            (std::vector<uint8_t>{0, 0, H}));
}

TEST(HFApartor, WidePictureCutsTheBands) {
  const R a{kT, {0, 10, 100, 40}};
  const R tall{kT, {200, 20, 300, 140}};  // too tall for a header by itself
  const R below{kT, {0, 120, 100, 150}};
  // Wider than 4/5 of the content width: everything up to its top edge.
  EXPECT_EQ(Analyze({kBody, a, tall, {kP, {0, 60, 801, 100}}, below}).marks,
            (std::vector<uint8_t>{0, H, H, H, 0}));
  // Exactly 4/5: no cut; the sweep takes the first row only.
  EXPECT_EQ(Analyze({kBody, a, tall, {kP, {0, 60, 800, 100}}, below}).marks,
            (std::vector<uint8_t>{0, H, 0, 0, 0}));
  // At the bottom: the picture and everything after its top edge.
  const R above{kT, {0, 810, 100, 840}};
  const R tallFoot{kT, {200, 870, 300, 990}};
  EXPECT_EQ(Analyze({kBody, above, {kP, {0, 850, 801, 900}}, tallFoot}).marks,
            (std::vector<uint8_t>{0, 0, F, F}));
  // Both cuts in one page.
  EXPECT_EQ(Analyze({kBody, tall, {kP, {0, 60, 900, 100}}, {kP, {0, 850, 900, 900}}, tallFoot}).marks,
            (std::vector<uint8_t>{0, H, H, F, F}));
}

TEST(HFApartor, SweepTakesTheFirstRowOnly) {
  const R a{kT, {0, 10, 100, 40}};
  // Side by side and overlapping: both; a third below the row: not.
  EXPECT_EQ(Analyze({kBody, a, {kT, {200, 20, 300, 50}}, {kT, {0, 100, 100, 130}}}).marks,
            (std::vector<uint8_t>{0, H, H, 0}));
  // x, y, z: z starts after x has ended but before y ends: only x.
  EXPECT_EQ(Analyze({kBody, a, {kT, {200, 20, 300, 69}}, {kT, {400, 50, 500, 90}}}).marks,
            (std::vector<uint8_t>{0, H, 0, 0}));
  // Touching edges count as overlapping (top edges sort first).
  EXPECT_EQ(Analyze({kBody, a, {kT, {200, 40, 300, 60}}}).marks, (std::vector<uint8_t>{0, H, H}));
  // Mirrored at the bottom.
  EXPECT_EQ(Analyze({kBody, {kT, {0, 960, 100, 990}}, {kT, {200, 950, 300, 980}}, {kT, {0, 870, 100, 900}}}).marks,
            (std::vector<uint8_t>{0, F, F, 0}));
  EXPECT_EQ(Analyze({kBody, {kT, {0, 960, 100, 990}}, {kT, {200, 931, 300, 980}}, {kT, {400, 910, 500, 950}}}).marks,
            (std::vector<uint8_t>{0, F, 0, 0}));
}

TEST(HFApartor, ClosingEdgeOfACandidateNotOpenOnlyClosesTheRow) {
  // w's 16-bit bottom (65546 -> 10) lies above its 16-bit top (65530): its
  // closing edge comes first while a is open. The open count stays, so a
  // closes the row itself and is taken; w never was open and is not.
  const R body{kT, {0, 0, 1000, 70000}};  // band 14000
  const R a{kT, {0, 5, 100, 40}};
  const R w{kT, {200, 65530, 300, 65546}};
  EXPECT_EQ(Analyze({body, a, w}).marks, (std::vector<uint8_t>{0, H, 0}));
  // With the closed edge seen first, the next top edge ends the sweep.
  const R later{kT, {0, 20, 100, 40}};
  EXPECT_EQ(Analyze({body, w, later}).flags, 0);
}

TEST(HFApartor, KeptRegionsModeTakesBackMarksOutOfInputOrder) {
  const R a{kT, {0, 10, 100, 40}};
  const R b{kT, {200, 20, 300, 50}};
  const R foot{kT, {0, 950, 100, 990}};
  // Region 2 in the header row follows the body (1): it loses its mark,
  // the header rectangle still covers it.
  Decision d = Analyze({a, kBody, b}, true);
  EXPECT_EQ(d.marks, (std::vector<uint8_t>{H, 0, 0}));
  EXPECT_EQ(d.flags, 1);
  EXPECT_EQ(d.header, Box(Rect{0, 10, 300, 50}));
  // Default mode keeps both.
  EXPECT_EQ(Analyze({a, kBody, b}).marks, (std::vector<uint8_t>{H, 0, H}));
  // Header run at the start and footer run at the end stay.
  EXPECT_EQ(Analyze({a, b, kBody, foot}, true).marks, (std::vector<uint8_t>{H, H, 0, F}));
  // A footer before the last region, and a header after the first: none.
  d = Analyze({kBody, a, foot, {kT, {300, 100, 400, 900}}}, true);
  EXPECT_EQ(d.marks, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(d.flags, 0);
}

namespace {

// A page with a two-region header (a text line and a picture), a body, a
// vertical text region and a table in the body, and a footer line; the
// regions numbered in order from firstNumber.
void HeaderFooterPage(XOD& xod, SLD& sld, int32_t firstNumber = 0) {
  pstest::NewSld(sld);
  auto number = [&](int i) { return " regionNumber=" + std::to_string(firstNumber + i); };
  ASSERT_TRUE(pstest::ReadXod(
      "{P {H [100 20 600 50] inputRect=[98 18 602 52]" + number(0) +
          " {h [100 20 600 50] centre=280 charSize=240 centreSamples=3 sizeSamples=3"
          " lineData1=0x1111 lineData4=0x4444 {c [100 20 130 50] code=0x41} {c [140 20 170 50] code=0x42}}}"
          " {I [700 10 800 60]" + number(1) + "}"
          " {H [100 200 900 900]" + number(2) + " {h [100 200 900 230] {c [100 200 130 230]}}}"
          " {V [50 300 90 800]" + number(3) + " {v [50 300 90 800] {c [50 300 90 340]}}}"
          " {T [0 0 1000 30]" + number(4) + " {C [0 0 1000 30] {h [0 0 10 10]}}}"
          " {H [450 960 550 990]" + number(5) + " {h [450 960 550 990] {c [450 960 480 990] code=0x31}}}}",
      xod));
}

}  // namespace

TEST(SeparateHeadersFooters, MovesMarkedRegionsUnderHeaderAndFooter) {
  XOD xod;
  SLD sld;
  HeaderFooterPage(xod, sld, 70000);
  ASSERT_TRUE(SeparateHeadersFooters(xod, sld, false));
  EXPECT_EQ(DumpSld(sld), "\n{R{Header{C{TB{L}TB}C}{PIC}Header}{Footer{C{TB{L}TB}C}Footer}R}\n");

  const SldTree& t = sld.nodes;
  const NodeIndex header = t.FirstChild(0);
  EXPECT_EQ(t.PayloadRef(header).type, kSldHeader);
  EXPECT_EQ(Box(t.PayloadRef(header).rect), Box(Rect{100, 10, 800, 60}));
  const NodeIndex column = t.FirstChild(header);
  EXPECT_EQ(t.PayloadRef(column).type, kSldHColumn);
  EXPECT_EQ(Box(t.PayloadRef(column).rect), Box(Rect{100, 20, 600, 50}));
  const SldNode block = t.GetPayload(t.FirstChild(column));
  EXPECT_EQ(block.type, kSldHTextBlock);
  EXPECT_EQ(Box(block.rect), Box(Rect{100, 20, 600, 50}));
  EXPECT_EQ(Box(block.block.inputRect), Box(Rect{98, 18, 602, 52}));
  EXPECT_EQ(block.block.regionNumber, Lo16(70000));
  EXPECT_EQ(block.block.charSize, 0);
  EXPECT_EQ(block.block.blockMark, 0);
  const SldNode line = t.GetPayload(t.FirstChild(t.FirstChild(column)));
  EXPECT_EQ(line.type, kSldHLine);
  EXPECT_EQ(line.line.centre, 35 * 8);
  EXPECT_EQ(line.line.charSize, 240);
  EXPECT_EQ(line.line.centreSamples, 3);
  EXPECT_EQ(line.line.lineData1, 0x1111);
  EXPECT_EQ(line.line.lineData4, 0x4444);
  EXPECT_EQ(line.line.columnEnd, 0);
  const NodeIndex firstChar = t.FirstChild(t.FirstChild(t.FirstChild(column)));
  EXPECT_EQ(t.PayloadRef(firstChar).chr.code, 0x41);
  EXPECT_EQ(t.PayloadRef(t.NextSibling(firstChar)).chr.code, 0x42);
  const SldNode pic = t.GetPayload(t.NextSibling(column));
  EXPECT_EQ(pic.type, kSldPicture);
  EXPECT_EQ(pic.obj.hfPicture, 1);
  EXPECT_EQ(pic.obj.regionNumber, Lo16(70001));
  EXPECT_EQ(Box(pic.obj.inputRect), Box(Rect{700, 10, 800, 60}));
  const NodeIndex footer = t.NextSibling(header);
  EXPECT_EQ(Box(t.PayloadRef(footer).rect), Box(Rect{450, 960, 550, 990}));

  // The body, the vertical region and the table stay in the XOD, unmarked.
  const XodTree& x = xod.nodes;
  std::vector<uint16_t> left;
  for (NodeIndex c = x.FirstChild(0); x.IsValid(c); c = x.NextSibling(c)) {
    left.push_back(x.PayloadRef(c).type);
    EXPECT_EQ(x.PayloadRef(c).region.hfMark, 0);
  }
  EXPECT_EQ(left, (std::vector<uint16_t>{kXHTextRegion, kXVTextRegion, kXTableRegion}));
}

TEST(SeparateHeadersFooters, VerticalRegionCopiedAsVerticalColumn) {
  XOD xod;
  SLD sld;
  pstest::NewSld(sld);
  ASSERT_TRUE(pstest::ReadXod(R"({P {H {h [0 0 1000 1000] "x"}} {V {v [900 950 940 990] "x"}}})", xod));
  ASSERT_TRUE(SeparateHeadersFooters(xod, sld, false));
  EXPECT_EQ(DumpSld(sld), "\n{R{Footer{C{TB{L}TB}C}Footer}R}\n");
  const NodeIndex col = sld.nodes.FirstChild(sld.nodes.FirstChild(0));
  EXPECT_EQ(sld.nodes.PayloadRef(col).type, kSldVColumn);
  EXPECT_EQ(sld.nodes.PayloadRef(sld.nodes.FirstChild(col)).type, kSldVTextBlock);
  EXPECT_EQ(sld.nodes.PayloadRef(sld.nodes.FirstChild(sld.nodes.FirstChild(col))).type, kSldVLine);
}

TEST(SeparateHeadersFooters, NothingQualifiesLeavesBothTreesAlone) {
  XOD xod;
  SLD sld;
  pstest::NewSld(sld);
  // The second region is in the band but too tall.
  ASSERT_TRUE(pstest::ReadXod(R"({P {H {h [0 0 1000 1000] "x"}} {H {h [0 10 100 100] "x"}}})", xod));
  ASSERT_TRUE(SeparateHeadersFooters(xod, sld, false));
  EXPECT_EQ(DumpSld(sld), "\n{RR}\n");
  EXPECT_EQ(xod.nodes.ChildCount(0), 2);
}

TEST(SeparateHeadersFooters, KeptRegionsModeKeepsTakenBackRegion) {
  XOD xod;
  SLD sld;
  pstest::NewSld(sld);
  pstest::Labels at;
  ASSERT_TRUE(pstest::ReadXod(
      R"({P {H {h [0 10 100 40] "x"}} {H {h [0 0 1000 1000] "x"}} {H #late {h [200 20 300 50] "x"}}})", xod, &at));
  const NodeIndex late = at["late"];
  ASSERT_TRUE(SeparateHeadersFooters(xod, sld, true));
  EXPECT_EQ(DumpSld(sld), "\n{R{Header{C{TB{L}TB}C}Header}R}\n");
  EXPECT_EQ(Box(sld.nodes.PayloadRef(sld.nodes.FirstChild(0)).rect), Box(Rect{0, 10, 300, 50}));
  EXPECT_EQ(xod.nodes.ChildCount(0), 2);
  EXPECT_EQ(xod.nodes.LastChild(0), late);
  EXPECT_EQ(xod.nodes.PayloadRef(late).region.hfMark, 0);

  // Every mark taken back: no header node.
  XOD xod2;
  SLD sld2;
  pstest::NewSld(sld2);
  ASSERT_TRUE(pstest::ReadXod(R"({P {H {h [0 0 1000 1000] "x"}} {H {h [0 10 100 40] "x"}}})", xod2));
  ASSERT_TRUE(SeparateHeadersFooters(xod2, sld2, true));
  EXPECT_EQ(DumpSld(sld2), "\n{RR}\n");
  EXPECT_EQ(xod2.nodes.ChildCount(0), 2);
}

TEST(SeparateHeadersFooters, EveryAllocationFailureGivesFalseWithoutLeaks) {
  for (bool keep : {false, true}) {
    pstest::SweepAllocationFailures(
        [](XOD& x, SLD& s) { HeaderFooterPage(x, s); },
        [keep](XOD& x, SLD& s) { return SeparateHeadersFooters(x, s, keep); }, 12);
  }
}

// Through the stage-2 driver: one header and one footer node, the footer
// right after the header; with kept regions they are the root's first
// children (later steps there only append).
TEST(SeparateHeadersFooters, ThroughStageTwo) {
  for (uint16_t mode : {uint16_t{0}, uint16_t{1}}) {
    XOD xod;
    SLD sld;
    HeaderFooterPage(xod, sld);
    ASSERT_EQ(Xod2Sld(xod, sld, (mode & kModeKeepInputRegions) != 0), kDocOk) << mode;
    NodeIndex header = kNoNode;
    int headers = 0;
    for (NodeIndex c = sld.nodes.FirstChild(0); sld.nodes.IsValid(c); c = sld.nodes.NextSibling(c)) {
      if (sld.nodes.PayloadRef(c).type == kSldHeader) {
        header = c;
        ++headers;
      }
    }
    ASSERT_EQ(headers, 1) << mode;
    EXPECT_EQ(sld.nodes.PayloadRef(sld.nodes.NextSibling(header)).type, kSldFooter) << mode;
    EXPECT_EQ(sld.nodes.ChildCount(header), 2) << mode;
    if (mode == 1) {
      EXPECT_EQ(sld.nodes.FirstChild(0), header);
    }
  }
}

// Whole separations in the tree notation: the page's XOD in, the layout
// tree and what stays in the XOD out.
TEST(SeparateHeadersFooters, PagesInTreeNotation) {
  struct Case {
    const char* name;
    const char* xod;
    bool keep;
    const char* sld;
    const char* rest;
  };
  const Case cases[] = {
      {"running head and page number", R"({P {H {h [100 50 900 70] "ab"}}
          {H {h [100 300 900 330]} {h [100 340 900 370]} {h [100 380 900 410]} {h [100 2000 900 2030]}}
          {H {h [400 3000 600 3030] "1"}}})",
       false,
       R"({R {Header [100 50 900 70] {C {TB inputRect=[100 50 900 70] regionNumber=0 charSize=0 {L "ab"}}}}
          {Footer [400 3000 600 3030] {C {TB regionNumber=2 {L "1"}}}}})",
       "{P {H regionNumber=1 {h}{h}{h}{h}}}"},
      {"a tall region at the top stays in the body",
       "{P {H {h [100 50 900 70]} {h [100 80 900 110]}} {H {h [100 300 900 330]} {h [100 2000 900 2030]}}}", false,
       "{R}", "{P {H {h}{h}} {H {h}{h}}}"},
      {"a wide picture cuts the top band", "{P {I [100 40 900 200]} {H {h [100 300 900 330]} {h [100 2000 900 2030]}}}",
       true, "{R {Header [100 40 900 200] {PIC hfPicture=1 regionNumber=0}}}", "{P {H {h}{h}}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XOD xod;
    SLD sld;
    ASSERT_TRUE(pstest::ReadXod(c.xod, xod));
    ASSERT_TRUE(pstest::ReadSld("{R}", sld));
    ASSERT_TRUE(SeparateHeadersFooters(xod, sld, c.keep));
    EXPECT_TRUE(pstest::SldMatches(sld, c.sld));
    EXPECT_TRUE(pstest::XodMatches(xod, c.rest));
  }
}
