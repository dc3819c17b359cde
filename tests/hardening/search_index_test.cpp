// The indexed block-building searches against the tree walks they replace
// on synthetic pages of every kind, the worst cases included: stage 1 and
// the header/footer pass run as in the pipeline, then every search of
// block building is asked of both and the chosen nodes compared.
#include <gtest/gtest.h>

#include <sstream>

#include "stage1/ciod2xod.h"
#include "stage2/articles.h"
#include "stage2/blocks.h"
#include "stage2/colsets.h"
#include "stage2/headfoot.h"
#include "stage2/rows.h"
#include "stage2/titles.h"
#include "stage2/transmit.h"
#include "stage2/union.h"
#include "support/search_replay.h"
#include "synth.h"

using namespace ps;
using namespace pstest;

namespace {

pstool::SynthPage Page(const std::string& kind, int columns, double skew, int seed, bool title = false) {
  pstool::SynthOptions opt;
  opt.kind = kind;
  opt.seed = static_cast<uint64_t>(seed);
  opt.columns = columns;
  opt.skewDegrees = skew;
  opt.targetChars = kind == "tinyregions" ? 150 : 400;
  opt.title = title || columns == 1;
  opt.footer = skew == 0;
  pstool::SynthPage sp;
  std::string error;
  EXPECT_TRUE(pstool::Synthesize(opt, sp, error)) << error;
  return sp;
}

std::string Bytes(const SLD& sld) {
  std::ostringstream os;
  sld.Write(os);
  return os.str();
}

}  // namespace

// The column union with its index against the checker's walks: the same
// joins, so the same layout tree byte for byte.
TEST(SearchIndex, ColumnUnionJoinsAsTheWalks) {
  for (const std::string& kind : pstool::AllSynthKinds()) {
    for (const int columns : {1, 2, 4}) {
      const pstool::SynthPage sp = Page(kind, columns, columns == 2 ? 1.5 : 0.0, columns + 3);
      XOD xod;
      SLD a, b;
      double slope = 0.0;
      ASSERT_EQ(CIod2Xod(sp.records.data(), static_cast<int32_t>(sp.records.size()),
                         PageValues{sp.resolution, sp.pageWidth, sp.pageHeight}, xod, slope),
                kDocOk)
          << kind;
      a.nodes.CreateRoot(MakeSldNode(kSldRoot));
      ASSERT_TRUE(SeparateHeadersFooters(xod, a, false));
      ASSERT_TRUE(BuildLinesAndBlocks(xod, a));
      ASSERT_TRUE(CopyPictures(xod, a));
      ASSERT_TRUE(CopyTables(xod, a));
      ClassifyTitles(a);
      FindBlockRows(a);
      std::stringstream copy;
      a.Write(copy);
      SLD c;
      b.Read(copy);
      copy.seekg(0);
      c.Read(copy);
      ASSERT_TRUE(UnionBlocksIntoColumns(a));
      ASSERT_TRUE(UnionBlocksIntoColumnsByWalks(b));
      EXPECT_TRUE(Bytes(a) == Bytes(b)) << kind << " columns " << columns;
      // With the index's k-d trees from the first query on.
      ASSERT_TRUE(UnionBlocksIntoColumns(c, 0));
      EXPECT_TRUE(Bytes(c) == Bytes(b)) << kind << " columns " << columns << ", k-d trees";
    }
  }
}

// Title pairing with its index against the checker's walks.
TEST(SearchIndex, TitlePairingAsTheWalks) {
  int titled = 0;
  for (const std::string& kind : pstool::AllSynthKinds()) {
    for (const int columns : {1, 2, 3}) {
      const pstool::SynthPage sp = Page(kind, columns, columns == 3 ? -0.8 : 0.0, columns + 11, true);
      XOD xod;
      SLD a, b;
      double slope = 0.0;
      ASSERT_EQ(CIod2Xod(sp.records.data(), static_cast<int32_t>(sp.records.size()),
                         PageValues{sp.resolution, sp.pageWidth, sp.pageHeight}, xod, slope),
                kDocOk)
          << kind;
      a.nodes.CreateRoot(MakeSldNode(kSldRoot));
      ASSERT_TRUE(SeparateHeadersFooters(xod, a, false));
      ASSERT_TRUE(BuildLinesAndBlocks(xod, a));
      ASSERT_TRUE(CopyPictures(xod, a));
      ASSERT_TRUE(CopyTables(xod, a));
      ClassifyTitles(a);
      FindBlockRows(a);
      ASSERT_TRUE(UnionBlocksIntoColumns(a));
      ASSERT_TRUE(BuildColumnSets(a));
      for (NodeIndex n = a.nodes.FirstChild(0); a.nodes.IsValid(n); n = a.nodes.NextSibling(n)) {
        if (IsSldTitle(a.nodes.PayloadRef(n).type)) ++titled;
      }
      std::stringstream copy;
      a.Write(copy);
      SLD c;
      b.Read(copy);
      copy.seekg(0);
      c.Read(copy);
      ASSERT_TRUE(GroupTitlesWith(a, true));
      ASSERT_TRUE(GroupTitlesWith(b, false));
      EXPECT_TRUE(Bytes(a) == Bytes(b)) << kind << " columns " << columns;
      // With the index's k-d tree from the first check on.
      ASSERT_TRUE(GroupTitlesWith(c, true, 0));
      EXPECT_TRUE(Bytes(c) == Bytes(b)) << kind << " columns " << columns << ", k-d tree";
    }
  }
  EXPECT_GT(titled, 10);
}

TEST(SearchIndex, EverySyntheticKindChoosesTheWalksNodes) {
  int pages = 0, indexed = 0;
  for (const std::string& kind : pstool::AllSynthKinds()) {
    for (const int columns : {1, 3}) {
      for (const double skew : {0.0, -1.5}) {
        const pstool::SynthPage sp = Page(kind, columns, skew, columns * 7 + pages);
        XOD xod;
        SLD sld;
        double slope = 0.0;
        ASSERT_EQ(CIod2Xod(sp.records.data(), static_cast<int32_t>(sp.records.size()),
                           PageValues{sp.resolution, sp.pageWidth, sp.pageHeight}, xod, slope),
                  kDocOk)
            << kind;
        sld.nodes.CreateRoot(MakeSldNode(kSldRoot));
        ASSERT_TRUE(SeparateHeadersFooters(xod, sld, false)) << kind;
        XOD xod2;
        SLD sld2;
        std::stringstream x, s;
        xod.Write(x);
        xod2.Read(x);
        sld.Write(s);
        sld2.Read(s);
        const ReplayResult r = ReplayBlockSearches(xod, sld, 48);
        ++pages;
        if (r.indexed) ++indexed;
        EXPECT_EQ(r.mismatch, "") << kind << " columns " << columns << " skew " << skew;
        // With the obstacles' k-d tree from the first query on.
        EXPECT_EQ(ReplayBlockSearches(xod2, sld2, 48, 0).mismatch, "")
            << kind << " columns " << columns << " skew " << skew << ", k-d tree";
      }
    }
  }
  // The index takes the pages stage 1 makes; the walks are the exception.
  EXPECT_GE(indexed, pages - 4);
}

// Kept-regions union and column sets: the sorted element and column lists
// against TBfinder's and CColumnFinder's walks on every synthetic kind,
// after the stage-2 steps that come before them.
TEST(SearchIndex, InOrderUnionAndSetsTakeTheWalksNodes) {
  for (const std::string& kind : pstool::AllSynthKinds()) {
    for (const int columns : {1, 2, 3}) {
      const pstool::SynthPage sp = Page(kind, columns, columns == 2 ? 1.5 : 0.0, columns + 17, columns == 3);
      XOD xod;
      SLD a, b;
      double slope = 0.0;
      ASSERT_EQ(CIod2Xod(sp.records.data(), static_cast<int32_t>(sp.records.size()),
                         PageValues{sp.resolution, sp.pageWidth, sp.pageHeight}, xod, slope),
                kDocOk)
          << kind;
      a.nodes.CreateRoot(MakeSldNode(kSldRoot));
      ASSERT_TRUE(SeparateHeadersFooters(xod, a, true));
      ASSERT_TRUE(TransmitRegions(xod, a));
      ClassifyTitles(a);
      FindBlockRows(a);
      std::stringstream copy;
      a.Write(copy);
      b.Read(copy);
      ASSERT_TRUE(UnionBlocksInOrder(a));
      ASSERT_TRUE(UnionBlocksInOrderByWalks(b));
      ASSERT_TRUE(Bytes(a) == Bytes(b)) << kind << " columns " << columns;
      ASSERT_TRUE(BuildOrderedColumnSets(a));
      ASSERT_TRUE(BuildOrderedColumnSetsByWalks(b));
      EXPECT_TRUE(Bytes(a) == Bytes(b)) << kind << " column sets, columns " << columns;
    }
  }
}
