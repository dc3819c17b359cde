// The stage-2 driver on the smallest page.
#include "stage2/xod2sld.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/alloc_fail.h"
#include "support/sld_fixtures.h"

using namespace ps;
using namespace pstest;

namespace {
// Returns void because ASSERT_EQ needs that of the function it stands in. The values are chosen to
// show narrowing or sign errors: 70000 and -99999 do not fit in 16 bits, and 0xFEDC has its top
// bit set.
void BuildRootOnly(XOD& xod) {
  xod.Clear();
  xod.resolution = 400;
  xod.pageWidth = 70000;
  xod.pageHeight = -1;
  Xnode page = MakeXnode(kXPage);
  page.rect = Rect{1, 2, 3, 4};  // never reaches the layout root
  page.page.pageData1 = 0x1234;
  page.page.pageData2 = 0xFEDC;
  page.page.pageData3 = -99999;
  ASSERT_EQ(xod.nodes.CreateRoot(page), 0);
}
}  // namespace

TEST(Xod2Sld, RootOnlyPageGivesTheLayoutRootAlone) {
  for (uint16_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    XOD xod;
    BuildRootOnly(xod);
    SLD sld;
    NewSld(sld, 1, 2, 3);  // stale content must go
    AddSld(sld, 0, kSldHeader);
    ASSERT_EQ(Xod2Sld(xod, sld, mode != 0), kDocOk);
    EXPECT_EQ(sld.nodes.SlotCount(), 1);
    EXPECT_EQ(sld.nodes.FirstChild(0), kNoNode);
    EXPECT_EQ(sld.resolution, 400);
    EXPECT_EQ(sld.pageWidth, 70000);
    EXPECT_EQ(sld.pageHeight, -1);
    SldNode want = MakeSldNode(kSldRoot);
    want.root.pageData1 = 0x1234;
    want.root.pageData2 = 0xFEDC;
    want.root.pageData3 = -99999;
    // The whole node is compared bytewise with a fresh root, so a rectangle copied from the page
    // would show up as well.
    const SldNode got = sld.nodes.GetPayload(0);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0);
    EXPECT_EQ(DumpSld(sld), "\n{RR}\n");
  }
}

TEST(Xod2Sld, RootFailureGivesCode2) {
  XOD xod;
  BuildRootOnly(xod);
  SLD sld;
  int32_t rc;
  {
    // The scope covers just the call, so building the input is unaffected and rc can be checked
    // after normal allocation is back.
    AllocFailScope fail(1);
    rc = Xod2Sld(xod, sld, false);
  }
  EXPECT_EQ(rc, kDocFailed);
}
