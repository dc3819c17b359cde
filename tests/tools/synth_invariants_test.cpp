// Invariants of every output on synthetic pages of every kind and mode:
// the page record first, every input character out once (carriage returns
// aside), a word followed by exactly its characters, cells only after a
// table region, paragraphs only inside regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/pages.h"

using namespace pstest;

namespace {

void ExpectWellFormed(const TestPage& page, const UdaNode* nodes, int32_t count) {
  ASSERT_GT(count, 0);
  EXPECT_EQ(nodes[0].type, kNodePage);
  std::vector<uint32_t> in, out;
  for (const IodRecord& r : page.records) {
    if (r.type == kNodeChar && r.chr.code != 13) in.push_back(uint32_t{r.chr.code} << 16 | r.chr.charData1);
  }
  bool inTable = false, inRegion = false;
  for (int32_t i = 1; i < count; ++i) {
    const UdaNode& n = nodes[i];
    ASSERT_NE(n.type, kNodePage) << i;
    ASSERT_LT(n.type, 8) << i;
    if (n.type == kNodeZone) inTable = inRegion = false;
    if (n.type == kNodeRegion) {
      inRegion = true;
      if (n.region.regionKind == kRegionTable) inTable = true;
    }
    if (n.type == kNodeCell) {
      EXPECT_TRUE(inTable) << i;
    }
    if (n.type == kNodePara) {
      EXPECT_TRUE(inRegion) << i;
    }
    if (n.type == kNodeChar) {
      EXPECT_NE(n.chr.code, 13) << i;
      out.push_back(uint32_t{n.chr.code} << 16 | n.chr.charData1);
    }
    if (n.type == kNodeWord) {
      ASSERT_GE(n.word.charCount, 1u) << i;
      ASSERT_LE(int64_t{i} + n.word.charCount, int64_t{count} - 1) << i;
      for (uint32_t k = 1; k <= n.word.charCount; ++k) EXPECT_EQ(nodes[i + k].type, kNodeChar) << i << "+" << k;
    }
  }
  std::sort(in.begin(), in.end());
  std::sort(out.begin(), out.end());
  EXPECT_EQ(in, out);
}

}  // namespace

TEST(SynthInvariants, EveryKindAndMode) {
  for (int32_t chars : {150, 2000}) {
    for (const TestPage& page : SmallPages(chars)) {
      SCOPED_TRACE(page.name + " " + std::to_string(chars));
      DocStructParams p = ParamsFor(page);
      ASSERT_EQ(UnderstandDocStruct(&p), kDocOk);
      ExpectWellFormed(page, p.nodes, p.nodeCount);
      SafeFreeNodes(p.nodes);
    }
  }
}
