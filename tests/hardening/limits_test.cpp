// Pages that fill a tree to its 65,535-node limit: result 2, nothing
// leaked, in reasonable time.
#include <gtest/gtest.h>

#include <chrono>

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

void ExpectFailedWithoutLeak(const std::vector<IodRecord>& recs, const char* what) {
  const int64_t live = LiveBlocks();
  const auto start = std::chrono::steady_clock::now();
  DocStructParams p{};
  p.records = recs.data();
  p.recordCount = static_cast<int32_t>(recs.size());
  p.resolution = 300;
  p.pageWidth = 70000;
  p.pageHeight = 70000;
  UdaNode* const sentinel = reinterpret_cast<UdaNode*>(0x77);
  p.nodes = sentinel;
  const int32_t rc = UnderstandDocStruct(&p);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(rc, kDocFailed) << what;
  EXPECT_EQ(p.nodes, sentinel) << what;
  EXPECT_EQ(LiveBlocks(), live) << what;
  EXPECT_LT(secs, 30.0) << what;
}

}  // namespace

TEST(Limits, IntermediateTreeFull) {
  // 1 page + 1 region + 3000 lines + 63000 characters > 65535 nodes.
  ExpectFailedWithoutLeak(Grid(3000, 21), "intermediate tree");
}
