#include "stage2/titles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/sld_fixtures.h"
#include "support/tree_text.h"

using namespace ps;
using pstest::AddSldBlock;
using pstest::AddSld;
using pstest::NewSld;

namespace {

// A block of `lines` empty lines with the given size fields and box.
NodeIndex AddSizedBlock(SLD& sld, uint16_t type, Rect box, int lines, uint16_t charSize, uint16_t samples,
                        NodeIndex parent = 0) {
  const NodeIndex b = AddSldBlock(sld, type, {}, parent, box);
  for (int i = 0; i < lines; ++i) AddSld(sld, b, type == kSldVTextBlock ? kSldVLine : kSldHLine, Rect{});
  sld.nodes.PayloadRef(b).block.charSize = charSize;
  sld.nodes.PayloadRef(b).block.sizeSamples = samples;
  return b;
}

uint16_t TypeOf(const SLD& sld, NodeIndex n) { return sld.nodes.PayloadRef(n).type; }

struct ShapeCase {
  const char* what;
  uint16_t type;
  Rect box;
  int lines;
  bool title;
};

// Every block has the page's mean character size, so the score is decided
// by the line count and the aspect alone: 24.3828 for one line, -2.8058
// for two, plus 0.2338 x aspect.
TEST(ClassifyTitles, LineCountAndAspectDecide) {
  const ShapeCase cases[] = {
      {"one line, tall and narrow", kSldHTextBlock, {0, 0, 1, 100000}, 1, true},
      {"one line, square", kSldHTextBlock, {0, 0, 100, 100}, 1, true},
      {"two lines, aspect 12", kSldHTextBlock, {0, 0, 1200, 100}, 2, false},
      {"two lines, aspect 12.0008", kSldHTextBlock, {0, 0, 120008, 10000}, 2, false},
      {"two lines, aspect 12.0009", kSldHTextBlock, {0, 0, 120009, 10000}, 2, true},
      {"two lines, aspect 12.01", kSldHTextBlock, {0, 0, 1201, 100}, 2, true},
      {"vertical two lines, aspect 12.01 along y", kSldVTextBlock, {0, 0, 100, 1201}, 2, true},
      {"vertical two lines, wide", kSldVTextBlock, {0, 0, 1201, 100}, 2, false},
      {"zero height, positive width, three lines", kSldHTextBlock, {0, 50, 300, 50}, 3, true},
      {"zero by zero, one line", kSldHTextBlock, {7, 7, 7, 7}, 1, false},
      {"vertical zero width, positive height", kSldVTextBlock, {40, 0, 40, 300}, 3, true},
      {"zero height, negative width", kSldHTextBlock, {300, 50, 0, 50}, 1, false},
  };
  for (const ShapeCase& c : cases) {
    SLD sld;
    NewSld(sld);
    const NodeIndex b = AddSizedBlock(sld, c.type, c.box, c.lines, 80, 10);
    ClassifyTitles(sld);
    const uint16_t titleType = c.type == kSldHTextBlock ? kSldHTitle : kSldVTitle;
    const uint16_t want = c.title ? titleType : c.type;
    EXPECT_EQ(TypeOf(sld, b), want) << c.what;
  }
}

TEST(ClassifyTitles, MeanOverAllTopLevelBlocksOnly) {
  SLD sld;
  NewSld(sld);
  // Two lines at the page mean and a square aspect: no title on its own.
  const NodeIndex body = AddSizedBlock(sld, kSldHTextBlock, {0, 0, 100, 100}, 2, 100, 10);
  // Small type inside a header and inside a column would pull the mean
  // down and make `body` a title if they were counted.
  const NodeIndex header = AddSld(sld, 0, kSldHeader, {0, 0, 10, 10});
  const NodeIndex inHeader = AddSizedBlock(sld, kSldHTextBlock, {0, 0, 100, 10}, 1, 10, 1000, header);
  const NodeIndex column = AddSld(sld, 0, kSldHColumn, {0, 0, 10, 10});
  const NodeIndex inColumn = AddSizedBlock(sld, kSldHTextBlock, {0, 0, 100, 10}, 1, 10, 1000, column);
  ClassifyTitles(sld);
  EXPECT_EQ(TypeOf(sld, body), kSldHTextBlock);
  EXPECT_EQ(TypeOf(sld, inHeader), kSldHTextBlock);
  EXPECT_EQ(TypeOf(sld, inColumn), kSldHTextBlock);

  // A top-level block of small type does count, titles-to-be included:
  // mean = (100*10 + 10*1000) / 1010 = 10, so `body` (10x the mean) turns
  // into a title, and the one-line small block becomes one as well.
  const NodeIndex small = AddSizedBlock(sld, kSldHTextBlock, {0, 0, 100, 100}, 1, 10, 1000);
  ClassifyTitles(sld);
  EXPECT_EQ(TypeOf(sld, body), kSldHTitle);
  EXPECT_EQ(TypeOf(sld, small), kSldHTitle);
}

TEST(ClassifyTitles, NoSamplesChangesNothing) {
  SLD sld;
  NewSld(sld);
  const NodeIndex b = AddSizedBlock(sld, kSldHTextBlock, {0, 0, 1000, 10}, 1, 500, 0);
  const NodeIndex pic = AddSld(sld, 0, kSldPicture, {0, 0, 1000, 10});
  ClassifyTitles(sld);
  EXPECT_EQ(TypeOf(sld, b), kSldHTextBlock);
  EXPECT_EQ(TypeOf(sld, pic), kSldPicture);

  SLD empty;
  ClassifyTitles(empty);  // no root: nothing to do
  EXPECT_EQ(empty.nodes.SlotCount(), 0);
}

// A zero page mean makes the size term infinite for charSize > 0 (title
// whatever the rest) and undefined for charSize 0 (never a title). Here
// the mean is 0 because the 32-bit sum of charSize x sizeSamples wraps:
// 65535*65535 + 3*43691 = 2^32 + 2, over 109226 samples.
TEST(ClassifyTitles, WrappedSumGivesZeroMean) {
  SLD sld;
  NewSld(sld);
  const NodeIndex big = AddSizedBlock(sld, kSldHTextBlock, {0, 0, 100, 100}, 4, 65535, 65535);
  const NodeIndex tiny = AddSizedBlock(sld, kSldHTextBlock, {0, 0, 100, 100}, 4, 3, 43691);
  const NodeIndex zero = AddSizedBlock(sld, kSldVTextBlock, {0, 0, 100, 1000}, 1, 0, 0);
  ClassifyTitles(sld);
  EXPECT_EQ(TypeOf(sld, big), kSldHTitle);
  EXPECT_EQ(TypeOf(sld, tiny), kSldHTitle);  // with the true mean 39322 it would stay a block
  EXPECT_EQ(TypeOf(sld, zero), kSldVTextBlock);
}

TEST(TitleScore, SpecialValues) {
  EXPECT_NEAR(TitleScore(80, 80, 1, 0.0f), 24.3828, 1e-9);
  EXPECT_EQ(TitleScore(1, 0, 100, 1.0f), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(TitleScore(0, 0, 1, 1.0f)));
  EXPECT_TRUE(std::isinf(BlockAspect(5, 0)) && BlockAspect(5, 0) > 0);
  EXPECT_TRUE(std::isinf(BlockAspect(-5, 0)) && BlockAspect(-5, 0) < 0);
  EXPECT_TRUE(std::isnan(BlockAspect(0, 0)));
  EXPECT_FALSE(IsTitleScore(std::numeric_limits<double>::quiet_NaN()));
}

// The decision is taken on the score rounded to single precision.
TEST(TitleScore, PositiveOnlyInDoubleIsNoTitle) {
  EXPECT_GT(1e-50, 0.0);
  EXPECT_FALSE(IsTitleScore(1e-50));
  EXPECT_FALSE(IsTitleScore(0.0));
  EXPECT_TRUE(IsTitleScore(1e-40));  // a single-precision denormal, still positive
  EXPECT_FALSE(IsTitleScore(-1e-40));
}

}  // namespace

// Titles in the tree notation: the one large, short, wide block is
// retyped, nothing else changes.
TEST(ClassifyTitles, PageInTreeNotation) {
  SLD sld;
  ASSERT_TRUE(pstest::ReadSld("{R {TB blockMark=1 {L [100 100 1500 200]}}"
                              " {TB blockMark=1 {L [100 300 1500 330]} {L [100 340 1500 370]} {L [100 380 1500 410]}}"
                              " {TB blockMark=1 {L [100 500 1500 530]} {L [100 540 1500 570]}}"
                              " {Header {C {TB {L [100 10 1500 90]}}}}}",
                              sld));
  ClassifyTitles(sld);
  EXPECT_TRUE(pstest::SldMatches(sld, "{R {T [100 100 1500 200] blockMark=1 charSize=800 {L}}"
                                      " {TB {L}{L}{L}} {TB {L}{L}} {Header {C {TB {L}}}}}"));
}
