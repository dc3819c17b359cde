// Every heap allocation a page makes, made to fail in turn: the call
// returns 2, writes no output field, leaks nothing and does not crash.
// The one allowed exception is an allocation whose failure changes nothing
// by design (shrinking a list to fit): then the output must be exactly the
// good run's.
#include <gtest/gtest.h>

#include "support/alloc_fail.h"
#include "support/pages.h"

using namespace pstest;

TEST(AllocSweep, EveryAllocationOfEveryPageFailsCleanly) {
  UdaNode* const sentinel = reinterpret_cast<UdaNode*>(0x5A5A);
  for (const TestPage& page : SmallPages()) {
    DocStructParams good = ParamsFor(page);
    FailAllocationAt(0);
    ASSERT_EQ(UnderstandDocStruct(&good), kDocOk) << page.name;
    const int64_t total = AllocationCount();
    const std::vector<UdaNode> expected(good.nodes, good.nodes + good.nodeCount);
    SafeFreeNodes(good.nodes);
    const int64_t live = LiveBlocks();
    int bad = 0;
    for (int64_t k = 1; k <= total && bad < 5; ++k) {
      DocStructParams p = ParamsFor(page);
      p.nodes = sentinel;
      p.nodeCount = -3;
      int32_t rc;
      int64_t after;
      {
        AllocFailScope fail(k);
        rc = UnderstandDocStruct(&p);
        after = LiveBlocks();
      }
      bool ok;
      if (rc == kDocOk) {
        ok = p.nodeCount == static_cast<int32_t>(expected.size()) &&
             std::memcmp(p.nodes, expected.data(), expected.size() * sizeof(UdaNode)) == 0;
        SafeFreeNodes(p.nodes);
        ok = ok && after == live + 1;
      } else {
        ok = rc == kDocFailed && p.nodes == sentinel && p.nodeCount == -3 && after == live;
      }
      if (!ok) ++bad;
      EXPECT_TRUE(ok) << page.name << ": allocation " << k << " of " << total << " gave " << rc
                      << ", live blocks " << after - live;
    }
  }
}
