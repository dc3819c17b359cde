// The worst-case synthetic pages: what they hold, and that the library
// analyses each of them, in modes 0 and 1, in reasonable time.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "synth.h"

namespace {

// The seed is fixed, so equal arguments ask for the same page each time. A failed synthesis is
// recorded without ending the test, and the caller still gets whatever the page holds by then.
pstool::SynthPage Make(const std::string& kind, int32_t chars) {
  pstool::SynthOptions opt;
  opt.kind = kind;
  opt.seed = 3;
  opt.targetChars = chars;
  pstool::SynthPage page;
  std::string error;
  EXPECT_TRUE(pstool::Synthesize(opt, page, error)) << error;
  return page;
}

// Runs the library on the page and returns its result code; on failure out stays as it was.
// Zeroing the parameters gives defined values to the fields not set here.
int32_t Analyse(const pstool::SynthPage& page, uint16_t mode, std::vector<UdaNode>* out = nullptr) {
  DocStructParams p;
  std::memset(&p, 0, sizeof p);
  p.records = page.records.data();
  p.recordCount = static_cast<int32_t>(page.records.size());
  p.resolution = page.resolution;
  p.pageWidth = page.pageWidth;
  p.pageHeight = page.pageHeight;
  p.mode = mode;
  const int32_t rc = UnderstandDocStruct(&p);
  if (rc == kDocOk) {
    // Copied before the release below, since the library's node array is gone after SafeFreeNodes.
    if (out != nullptr) out->assign(p.nodes, p.nodes + p.nodeCount);
    SafeFreeNodes(p.nodes);
  }
  return rc;
}

TEST(SynthWorst, EveryKindAnalysesInBothRegionModes) {
  for (const std::string& kind : pstool::WorstKinds()) {
    const pstool::SynthPage page = Make(kind, 1500);
    EXPECT_GT(page.charCount, 0) << kind;
    for (uint16_t mode : {uint16_t{0}, uint16_t{kModeKeepInputRegions}}) {
      EXPECT_EQ(Analyse(page, mode), kDocOk) << kind << " mode " << mode;
    }
  }
}

TEST(SynthWorst, KindsAreAcceptedButNotAmongTheOrdinaryOnes) {
  for (const std::string& kind : pstool::WorstKinds()) {
    // Each list function is called twice per count, so it must return a reference to one lasting
    // container for the two iterators to form a range.
    EXPECT_EQ(std::count(pstool::SynthKinds().begin(), pstool::SynthKinds().end(), kind), 0) << kind;
    EXPECT_EQ(std::count(pstool::AllSynthKinds().begin(), pstool::AllSynthKinds().end(), kind), 1) << kind;
  }
}

TEST(SynthWorst, LongLineKeepsEveryCharacterInOneLine) {
  const pstool::SynthPage page = Make("longline", 20000);
  int32_t lines = 0;
  for (const IodRecord& r : page.records) lines += r.type == kNodeLine;
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(page.charCount, 20000);
  std::vector<UdaNode> out;
  ASSERT_EQ(Analyse(page, 0, &out), kDocOk);
  int32_t outChars = 0, outLines = 0;
  for (const UdaNode& n : out) {
    outChars += n.type == kNodeChar;
    outLines += n.type == kNodeLine;
  }
  EXPECT_EQ(outLines, 1);
  EXPECT_GE(outChars, 20000);  // plus the paragraph end the library adds
}

TEST(SynthWorst, FarPagesSitAtTheEndsOfTheRange) {
  const pstool::SynthPage far = Make("far", 1000);
  const pstool::SynthPage neg = Make("far-negative", 1000);
  // Starting at the opposite extremes makes a page without characters fail the checks below.
  int64_t maxRight = INT64_MIN, minLeft = INT64_MAX;
  for (const IodRecord& r : far.records) {
    if (r.type == kNodeChar) maxRight = std::max<int64_t>(maxRight, r.chr.rect.right);
  }
  for (const IodRecord& r : neg.records) {
    if (r.type == kNodeChar) minLeft = std::min<int64_t>(minLeft, r.chr.rect.left);
  }
  // Widened to 64 bits so the comparison cannot overflow. With a page width of 1000, some right
  // edge must reach at least 2147482647, within one width of INT32_MAX.
  EXPECT_GT(maxRight, INT32_MAX - int64_t{far.pageWidth} - 1);
  EXPECT_LT(minLeft, INT32_MIN + int64_t{neg.pageWidth});
}

TEST(SynthWorst, HugeCharactersSpanMostOfTheRange) {
  const pstool::SynthPage page = Make("huge", 0);
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  for (const IodRecord& r : page.records) {
    if (r.type != kNodeChar || r.chr.code == 0x20) continue;
    EXPECT_EQ(r.chr.rect.bottom - int64_t{r.chr.rect.top}, int64_t{1} << 26);
    lo = std::min<int64_t>(lo, r.chr.rect.top);
    hi = std::max<int64_t>(hi, r.chr.rect.bottom);
  }
  // 3 << 30 is 3221225472, three quarters of the 32-bit range and more than an int32_t holds,
  // hence the 64-bit extremes.
  EXPECT_GT(hi - lo, int64_t{3} << 30);
}

}  // namespace
