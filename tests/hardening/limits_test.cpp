// Pages that fill a tree to its 65,535-node limit: result 2, nothing
// leaked, in reasonable time.
#include <gtest/gtest.h>


#include "stage1/ciod2xod.h"
#include "stage2/xod2sld.h"
#include "support/alloc_fail.h"
#include "support/records.h"

using namespace pstest;

namespace {

// One text region of `lines` lines of `perLine` characters each.
std::vector<IodRecord> Grid(int lines, int perLine) {
  std::vector<IodRecord> recs;
  recs.push_back(RegionRec(kRegionHorizontalText, PsRect{0, 0, 60000, 60000}));
  for (int l = 0; l < lines; ++l) AddHLine(recs, 10, 10 + l * 30, perLine, 20, 20, 4);
  return recs;
}

// Columns of 100 two-line paragraphs: an indented line of 80 characters,
// then a flush line of 48. With five columns, 65,002 nodes in the
// intermediate tree; the layout tree adds a paragraph node and an end mark
// per paragraph (and blocks, columns, sets, articles) and passes the limit.
std::vector<IodRecord> ParagraphColumns(int columns) {
  std::vector<IodRecord> recs;
  recs.push_back(RegionRec(kRegionHorizontalText, PsRect{0, 0, 9600, 6100}));
  for (int c = 0; c < columns; ++c) {
    for (int p = 0; p < 100; ++p) {
      const int32_t x = 50 + c * 1900;
      const int32_t y = 50 + p * 60;
      AddHLine(recs, x + 44, y, 80, 20, 20, 2);
      AddHLine(recs, x, y + 30, 48, 20, 20, 2);
    }
  }
  return recs;
}

void ExpectFailedWithoutLeak(const std::vector<IodRecord>& recs, const char* what) {
  const int64_t live = LiveBlocks();
  DocStructParams p{};
  p.records = recs.data();
  p.recordCount = static_cast<int32_t>(recs.size());
  p.resolution = 300;
  p.pageWidth = 70000;
  p.pageHeight = 70000;
  UdaNode* const sentinel = reinterpret_cast<UdaNode*>(0x77);
  p.nodes = sentinel;
  const int32_t rc = UnderstandDocStruct(&p);
  EXPECT_EQ(rc, kDocFailed) << what;
  EXPECT_EQ(p.nodes, sentinel) << what;
  EXPECT_EQ(LiveBlocks(), live) << what;
}

}  // namespace

TEST(Limits, IntermediateTreeFull) {
  // 1 page + 1 region + 3000 lines + 63000 characters > 65535 nodes.
  ExpectFailedWithoutLeak(Grid(3000, 21), "intermediate tree");
}

TEST(Limits, LayoutTreeFullIntermediateTreeNot) {
  {
    // Four columns fit, and every pair of lines is a paragraph.
    const PageResult r = RunPage(ParagraphColumns(4), 0, 9600, 6100);
    ASSERT_EQ(r.code, kDocOk);
    int paras = 0;
    for (const UdaNode& n : r.nodes) paras += n.type == kNodePara;
    EXPECT_EQ(paras, 400);
  }
  const std::vector<IodRecord> recs = ParagraphColumns(5);
  {
    // The first two stages fit; only the paragraphs overflow the layout tree.
    ps::XOD xod;
    ps::SLD sld;
    double slope = 0.0;
    ASSERT_EQ(ps::CIod2Xod(recs.data(), static_cast<int32_t>(recs.size()), ps::PageValues{}, xod, slope), kDocOk);
    EXPECT_EQ(xod.nodes.SlotCount(), 65002);
    ASSERT_EQ(ps::Xod2Sld(xod, sld, false), kDocOk);
    EXPECT_LT(sld.nodes.SlotCount(), ps::kMaxNodes);
    EXPECT_GT(sld.nodes.SlotCount() + 1000, ps::kMaxNodes);
  }
  ExpectFailedWithoutLeak(recs, "layout tree");
}
