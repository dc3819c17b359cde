// Pairing titles with column sets and wrapping them into articles.
#include <gtest/gtest.h>

#include <vector>

#include "stage2/articles.h"
#include "support/alloc_fail.h"
#include "support/colset_fixtures.h"
#include "support/tree_text.h"

using namespace ps;
using namespace pstest;

namespace {

const char* const kSetTags = "{CS{C{TB{L}TB}C}CS}";

std::string Article(const std::string& inner) { return "\n{A" + inner + "A}\n"; }

NodeIndex TitleSet(const SLD& sld, NodeIndex title) { return sld.nodes.PayloadRef(title).block.leftNeighbour; }

}  // namespace

TEST(MembershipScores, ThreePeakOnZeroToHundred) {
  const struct {
    int32_t a, want;
  } cases[] = {
      {0, 100},   {50, 100}, {100, 100}, {-10, 60}, {10, 60},   {40, 60},   {60, 60},  {90, 60},
      {110, 60},  {25, 0},   {75, 0},    {125, 0},  {1000, 0},  {-25, 0},   {-26, 0},  {-1000, 0},
  };
  for (const auto& k : cases) EXPECT_EQ(ThreePeakScore(k.a, 0, 100), k.want) << "a = " << k.a;
}

TEST(MembershipScores, ThreePeakMiddleAboveHundredKept) {
  // Span 7: quarter 1, half 3; the middle peak's falling side starts at
  // (7 - 1 - 3) * 100 / 1.
  EXPECT_EQ(ThreePeakScore(3, 0, 7), 300);
  EXPECT_EQ(ThreePeakScore(5, 0, 7), 100);
  // Spans below 4 use a quarter of 1.
  EXPECT_EQ(ThreePeakScore(0, 0, 2), 100);
  EXPECT_EQ(ThreePeakScore(1, 0, 2), 0);
}

TEST(MembershipScores, PeakTopBandSpanInside) {
  const struct {
    int32_t (*f)(int32_t, int32_t, int32_t);
    int32_t a, b, c, want;
  } cases[] = {
      {PeakScore, 0, 0, 100, 0},       {PeakScore, 1, 0, 100, 2},       {PeakScore, 25, 0, 100, 50},
      {PeakScore, 50, 0, 100, 100},    {PeakScore, 75, 0, 100, 50},     {PeakScore, 99, 0, 100, 2},
      {PeakScore, 100, 0, 100, 0},     {PeakScore, 5, 5, 5, 0},
      {TopBandScore, -100, 100, 500, 0}, {TopBandScore, 0, 100, 500, 50}, {TopBandScore, 100, 100, 500, 100},
      {TopBandScore, 300, 100, 500, 100}, {TopBandScore, 400, 100, 500, 50}, {TopBandScore, 500, 100, 500, 0},
      {SpanScore, -200, 0, 400, 0},    {SpanScore, -100, 0, 400, 50},   {SpanScore, 0, 0, 400, 100},
      {SpanScore, 400, 0, 400, 100},   {SpanScore, 500, 0, 400, 50},    {SpanScore, 600, 0, 400, 0},
      {SpanScore, 5, 5, 5, 100},       {SpanScore, 6, 5, 5, 0},
      {InsideScore, 0, 0, 100, 100},   {InsideScore, 100, 0, 100, 100}, {InsideScore, -1, 0, 100, 0},
      {InsideScore, 101, 0, 100, 0},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(k.f(k.a, k.b, k.c), k.want) << k.a << " in " << k.b << ".." << k.c;
  }
}

TEST(MembershipScores, HundredfoldProductWraps) {
  // 3e7 * 100 wraps to -1294967296; / 5e7 truncates to -25.
  EXPECT_EQ(PeakScore(30000000, 0, 100000000), -25);
  // A span over the whole 32-bit range wraps to a width of -1 (half -1).
  EXPECT_EQ(SpanScore(0, INT32_MIN, INT32_MAX), 100);
  EXPECT_EQ(ThreePeakScore(INT32_MAX, INT32_MIN, INT32_MAX), 0);
  EXPECT_EQ(TopBandScore(0, INT32_MIN, INT32_MAX), 100);  // INT32_MAX * 100 wraps to -100, / -1
}

TEST(TitleSetScore, ByPositionAndOrientation) {
  const struct {
    uint16_t titleType;
    Rect title;
    uint16_t setType;
    Rect set;
    int32_t want;
    const char* why;
  } cases[] = {
      {kSldHTitle, R(100, 60, 300, 90), kSldHColumnSet, R(0, 100, 400, 500), 87000000, "centred just above"},
      {kSldHTitle, R(100, 390, 300, 410), kSldHColumnSet, R(0, 100, 400, 500), 50000000, "in the lower half"},
      {kSldHTitle, R(100, 490, 300, 510), kSldHColumnSet, R(0, 100, 400, 500), 0, "at the bottom"},
      {kSldHTitle, R(100, 60, 500, 90), kSldHColumnSet, R(0, 100, 400, 500), 21750000, "a quarter past"},
      {kSldHTitle, R(100, 60, 600, 90), kSldHColumnSet, R(0, 100, 400, 500), 0, "half the width past"},
      {kSldHTitle, R(100, 60, 300, 90), kSldVColumnSet, R(0, 100, 400, 500), 87000000, "set type ignored"},
      {kSldVTitle, R(350, 0, 400, 300), kSldVColumnSet, R(0, 0, 400, 600), 75000000, "near the right edge"},
      {kSldVTitle, R(350, 610, 400, 700), kSldVColumnSet, R(0, 0, 400, 600), 0, "centre below the set"},
      {kSldVTitle, R(0, 0, 7, 10), kSldVColumnSet, R(0, 0, 7, 600), 300000000, "middle peak above 100"},
      {kSldHTextBlock, R(100, 60, 300, 90), kSldHColumnSet, R(0, 100, 400, 500), 0, "not a title"},
  };
  for (const auto& k : cases) {
    SLD sld;
    NewSld(sld);
    const NodeIndex t = sld.nodes.AppendChild(MakeSldNode(k.titleType, k.title), 0);
    const NodeIndex s = AddColumnSet(sld, k.setType, k.set);
    EXPECT_EQ(TitleSetScore(sld.nodes, t, s), k.want) << k.why;
  }
}

TEST(GroupTitles, TitleCentredAboveSetPaired) {
  SLD sld;
  NewSld(sld);
  const NodeIndex t = AddTitle(sld, kSldHTitle, R(100, 60, 300, 90));
  const NodeIndex s = AddColumnSet(sld, kSldHColumnSet, R(0, 100, 400, 500));
  ASSERT_TRUE(GroupTitles(sld));
  EXPECT_EQ(TitleSet(sld, t), s);
  EXPECT_EQ(DumpSld(sld), "\n{R" + Article("{T{L}T}" + std::string(kSetTags)) + "R}\n");
  const NodeIndex a = sld.nodes.FirstChild(0);
  EXPECT_EQ(sld.nodes.PayloadRef(a).type, kSldArticle);
  EXPECT_EQ(RectStr(sld.nodes.PayloadRef(a).rect), "[0,60,400,500]");
}

TEST(GroupTitles, TitleReachingHalfTheWidthPastItsSideNotPaired) {
  SLD sld;
  NewSld(sld);
  const NodeIndex t = AddTitle(sld, kSldHTitle, R(100, 60, 600, 90));
  AddColumnSet(sld, kSldHColumnSet, R(0, 100, 400, 500));
  ASSERT_TRUE(GroupTitles(sld));
  EXPECT_EQ(TitleSet(sld, t), 0);
  EXPECT_EQ(DumpSld(sld), "\n{R{T{L}T}" + Article(kSetTags) + "R}\n");
  EXPECT_EQ(RectStr(sld.nodes.PayloadRef(sld.nodes.LastChild(0)).rect), "[0,100,400,500]");
}

// A narrow title over a wide set (score 87e6) and a narrow set (75e6);
// a loose text block may stand in the gap below the title.
TEST(GroupTitles, BlockBetweenTitleAndSetBlocksThePairing) {
  const struct {
    bool withBlock;
    Rect block;
    bool wideOnly;  // only the wide set on the page
    int want;       // 0 none, 1 narrow, 2 wide
    const char* why;
  } cases[] = {
      {false, R(0, 0, 0, 0), false, 2, "no block: the higher score wins"},
      {true, R(20, 92, 100, 98), false, 1, "block between title and wide set: next set that passes"},
      {true, R(20, 92, 100, 98), true, 0, "no other set: no pairing"},
      {true, R(20, 89, 181, 98), false, 2, "block overlapping the title by one pixel does not block"},
      {true, R(20, 92, 100, 101), false, 2, "block overlapping the set does not block"},
      {true, R(20, 90, 100, 100), false, 1, "block only touching the set still stands between"},
      {true, R(220, 60, 260, 95), false, 0, "block only touching the title blocks both sets"},
  };
  for (const auto& k : cases) {
    SLD sld;
    NewSld(sld);
    const NodeIndex t = AddTitle(sld, kSldHTitle, R(180, 60, 220, 90));
    const NodeIndex narrow = k.wideOnly ? kNoNode : AddColumnSet(sld, kSldHColumnSet, R(150, 100, 250, 300));
    const NodeIndex wide = AddColumnSet(sld, kSldHColumnSet, R(0, 100, 400, 500));
    if (k.withBlock) AddBlock(sld, 0, kSldHTextBlock, k.block);
    ASSERT_TRUE(GroupTitles(sld)) << k.why;
    const NodeIndex want = k.want == 0 ? 0 : (k.want == 1 ? narrow : wide);
    EXPECT_EQ(TitleSet(sld, t), want) << k.why;
    if (want != 0) {
      EXPECT_EQ(sld.nodes.Parent(t), sld.nodes.Parent(want)) << k.why;
      EXPECT_EQ(sld.nodes.NextSibling(t), want) << k.why;
    } else {
      EXPECT_EQ(sld.nodes.Parent(t), 0) << k.why;
    }
  }
}

// A text block between title and set still blocks the pairing when it
// hangs under another text block far away, directly or under that block's
// line, and when many slots (a page of characters) lie before it: the
// walk goes into the outer block, so the index must give way to it. The
// paddings put the inner block at every place in a page of slots (the
// index's check reads the slots page by page).
TEST(GroupTitles, TextBlockInsideAFarTextBlockStillBlocks) {
  std::vector<int> paddings{300};
  for (int i = 0; i <= 2 * SlotPages<SldTree::Slot>::kPageSlots; ++i) paddings.push_back(i);
  for (const bool underLine : {false, true}) {
    for (const int padding : paddings) {
      SLD sld;
      NewSld(sld);
      const NodeIndex t = AddTitle(sld, kSldHTitle, R(180, 60, 220, 90));
      AddColumnSet(sld, kSldHColumnSet, R(0, 100, 400, 500));
      const NodeIndex far = AddBlock(sld, 0, kSldHTextBlock, R(600, 600, 700, 700));
      for (int i = 0; i < padding; ++i) sld.nodes.AppendChild(MakeSldNode(kSldChar, R(600, 600, 601, 601)), sld.nodes.FirstChild(far));
      AddBlock(sld, underLine ? sld.nodes.FirstChild(far) : far, kSldHTextBlock, R(20, 92, 100, 98));
      ASSERT_TRUE(GroupTitlesWith(sld, true));
      EXPECT_EQ(TitleSet(sld, t), 0) << underLine << " " << padding;
      EXPECT_EQ(sld.nodes.Parent(t), 0) << underLine << " " << padding;
    }
  }
}

TEST(GroupTitles, TwoTitlesOverOneSetBothAheadOfIt) {
  SLD sld;
  NewSld(sld);
  // Root order: set, title, title, set without a title. The outer loop's
  // next node moves away twice and must still reach the second set.
  const NodeIndex s1 = AddColumnSet(sld, kSldHColumnSet, R(0, 100, 400, 500));
  const NodeIndex t1 = AddTitle(sld, kSldHTitle, R(100, 20, 300, 50));
  const NodeIndex t2 = AddTitle(sld, kSldHTitle, R(100, 60, 300, 90));
  const NodeIndex s2 = AddColumnSet(sld, kSldHColumnSet, R(0, 2000, 400, 2500));
  const NodeIndex pic = sld.nodes.AppendChild(MakeSldNode(kSldPicture, R(0, 600, 400, 900)), 0);
  ASSERT_TRUE(GroupTitles(sld));
  EXPECT_EQ(TitleSet(sld, t1), s1);
  EXPECT_EQ(TitleSet(sld, t2), s1);
  EXPECT_EQ(DumpSld(sld),
            "\n{R{PIC}" + Article("{T{L}T}{T{L}T}" + std::string(kSetTags)) + Article(kSetTags) + "R}\n");
  const NodeIndex a1 = sld.nodes.Parent(s1);
  EXPECT_EQ(sld.nodes.FirstChild(a1), t1);
  EXPECT_EQ(sld.nodes.NextSibling(t1), t2);
  EXPECT_EQ(sld.nodes.NextSibling(t2), s1);
  EXPECT_EQ(RectStr(sld.nodes.PayloadRef(a1).rect), "[0,20,400,500]");
  EXPECT_EQ(sld.nodes.Parent(s2), sld.nodes.LastChild(0));
  EXPECT_EQ(sld.nodes.FirstChild(0), pic);
}

TEST(GroupTitles, EqualScoresKeepTheSetMetFirst) {
  SLD sld;
  NewSld(sld);
  const NodeIndex t = AddTitle(sld, kSldHTitle, R(100, 60, 300, 90));
  const NodeIndex first = AddColumnSet(sld, kSldHColumnSet, R(0, 100, 400, 500));
  AddColumnSet(sld, kSldVColumnSet, R(0, 100, 400, 500));
  ASSERT_TRUE(GroupTitles(sld));
  EXPECT_EQ(TitleSet(sld, t), first);
}

TEST(GroupTitles, VerticalTitleBesideVerticalSet) {
  SLD sld;
  NewSld(sld);
  const NodeIndex s = AddColumnSet(sld, kSldVColumnSet, R(0, 0, 400, 600));
  const NodeIndex t = AddTitle(sld, kSldVTitle, R(350, 0, 400, 300));
  ASSERT_TRUE(GroupTitles(sld));
  EXPECT_EQ(TitleSet(sld, t), s);
  EXPECT_EQ(DumpSld(sld), "\n{R" + Article("{T{L}T}" + std::string(kSetTags)) + "R}\n");
}

TEST(GroupTitles, ArticleThatCannotBeInsertedFails) {
  SLD sld;
  NewSld(sld);
  AddColumnSet(sld, kSldHColumnSet, R(0, 100, 400, 500));
  const NodeIndex s2 = AddColumnSet(sld, kSldHColumnSet, R(0, 1100, 400, 1500));
  FillSlotsTo(sld, 1023, AddSld(sld, 0, kSldPicture, R(0, 0, 1, 1)));  // room for one article
  AllocFailScope fail(1);
  EXPECT_FALSE(GroupTitles(sld));
  EXPECT_EQ(sld.nodes.Parent(s2), 0);
  EXPECT_EQ(DumpSld(sld), "\n{R" + std::string(kSetTags) + "{PIC}" + Article(kSetTags) + "R}\n");
}

// Articles in the tree notation: the title over the column set heads it,
// and the two go into one article.
TEST(GroupTitles, PageInTreeNotation) {
  SLD sld;
  ASSERT_TRUE(pstest::ReadSld("{R {T [100 10 1400 60] {L [100 10 1400 60]}}"
                              " {CS [100 100 1400 370] {C [100 100 700 370] {TB {L [100 100 700 130]}}}"
                              "   {C [800 100 1400 370] {TB {L [800 100 1400 130]}}}}}",
                              sld));
  ASSERT_TRUE(GroupTitles(sld));
  EXPECT_TRUE(pstest::SldMatches(sld, "{R {A [100 10 1400 370] {T titleColumnSet=@set {L}}"
                                      " {CS #set {C {TB {L}}} {C {TB {L}}}}}}"));
}
