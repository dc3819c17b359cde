// Text lines and blocks seen through the C API: default-mode pages come
// out as text regions with their lines and characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/records.h"

using namespace pstest;

namespace {

// One region of the output with what follows it up to the next region.
struct OutRegion {
  uint8_t kind = 0;
  std::vector<uint16_t> lineTags;  // lineData1 of its lines, in order
  std::vector<uint16_t> chars;     // charData1 of its characters, in order (line-end marks left out)
};

std::vector<OutRegion> Regions(const std::vector<UdaNode>& nodes) {
  std::vector<OutRegion> out;
  for (const UdaNode& n : nodes) {
    if (n.type == kNodeRegion) {
      out.push_back(OutRegion{n.region.regionKind, {}, {}});
    } else if (out.empty()) {
      continue;
    } else if (n.type == kNodeLine) {
      out.back().lineTags.push_back(n.line.lineData1);
    } else if (n.type == kNodeChar && n.chr.code != 13) {
      out.back().chars.push_back(n.chr.charData1);
    }
  }
  return out;
}

std::vector<uint16_t> Range(uint16_t from, uint16_t to) {
  std::vector<uint16_t> v;
  for (uint16_t i = from; i < to; ++i) v.push_back(i);
  return v;
}

// A line of n characters 40 × 40 with a gap of 4, tagged by its lineData1
// and by consecutive charData1 values from *next.
void HLine(std::vector<IodRecord>& recs, uint16_t tag, int32_t x, int32_t y, int n, uint16_t* next) {
  recs.push_back(LineRec(tag));
  for (int i = 0; i < n; ++i) {
    const int32_t l = x + i * 44;
    recs.push_back(CharRec(static_cast<uint16_t>(0x4E00 + i), PsRect{l, y, l + 40, y + 40}, (*next)++));
  }
}

void VLine(std::vector<IodRecord>& recs, uint16_t tag, int32_t x, int32_t y, int n, uint16_t* next) {
  recs.push_back(LineRec(tag));
  for (int i = 0; i < n; ++i) {
    const int32_t t = y + i * 44;
    recs.push_back(CharRec(static_cast<uint16_t>(0x4E00 + i), PsRect{x, t, x + 40, t + 40}, (*next)++));
  }
}

}  // namespace

// Two paragraphs in one input region, 50 pixels from line to line and 150
// between them: two text regions of three lines each, top one first.
TEST(BlocksApi, TwoHorizontalParagraphsSeparatedByAWiderGap) {
  std::vector<IodRecord> recs{PageRec(), RegionRec(kRegionHorizontalText, PsRect{100, 100, 500, 540})};
  uint16_t next = 0;
  const int32_t tops[] = {100, 150, 200, 350, 400, 450};
  for (uint16_t i = 0; i < 6; ++i) HLine(recs, static_cast<uint16_t>(i + 1), 100, tops[i], 8, &next);
  const PageResult r = RunPage(recs);
  ASSERT_EQ(r.code, kDocOk);
  const std::vector<OutRegion> regions = Regions(r.nodes);
  ASSERT_EQ(regions.size(), 2u) << TypeString(r.nodes);
  EXPECT_EQ(regions[0].kind, kRegionHorizontalText);
  EXPECT_EQ(regions[0].lineTags, (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ(regions[0].chars, Range(0, 24));
  EXPECT_EQ(regions[1].kind, kRegionHorizontalText);
  EXPECT_EQ(regions[1].lineTags, (std::vector<uint16_t>{4, 5, 6}));
  EXPECT_EQ(regions[1].chars, Range(24, 48));
}

// Vertical lines given left to right in the input: one vertical text
// region whose lines run right to left.
TEST(BlocksApi, VerticalPage) {
  std::vector<IodRecord> recs{PageRec(), RegionRec(kRegionVerticalText, PsRect{500, 100, 640, 452})};
  uint16_t next = 0;
  const int32_t lefts[] = {500, 550, 600};
  for (uint16_t i = 0; i < 3; ++i) VLine(recs, static_cast<uint16_t>(i + 1), lefts[i], 100, 8, &next);
  const PageResult r = RunPage(recs);
  ASSERT_EQ(r.code, kDocOk);
  const std::vector<OutRegion> regions = Regions(r.nodes);
  ASSERT_EQ(regions.size(), 1u) << TypeString(r.nodes);
  EXPECT_EQ(regions[0].kind, kRegionVerticalText);
  EXPECT_EQ(regions[0].lineTags, (std::vector<uint16_t>{3, 2, 1}));
  std::vector<uint16_t> want = Range(16, 24);
  for (uint16_t c : Range(8, 16)) want.push_back(c);
  for (uint16_t c : Range(0, 8)) want.push_back(c);
  EXPECT_EQ(regions[0].chars, want);
}

// A vertical line lying wholly left of x = 0 is still placed, so its
// characters reach the output.
TEST(BlocksApi, VerticalLineAtNegativeXKeepsItsCharacters) {
  std::vector<IodRecord> recs{PageRec(), RegionRec(kRegionVerticalText, PsRect{-60, 100, -20, 452})};
  uint16_t next = 0;
  VLine(recs, 7, -60, 100, 8, &next);
  const PageResult r = RunPage(recs);
  ASSERT_EQ(r.code, kDocOk);
  const std::vector<OutRegion> regions = Regions(r.nodes);
  ASSERT_EQ(regions.size(), 1u) << TypeString(r.nodes);
  EXPECT_EQ(regions[0].kind, kRegionVerticalText);
  EXPECT_EQ(regions[0].lineTags, (std::vector<uint16_t>{7}));
  EXPECT_EQ(regions[0].chars, Range(0, 8));
}
