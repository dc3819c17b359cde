// Different pages on sixteen threads at once give exactly the outputs of
// one thread (the library keeps no state; this also runs under TSan).
#include <gtest/gtest.h>

#include <thread>

#include "support/pages.h"

using namespace pstest;

namespace {
std::vector<UdaNode> Analyse(const TestPage& page) {
  DocStructParams p = ParamsFor(page);
  std::vector<UdaNode> out;
  if (UnderstandDocStruct(&p) == kDocOk) {
    out.assign(p.nodes, p.nodes + p.nodeCount);
    SafeFreeNodes(p.nodes);
  }
  return out;
}
}  // namespace

TEST(Threads, SixteenThreadsMatchOne) {
  const std::vector<TestPage> pages = SmallPages(400);
  std::vector<std::vector<UdaNode>> expected;
  for (const TestPage& p : pages) {
    expected.push_back(Analyse(p));
    ASSERT_FALSE(expected.back().empty()) << p.name;
  }
  constexpr int kThreads = 16;
  constexpr int kRounds = 6;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        for (size_t i = 0; i < pages.size(); ++i) {
          const size_t k = (i + static_cast<size_t>(t)) % pages.size();  // threads on different pages
          const std::vector<UdaNode> got = Analyse(pages[k]);
          if (got.size() != expected[k].size() ||
              std::memcmp(got.data(), expected[k].data(), got.size() * sizeof(UdaNode)) != 0) {
            ++mismatches[t];
          }
        }
      }
    });
  }
  for (std::thread& th : pool) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}
