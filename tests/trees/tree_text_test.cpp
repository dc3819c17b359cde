// The text notation of the test trees: what it builds, and that the
// dump's own output reads back and matches its tree.
#include "support/tree_text.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "trees/sld.h"
#include "trees/xod.h"

using namespace ps;
using pstest::ReadSld;
using pstest::ReadXod;
using pstest::SldMatches;
using pstest::XodMatches;

// Most values checked here are not in the text: the reader derives the block's rectangle,
// direction and character size from the lines and from the v on the column set.
TEST(TreeText, BuildsTheLayoutTreeWithItsDefaults) {
  SLD sld;
  ASSERT_TRUE(ReadSld("{R pageWidth=2480 pageHeight=3508 resolution=300"
                      " {CS v {C {TB blockMark=1 {L [100 0 120 200] \"ab\"} {L [60 0 80 100]}}}}"
                      " {TAB {Cell cellData=7 {L [0 0 50 10]}}}}",
                      sld));
  EXPECT_EQ(sld.pageWidth, 2480);
  EXPECT_EQ(sld.resolution, 300);
  const SldTree& t = sld.nodes;
  const NodeIndex cs = t.FirstChild(0);
  // Two steps down from the column set: the column, then its text block.
  const NodeIndex tb = t.FirstChild(t.FirstChild(cs));
  EXPECT_EQ(t.PayloadRef(cs).type, kSldVColumnSet);
  EXPECT_EQ(t.PayloadRef(tb).type, kSldVTextBlock);
  // The block gives no rectangle, so it gets the union of its lines: left min(100, 60), top 0,
  // right max(120, 80), bottom max(200, 100).
  EXPECT_EQ(t.PayloadRef(tb).rect, (Rect{60, 0, 120, 200}));
  EXPECT_EQ(t.PayloadRef(tb).block.blockMark, 1);
  EXPECT_EQ(t.PayloadRef(tb).block.charSize, 160);  // both lines 20 pixels wide
  const NodeIndex l = t.FirstChild(tb);
  EXPECT_EQ(t.PayloadRef(l).type, kSldVLine);
  // Centres and character sizes are in eighths of a pixel: the middle of 100 and 120 is 110, and
  // 110 * 8 = 880, just as a width of 20 gives 160 above.
  EXPECT_EQ(t.PayloadRef(l).line.centre, 880);  // (100 + 120) * 4
  const NodeIndex b = t.LastChild(l);
  {
    // UTF-8 text becomes UTF-16 code units, a character beyond the BMP two.
    SLD text;
    ASSERT_TRUE(ReadSld("{R {TB {L [0 0 40 10] \"\u4e00\u00e9\U0001F600\"}}}", text));
    const SldTree& u = text.nodes;
    std::u16string got;
    // Starts three levels down, at the first character of the line. The three characters of the
    // text give four nodes, because the last one becomes a surrogate pair.
    for (NodeIndex c = u.FirstChild(u.FirstChild(u.FirstChild(0))); u.IsValid(c); c = u.NextSibling(c)) {
      got += static_cast<char16_t>(u.PayloadRef(c).chr.code);
    }
    EXPECT_EQ(got, u"\u4e00\u00e9\U0001F600");
  }
  EXPECT_EQ(t.PayloadRef(b).chr.code, 'b');
  // The characters share the line's length equally along its direction: 200 pixels for two of them
  // puts b in the lower half, from 100 to 200.
  EXPECT_EQ(t.PayloadRef(b).rect, (Rect{100, 100, 120, 200}));
  EXPECT_EQ(t.PayloadRef(b).chr.charData1, 1);
  // A table's cell lines are horizontal whatever stands above.
  const NodeIndex cell = t.FirstChild(t.LastChild(0));
  EXPECT_EQ(t.PayloadRef(cell).obj.cellData, 7);
  EXPECT_EQ(t.PayloadRef(t.FirstChild(cell)).type, kSldHLine);
}

TEST(TreeText, TheDumpReadsBackAndMatchesItsTree) {
  SLD sld;
  ASSERT_TRUE(ReadSld("{R {Header {C {TB {L [0 0 10 10]}}}} {A {T {L [0 20 90 40]}}"
                      " {CS {C {TB {PTC {L [0 50 90 60] \"x\\r\"}}}} {C {PIC [100 50 200 90]} {TAB {Cell}}}}}}",
                      sld));
  const std::string dump = DumpSld(sld);
  // The dump holds no rectangles or characters, yet it matches, because only what the expected
  // text states is compared.
  EXPECT_TRUE(SldMatches(sld, dump)) << dump;
  SLD again;
  ASSERT_TRUE(ReadSld(dump, again));
  // The second tree lacks the rectangles and text that the dump left out, so the dumps are
  // compared and not the slots.
  EXPECT_EQ(DumpSld(again), dump);
}

TEST(TreeText, MatchingSaysWhereTheTreesDiffer) {
  SLD sld;
  // A # names a node and an @ refers to that name, here making the first block the left neighbour
  // of the second.
  ASSERT_TRUE(ReadSld("{R {TB #a [0 0 100 20] {L} {L}} {TB v #b leftNeighbour=@a {L}}}", sld));
  // The three dots accept whatever children the node has. Without them the child count must agree,
  // as the first case below shows.
  EXPECT_TRUE(SldMatches(sld, "{R {TB #a {L}{L}} {TB leftNeighbour=@a ...}}"));
  struct Case {
    const char* expected;
    const char* says;
  };
  const Case cases[] = {
      {"{R {TB {L}} {TB ...}}", "2 children, expected 1"},
      {"{R {TB [0 0 100 21] ...} {TB ...}}", "rect is [0 0 100 20]"},
      {"{R {TB h ...} {TB h ...}}", "is vertical"},
      {"{R {TB {L}{L}} {TB #b leftNeighbour=@b ...}}", "expected @b"},
      {"{R {TB blockMark=2 ...} {TB ...}}", "blockMark is 0, expected 2"},
      {"{R {TB ...} {PIC}}", "is TB, expected PIC"},
      {"{R {TB ...}}", "2 children, expected 1"},
  };
  for (const Case& c : cases) {
    const ::testing::AssertionResult r = SldMatches(sld, c.expected);
    EXPECT_FALSE(r) << c.expected;
    // Looks for a part of the message, so the wording around it may change without breaking the
    // case.
    EXPECT_NE(std::string(r.message()).find(c.says), std::string::npos) << r.message();
  }
}

TEST(TreeText, BuildsAndMatchesTheXod) {
  XOD xod;
  // The outer H has no rectangle of its own and takes that of its line h, both as rect and as
  // inputRect.
  ASSERT_TRUE(ReadXod("{P pageData1=5 {H {h [0 0 40 20] \"ab\"}} {I [0 100 50 150]} {T {C [0 200 10 210]}}}", xod));
  const XodTree& t = xod.nodes;
  const NodeIndex text = t.FirstChild(0);
  EXPECT_EQ(t.PayloadRef(text).rect, (Rect{0, 0, 40, 20}));
  EXPECT_EQ(t.PayloadRef(text).region.inputRect, (Rect{0, 0, 40, 20}));
  // Regions are numbered from 0 in the order of the text, so the picture after the first region
  // gets 1.
  EXPECT_EQ(t.PayloadRef(t.NextSibling(text)).region.regionNumber, 1);
  EXPECT_EQ(t.PayloadRef(t.FirstChild(text)).line.charSize, 160);
  // For a horizontal line the centre comes from top and bottom: (0 + 20) * 4 = 80.
  EXPECT_TRUE(XodMatches(xod, "{P pageData1=5 {H regionNumber=0 {h centre=80 \"ab\"}} {I} {T {C}}}"));
  // Fails because the table is left out: the page has three children and the text names two.
  EXPECT_FALSE(XodMatches(xod, "{P {H} {I}}"));
  // Bad text fails the test that wrote it.
  EXPECT_NONFATAL_FAILURE(ReadXod("{P {Q}}", xod), "unknown tag Q");
  // The macro catches the failure that ReadXod reports and passes only if there is exactly one and
  // it contains this text, so the bad input does not fail this test itself.
  EXPECT_NONFATAL_FAILURE(ReadXod("{P {H nosuch=1}}", xod), "no field nosuch");
  EXPECT_NONFATAL_FAILURE(ReadXod("{P {H [0 0 1]}}", xod), "a number expected");
}
