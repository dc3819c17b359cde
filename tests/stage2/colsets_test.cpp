// Grouping columns into column sets, in both paths.
#include <gtest/gtest.h>

#include <vector>

#include "stage2/colsets.h"
#include "support/alloc_fail.h"
#include "support/colset_fixtures.h"
#include "support/tree_text.h"

using namespace ps;
using namespace pstest;

namespace {

// Walks the sibling links until the index is no longer valid, so the result holds direct children
// only, in sibling order. A column nested in a header is therefore missing when this is called for
// the root.
std::vector<NodeIndex> Children(const SLD& sld, NodeIndex n) {
  std::vector<NodeIndex> v;
  for (NodeIndex c = sld.nodes.FirstChild(n); sld.nodes.IsValid(c); c = sld.nodes.NextSibling(c)) v.push_back(c);
  return v;
}

// Column sets under the root, in order.
std::vector<NodeIndex> Sets(const SLD& sld) {
  std::vector<NodeIndex> v;
  for (NodeIndex c : Children(sld, 0)) {
    // Horizontal and vertical sets both pass, so a test that cares about orientation has to check
    // the type itself.
    if (IsSldColumnSet(sld.nodes.PayloadRef(c).type)) v.push_back(c);
  }
  return v;
}

using Members = std::vector<std::vector<NodeIndex>>;

// One inner vector per set, in root order, with the columns in child order. Comparing the whole
// value checks grouping, order of sets and order of members at once. Columns left outside a set do
// not appear here, which is why some tests also check Parent.
Members SetMembers(const SLD& sld) {
  Members m;
  for (NodeIndex s : Sets(sld)) m.push_back(Children(sld, s));
  return m;
}

}  // namespace

TEST(ColumnSets, ThreeEqualColumnsOneSetWiderFourthOwnSet) {
  SLD sld;
  NewSld(sld);
  const NodeIndex a = AddColumn(sld, kSldHColumn, R(0, 0, 100, 500));
  const NodeIndex b = AddColumn(sld, kSldHColumn, R(120, 0, 220, 500));
  const NodeIndex c = AddColumn(sld, kSldHColumn, R(240, 0, 340, 500));
  // Same gap of 20 as the others, but 115 wide against a mean of 100. The 15 % difference in width
  // alone keeps it out of the first set.
  const NodeIndex d = AddColumn(sld, kSldHColumn, R(360, 0, 475, 500));
  ASSERT_TRUE(BuildColumnSets(sld));
  EXPECT_EQ(SetMembers(sld), (Members{{a, b, c}, {d}}));
  const std::vector<NodeIndex> sets = Sets(sld);
  ASSERT_EQ(sets.size(), 2u);
  const SldNode s0 = sld.nodes.GetPayload(sets[0]);
  EXPECT_EQ(s0.type, kSldHColumnSet);
  EXPECT_EQ(RectStr(s0.rect), "[0,0,340,500]");
  EXPECT_EQ(s0.colset.meanColumnExtent, 100);
  const SldNode s1 = sld.nodes.GetPayload(sets[1]);
  EXPECT_EQ(RectStr(s1.rect), "[360,0,475,500]");
  EXPECT_EQ(s1.colset.meanColumnExtent, 115);  // a set of one: the column's own width
  // Every column has moved below a set, so the root has no children left but the sets.
  EXPECT_EQ(Children(sld, 0), sets);
}

TEST(ColumnSets, RepeatedPassesPickUpColumnsOutOfRootOrder) {
  SLD sld;
  NewSld(sld);
  // The right column only fits once the middle one has joined.
  const NodeIndex c = AddColumn(sld, kSldHColumn, R(240, 0, 340, 500));
  const NodeIndex b = AddColumn(sld, kSldHColumn, R(120, 0, 220, 500));
  // Grouping starts from this leftmost column although it was added last. In root order c is tried
  // first and its gap to 100 is 140, too wide; b then joins and moves the set's right edge to 220,
  // so a further pass sees c at a gap of 20.
  const NodeIndex a = AddColumn(sld, kSldHColumn, R(0, 0, 100, 500));
  ASSERT_TRUE(BuildColumnSets(sld));
  EXPECT_EQ(SetMembers(sld), (Members{{a, b, c}}));
}

// One set started from the column at 0..100 (top 0, bottom 500) and a
// second candidate column.
TEST(ColumnSets, JoinConditions) {
  struct Case {
    Rect d;
    bool joined;
    const char* why;
  };
  // The starting column is 100 wide, so differences in pixels read directly as percentages. Both
  // limits are exclusive: width 109 and gap 134 - 100 = 34 join, while 110 and 35 do not. Across
  // the run, contact is enough: a top of 500 meets the bottom at 500 and joins, 501 does not.
  // Along the run, the candidate may touch the right edge at 100 but not start at 99.
  const Case cases[] = {
      {R(120, 0, 220, 500), true, "gap 20"},
      {R(100, 0, 200, 500), true, "touching the set's right edge"},
      {R(99, 0, 199, 500), false, "one pixel of overlap"},
      {R(120, 500, 220, 900), true, "touching below"},
      {R(120, 501, 220, 900), false, "wholly below"},
      {R(120, -400, 220, 0), true, "touching above"},
      {R(120, 0, 229, 500), true, "width 109"},
      {R(120, 0, 230, 500), false, "width 110: exactly 10 % is not near"},
      {R(134, 0, 234, 500), true, "gap 34"},
      {R(135, 0, 235, 500), false, "gap 35: exactly 35 % is not near"},
  };
  for (const Case& k : cases) {
    SLD sld;
    NewSld(sld);
    const NodeIndex a = AddColumn(sld, kSldHColumn, R(0, 0, 100, 500));
    const NodeIndex d = AddColumn(sld, kSldHColumn, k.d);
    // Called directly for one starting column, so a candidate that is refused stays under the
    // root. BuildColumnSets would give it a set of its own, and the count of one set below would
    // no longer hold.
    ASSERT_TRUE(GroupColumns(sld.nodes, a, false));
    const std::vector<NodeIndex> sets = Sets(sld);
    ASSERT_EQ(sets.size(), 1u) << k.why;
    EXPECT_EQ(sld.nodes.Parent(d) == sets[0], k.joined) << k.why;
  }
}

TEST(ColumnSets, ColumnLeftOfTheFirstColumnNeverJoined) {
  SLD sld;
  NewSld(sld);
  const NodeIndex a = AddColumn(sld, kSldHColumn, R(120, 0, 220, 500));
  const NodeIndex b = AddColumn(sld, kSldHColumn, R(0, 0, 100, 500));
  ASSERT_TRUE(GroupColumns(sld.nodes, a, false));
  EXPECT_EQ(SetMembers(sld), (Members{{a}}));
  // The column passed over is not lost: it is still a child of the root, available to start a
  // later set.
  EXPECT_EQ(sld.nodes.Parent(b), 0);

  // In the default path the left one is found first and takes the other.
  NewSld(sld);
  const NodeIndex a2 = AddColumn(sld, kSldHColumn, R(120, 0, 220, 500));
  const NodeIndex b2 = AddColumn(sld, kSldHColumn, R(0, 0, 100, 500));
  ASSERT_TRUE(BuildColumnSets(sld));
  EXPECT_EQ(SetMembers(sld), (Members{{b2, a2}}));
}

TEST(ColumnSets, MeanExtentSumKeptIn16Bits) {
  SLD sld;
  NewSld(sld);
  // All four columns are 30000 wide with gaps of 1000, so only the stored mean can separate them.
  // The sum for a and b is 60000, which still fits in 16 bits and gives 30000; with c it is 90000,
  // which wraps to 24464 before the division by 3.
  const NodeIndex a = AddColumn(sld, kSldHColumn, R(0, 0, 30000, 500));
  const NodeIndex b = AddColumn(sld, kSldHColumn, R(31000, 0, 61000, 500));
  const NodeIndex c = AddColumn(sld, kSldHColumn, R(62000, 0, 92000, 500));
  const NodeIndex d = AddColumn(sld, kSldHColumn, R(93000, 0, 123000, 500));
  ASSERT_TRUE(BuildColumnSets(sld));
  // After c: (2 * 30000 + 30000) mod 65536 / 3 = 8154, which d no longer fits.
  EXPECT_EQ(SetMembers(sld), (Members{{a, b, c}, {d}}));
  EXPECT_EQ(sld.nodes.PayloadRef(Sets(sld)[0]).colset.meanColumnExtent, 8154);
}

TEST(ColumnSets, VerticalSetsTopToBottomAfterHorizontalOnes) {
  SLD sld;
  NewSld(sld);
  // The vertical columns are added out of order and mixed with a horizontal one, so the expected
  // result can't come from root order.
  const NodeIndex v2 = AddColumn(sld, kSldVColumn, R(0, 1240, 500, 1340));
  const NodeIndex v0 = AddColumn(sld, kSldVColumn, R(0, 1000, 500, 1100));
  const NodeIndex h = AddColumn(sld, kSldHColumn, R(0, 0, 400, 900));
  // Shifted right by 10, this column widens the set to 510. That makes v3, starting at 511, miss
  // the set by a single pixel although its height and its gap of 20 would fit.
  const NodeIndex v1 = AddColumn(sld, kSldVColumn, R(10, 1120, 510, 1220));
  const NodeIndex v3 = AddColumn(sld, kSldVColumn, R(511, 1360, 900, 1460));  // wholly right of the set
  ASSERT_TRUE(BuildColumnSets(sld));
  EXPECT_EQ(SetMembers(sld), (Members{{h}, {v0, v1, v2}, {v3}}));
  const std::vector<NodeIndex> sets = Sets(sld);
  const SldNode s = sld.nodes.GetPayload(sets[1]);
  EXPECT_EQ(s.type, kSldVColumnSet);
  EXPECT_EQ(RectStr(s.rect), "[0,1000,510,1340]");
  EXPECT_EQ(s.colset.meanColumnExtent, 100);
}

TEST(ColumnSets, ColumnsInHeadersAndOtherNodesLeftAlone) {
  SLD sld;
  NewSld(sld);
  const NodeIndex hdr = sld.nodes.AppendChild(MakeSldNode(kSldHeader, R(0, 0, 400, 50)), 0);
  // Appended without a text block, so it shows as a bare {CC} in the dump. It must stay directly
  // under the header, since only columns that are children of the root are grouped.
  const NodeIndex hc = sld.nodes.AppendChild(MakeSldNode(kSldHColumn, R(0, 0, 400, 50)), hdr);
  AddTitle(sld, kSldHTitle, R(0, 60, 400, 90));
  const NodeIndex c = AddColumn(sld, kSldHColumn, R(0, 100, 400, 900));
  ASSERT_TRUE(BuildColumnSets(sld));
  EXPECT_EQ(SetMembers(sld), (Members{{c}}));
  EXPECT_EQ(sld.nodes.Parent(hc), hdr);
  // The title keeps its place and the new set comes after it.
  EXPECT_EQ(DumpSld(sld), "\n{R{Header{CC}Header}{T{L}T}{CS{C{TB{L}TB}C}CS}R}\n");
}

TEST(OrderedColumnSets, ColumnOfOtherOrientationEndsTheSet) {
  SLD sld;
  NewSld(sld);
  const NodeIndex h0 = AddColumn(sld, kSldHColumn, R(0, 0, 100, 500), 0);
  const NodeIndex v1 = AddColumn(sld, kSldVColumn, R(0, 600, 500, 700), 1);
  // Would fit h0 by width, gap and overlap; only the vertical column between them in column order
  // keeps the two apart.
  const NodeIndex h2 = AddColumn(sld, kSldHColumn, R(120, 0, 220, 500), 2);
  ASSERT_TRUE(BuildOrderedColumnSets(sld));
  EXPECT_EQ(SetMembers(sld), (Members{{h0}, {v1}, {h2}}));
  EXPECT_EQ(sld.nodes.PayloadRef(Sets(sld)[1]).type, kSldVColumnSet);

  // Nodes that are not columns are passed over.
  NewSld(sld);
  const NodeIndex a = AddColumn(sld, kSldHColumn, R(0, 0, 100, 500), 0);
  // The block and the title lie between a and b under the root, yet b still joins a: unlike a
  // column of the other orientation, they do not end the set.
  AddBlock(sld, 0, kSldHTextBlock, R(0, 600, 400, 700));
  AddTitle(sld, kSldVTitle, R(0, 800, 50, 900));
  const NodeIndex b = AddColumn(sld, kSldHColumn, R(120, 0, 220, 500), 1);
  ASSERT_TRUE(BuildOrderedColumnSets(sld));
  EXPECT_EQ(SetMembers(sld), (Members{{a, b}}));
}

TEST(OrderedColumnSets, FirstMisfitEndsTheSet) {
  SLD sld;
  NewSld(sld);
  // The middle column does not overlap the first across the run; the third
  // would fit the first but is never reached from it.
  const NodeIndex a = AddColumn(sld, kSldHColumn, R(0, 0, 100, 500), 0);
  // Lies at 1000 to 1500, clear of the first column's 0 to 500, so it ends that set and starts its
  // own.
  const NodeIndex b = AddColumn(sld, kSldHColumn, R(120, 1000, 220, 1500), 1);
  const NodeIndex c = AddColumn(sld, kSldHColumn, R(120, 0, 220, 500), 2);
  ASSERT_TRUE(BuildOrderedColumnSets(sld));
  EXPECT_EQ(SetMembers(sld), (Members{{a}, {b}, {c}}));

  // A column left of the set's first column stops it as well.
  NewSld(sld);
  const NodeIndex r = AddColumn(sld, kSldHColumn, R(120, 0, 220, 500), 0);
  const NodeIndex l = AddColumn(sld, kSldHColumn, R(0, 0, 100, 500), 1);
  ASSERT_TRUE(BuildOrderedColumnSets(sld));
  EXPECT_EQ(SetMembers(sld), (Members{{r}, {l}}));
}

TEST(OrderedColumnSets, TakenByColumnOrderNotRootOrder) {
  SLD sld;
  NewSld(sld);
  // The last argument is the column order. The numbers 3 and 7 show that it need not start at 0 or
  // be without gaps.
  const NodeIndex late = AddColumn(sld, kSldVColumn, R(0, 0, 500, 100), 7);
  const NodeIndex early = AddColumn(sld, kSldHColumn, R(0, 200, 100, 700), 3);
  ASSERT_TRUE(BuildOrderedColumnSets(sld));
  EXPECT_EQ(SetMembers(sld), (Members{{early}, {late}}));
}

TEST(ColumnSets, SetThatCannotBeInsertedFails) {
  for (const bool ordered : {false, true}) {
    SLD sld;
    NewSld(sld);
    const NodeIndex a = AddColumn(sld, kSldHColumn, R(0, 0, 100, 500), 0);
    // Starts at the same left edge as a and wholly below it, so it cannot join and a second set is
    // needed in both paths.
    const NodeIndex b = AddColumn(sld, kSldHColumn, R(0, 600, 100, 900), 1);
    // Room for exactly one more node: the first set fits, the second does not.
    FillSlotsTo(sld, 1023, AddSld(sld, 0, kSldPicture, R(0, 0, 1, 1)));
    // Opened only after the tree is filled, so the failure hits the grouping and not the setup.
    AllocFailScope fail(1);
    EXPECT_FALSE(ordered ? BuildOrderedColumnSets(sld) : BuildColumnSets(sld));
    // Failure does not undo earlier work: the first set remains with its column, and b is still
    // under the root. A caller that gets false is left with a partly grouped tree.
    EXPECT_EQ(SetMembers(sld), (Members{{a}})) << ordered;
    EXPECT_EQ(sld.nodes.Parent(b), 0);
  }
}

// Column sets in the tree notation: the two columns side by side form one
// set, the wide column below another; the title is left alone.
TEST(BuildColumnSets, PageInTreeNotation) {
  SLD sld;
  ASSERT_TRUE(pstest::ReadSld("{R {T [100 10 1400 60] {L [100 10 1400 60]}}"
                              " {C [100 100 700 370] {TB {L [100 100 700 130]} {L [100 140 700 170]}}"
                              "   {TB {L [100 300 700 330]} {L [100 340 700 370]}}}"
                              " {C [800 100 1400 370] {TB {L [800 100 1400 130]} {L [800 340 1400 370]}}}"
                              " {C [100 1000 1400 1100] {TB {L [100 1000 1400 1100]}}}}",
                              sld));
  // The upper columns are both 600 wide with a gap of 100, about 17 % of the mean, so they join.
  // The lower one is 1300 wide and starts at 1000, far below their bottom at 370.
  ASSERT_TRUE(BuildColumnSets(sld));
  EXPECT_TRUE(pstest::SldMatches(sld, "{R {T {L}}"
                                      " {CS [100 100 1400 370] {C [100 100 700 370] ...} {C [800 100 1400 370] ...}}"
                                      " {CS [100 1000 1400 1100] meanColumnExtent=1300 {C ...}}}"));
}
