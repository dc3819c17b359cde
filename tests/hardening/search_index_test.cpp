// The indexed block-building searches against the tree walks they replace
// on synthetic pages of every kind, the worst cases included: stage 1 and
// the header/footer pass run as in the pipeline, then every search of
// block building is asked of both and the chosen nodes compared.
#include <gtest/gtest.h>

#include "stage1/ciod2xod.h"
#include "stage2/headfoot.h"
#include "support/search_replay.h"
#include "synth.h"

using namespace ps;
using namespace pstest;

TEST(SearchIndex, EverySyntheticKindChoosesTheWalksNodes) {
  int pages = 0, indexed = 0;
  for (const std::string& kind : pstool::AllSynthKinds()) {
    for (const int columns : {1, 3}) {
      for (const double skew : {0.0, -1.5}) {
        pstool::SynthOptions opt;
        opt.kind = kind;
        opt.seed = static_cast<uint64_t>(columns * 7 + pages);
        opt.columns = columns;
        opt.skewDegrees = skew;
        opt.targetChars = kind == "tinyregions" ? 150 : 400;
        opt.title = columns == 1;
        opt.footer = skew == 0;
        pstool::SynthPage sp;
        std::string error;
        ASSERT_TRUE(pstool::Synthesize(opt, sp, error)) << error;
        XOD xod;
        SLD sld;
        double slope = 0.0;
        ASSERT_EQ(CIod2Xod(sp.records.data(), static_cast<int32_t>(sp.records.size()),
                           PageValues{sp.resolution, sp.pageWidth, sp.pageHeight}, xod, slope),
                  kDocOk)
            << kind;
        sld.nodes.CreateRoot(MakeSldNode(kSldRoot));
        ASSERT_TRUE(SeparateHeadersFooters(xod, sld, false)) << kind;
        const ReplayResult r = ReplayBlockSearches(xod, sld, 48);
        ++pages;
        if (r.indexed) ++indexed;
        EXPECT_EQ(r.mismatch, "") << kind << " columns " << columns << " skew " << skew;
      }
    }
  }
  // The index takes the pages stage 1 makes; the walks are the exception.
  EXPECT_GE(indexed, pages - 4);
}
