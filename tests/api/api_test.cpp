// The two entry points through the public C API.
#include <gtest/gtest.h>

#include <cstring>

#include "support/alloc_fail.h"
#include "support/records.h"

using namespace pstest;

namespace {

// The block points into recs, so the vector must outlive every call that uses it. The memset
// leaves nodes null and nodeCount 0 until a call fills them.
DocStructParams Params(const std::vector<IodRecord>& recs, int32_t w = 2480, int32_t h = 3508, int32_t res = 300) {
  DocStructParams p;
  std::memset(&p, 0, sizeof p);
  p.records = recs.data();
  p.recordCount = static_cast<int32_t>(recs.size());
  p.pageWidth = w;
  p.pageHeight = h;
  p.resolution = res;
  return p;
}

// An arbitrary non-null address, compared but never dereferenced, that shows whether a failed call
// wrote to nodes.
UdaNode* const kSentinel = reinterpret_cast<UdaNode*>(0x1234);

}  // namespace

TEST(Api, EmptyPageGivesOnePageRecord) {
  std::vector<IodRecord> none;
  DocStructParams p = Params(none, 70000, 3000, 400);
  ASSERT_EQ(UnderstandDocStruct(&p), kDocOk);
  ASSERT_EQ(p.nodeCount, 1);
  EXPECT_EQ(p.nodes[0].type, kNodePage);
  // The record keeps the low 16 bits of the width: 70000 - 65536 = 4464. The height of 3000 fits
  // and comes through unchanged.
  EXPECT_EQ(p.nodes[0].page.pageWidth, 4464);
  EXPECT_EQ(p.nodes[0].page.pageHeight, 3000);
  EXPECT_EQ(p.nodes[0].page.resolution, 400);
  EXPECT_EQ(SafeFreeNodes(p.nodes), 0);
}

// Null returns 1 and a real buffer 0. Both results are alive together, so freeing the first must
// not disturb the second.
TEST(Api, SafeFreeNodesNullAndAnyOrder) {
  EXPECT_EQ(SafeFreeNodes(nullptr), 1);
  std::vector<IodRecord> none;
  DocStructParams a = Params(none), b = Params(none);
  ASSERT_EQ(UnderstandDocStruct(&a), kDocOk);
  ASSERT_EQ(UnderstandDocStruct(&b), kDocOk);
  EXPECT_EQ(SafeFreeNodes(a.nodes), 0);
  EXPECT_EQ(SafeFreeNodes(b.nodes), 0);
}

TEST(Api, UnusableParameterBlocksGiveFailedUntouched) {
  EXPECT_EQ(UnderstandDocStruct(nullptr), kDocFailed);
  std::vector<IodRecord> none;
  DocStructParams p = Params(none);
  p.records = nullptr;
  p.recordCount = 3;
  p.nodes = kSentinel;
  p.nodeCount = 77;
  EXPECT_EQ(UnderstandDocStruct(&p), kDocFailed);
  // records is still null here, so this call combines a null pointer with a negative count.
  p.recordCount = -1;
  EXPECT_EQ(UnderstandDocStruct(&p), kDocFailed);
  EXPECT_EQ(p.nodes, kSentinel);
  EXPECT_EQ(p.nodeCount, 77);
}

TEST(Api, OutputBufferFailureGivesFailedUntouched) {
  std::vector<IodRecord> none;
  // Count the allocations of a good run; the last one is the caller's buffer.
  DocStructParams p = Params(none);
  // Position 0 lets every allocation succeed, as the run below must return kDocOk. The failing
  // positions in the loop count from 1.
  FailAllocationAt(0);
  ASSERT_EQ(UnderstandDocStruct(&p), kDocOk);
  const int64_t total = AllocationCount();
  SafeFreeNodes(p.nodes);
  ASSERT_GT(total, 0);
  // Taken after the good run's buffer is freed, so that buffer does not hide or imitate a leak in
  // the loop.
  const int64_t liveBefore = LiveBlocks();
  // Fails each allocation of the good run once, one per call, so every failure path is taken, from
  // the first allocation to the output buffer.
  for (int64_t k = 1; k <= total; ++k) {
    DocStructParams q = Params(none);
    q.nodes = kSentinel;
    q.nodeCount = 77;
    AllocFailScope fail(k);
    EXPECT_EQ(UnderstandDocStruct(&q), kDocFailed) << "allocation " << k;
    EXPECT_EQ(q.nodes, kSentinel);
    EXPECT_EQ(q.nodeCount, 77);
    EXPECT_EQ(LiveBlocks(), liveBefore) << "leak after failing allocation " << k;
  }
}
