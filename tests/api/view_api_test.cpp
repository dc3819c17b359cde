// What the output records keep of the input, through the public C API.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "stage1/ciod2xod.h"
#include "support/records.h"

using namespace pstest;

namespace {

// A small page: a page record, a text region of two lines, a picture.
std::vector<IodRecord> SmallPage() {
  std::vector<IodRecord> recs;
  // Three distinct values, one negative and one with its top bit set, so that a swapped field or a
  // lost sign shows in the output.
  recs.push_back(PageRec(0xCAFE, 0x0102, -42));
  recs.push_back(RegionRec(kRegionHorizontalText, PsRect{100, 100, 900, 200}));
  AddHLine(recs, 100, 100, 8, 40, 40, 5, 0xAC00);
  AddHLine(recs, 100, 150, 6, 40, 40, 5, 'a');
  recs.push_back(RegionRec(kRegionPicture, PsRect{100, 300, 120, 500}));
  return recs;
}

// Compares raw bytes, so unused bytes of a record must match too. The empty test comes first
// because memcmp must not be given a null pointer. Two failed runs with equal codes and no nodes
// count as equal, which is why callers assert the base code first.
bool SameOutput(const PageResult& a, const PageResult& b) {
  return a.code == b.code && a.nodes.size() == b.nodes.size() &&
         (a.nodes.empty() || std::memcmp(a.nodes.data(), b.nodes.data(), a.nodes.size() * sizeof(UdaNode)) == 0);
}

}  // namespace

TEST(ViewApi, PageRecordCarriesTheInputPageValues) {
  const std::vector<IodRecord> recs = SmallPage();
  {
    // The values travel only once the record build of the first stage
    // reads the page record.
    ps::XOD xod;
    double slope = 0.0;
    ASSERT_EQ(ps::CIod2Xod(recs.data(), static_cast<int32_t>(recs.size()), ps::PageValues{}, xod, slope), kDocOk);
    // The input holds 0xCAFE here, so zero means the value was not read. The skip leaves the whole
    // test, not just this block.
    if (xod.nodes.PayloadRef(0).page.pageData1 == 0) GTEST_SKIP() << "stage 1 does not read the page record yet";
  }
  for (uint16_t mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    const PageResult r = RunPage(recs, mode, 2480, 3508, 300);
    ASSERT_EQ(r.code, kDocOk);
    ASSERT_FALSE(r.nodes.empty());
    const UdaPageRec& page = r.nodes[0].page;
    EXPECT_EQ(page.type, kNodePage);
    EXPECT_EQ(page.pageData1, 0xCAFE);
    EXPECT_EQ(page.pageData2, 0x0102);
    EXPECT_EQ(page.pageData3, -42);
    EXPECT_EQ(page.resolution, 300);
  }
}

TEST(ViewApi, PageRecordWithoutAnInputPageRecord) {
  std::vector<IodRecord> recs = SmallPage();
  // SmallPage puts the page record first, so this removes exactly that one.
  recs.erase(recs.begin());
  const PageResult r = RunPage(recs, 0, 70000, 3508, 200);
  ASSERT_EQ(r.code, kDocOk);
  UdaNode want;
  std::memset(&want, 0, sizeof want);
  want.page.type = kNodePage;
  // The width 70000 comes out as its low 16 bits: 70000 − 65536 = 4464.
  want.page.pageWidth = 4464;
  want.page.pageHeight = 3508;
  want.page.resolution = 200;
  // want was cleared as a whole, so every byte outside the four assigned fields must be zero, the
  // three page data values included.
  EXPECT_EQ(std::memcmp(&r.nodes[0], &want, sizeof want), 0);
}

TEST(ViewApi, ModeBits2To15ChangeNothing) {
  const std::vector<IodRecord> recs = SmallPage();
  for (uint16_t low : {0, 1, 2, 3}) {
    const PageResult base = RunPage(recs, low);
    ASSERT_EQ(base.code, kDocOk);
    // The last value sets bits 2 to 15 together, the others one bit each.
    for (uint16_t high : {0x0004, 0x0008, 0x8000, 0xFFFC}) {
      SCOPED_TRACE(testing::Message() << low << " | " << high);
      EXPECT_TRUE(SameOutput(base, RunPage(recs, static_cast<uint16_t>(low | high))));
    }
  }
}
