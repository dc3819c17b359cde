// Result codes of malformed streams through the public C API: the code
// comes back and the output fields keep what they held.
#include <gtest/gtest.h>

#include <cstring>

#include "support/alloc_fail.h"
#include "support/records.h"

using namespace pstest;

namespace {

// Only compared, never dereferenced: if this address and the count 77 both survive a call, its
// output fields were not written.
UdaNode* const kSentinel = reinterpret_cast<UdaNode*>(0x5678);

// Returns the result code and reports through untouched whether both output fields kept their
// preset values, so a caller can check the two separately.
int32_t RunUntouched(const std::vector<IodRecord>& recs, bool& untouched) {
  DocStructParams p;
  // Fields that are not assigned below go in as zero.
  std::memset(&p, 0, sizeof p);
  p.records = recs.data();
  p.recordCount = static_cast<int32_t>(recs.size());
  p.resolution = 300;
  p.pageWidth = 2480;
  p.pageHeight = 3508;
  p.nodes = kSentinel;
  p.nodeCount = 77;
  const int32_t code = UnderstandDocStruct(&p);
  untouched = p.nodes == kSentinel && p.nodeCount == 77;
  // Nodes are released here only after a success that replaced the preset fields. The sentinel
  // must not reach the free function, as it was never allocated.
  if (code == kDocOk && !untouched) SafeFreeNodes(p.nodes);
  return code;
}

}  // namespace

TEST(ApiErrors, MalformedStreamsGiveTheirCodeAndLeaveTheOutputAlone) {
  const PsRect box{100, 100, 140, 140};
  std::vector<IodRecord> good = {PageRec(1, 2, 3), RegionRec(kRegionHorizontalText, PsRect{0, 0, 2000, 200})};
  AddHLine(good, 100, 100, 5, 40, 40, 4);
  struct Case {
    const char* what;
    std::vector<IodRecord> tail;
    int32_t code;
  };
  const Case cases[] = {
      {"record of type 7", {RawRec(7)}, kDocBadRecordKind},
      {"region of kind 4", {RegionRec(4, box)}, kDocBadRecordKind},
      {"line in a picture region", {RegionRec(kRegionPicture, box), LineRec()}, kDocBadNesting},
      {"line in a table before its first cell", {RegionRec(kRegionTable, box), LineRec()}, kDocBadNesting},
  };
  for (const Case& c : cases) {
    // Each tail follows a valid page, region and line, so the error arises after good records have
    // gone before it.
    std::vector<IodRecord> recs = good;
    recs.insert(recs.end(), c.tail.begin(), c.tail.end());
    bool untouched = false;
    EXPECT_EQ(RunUntouched(recs, untouched), c.code) << c.what;
    EXPECT_TRUE(untouched) << c.what;
  }
  bool untouched = false;
  // The good prefix is left out here because the cell has to come before any region.
  EXPECT_EQ(RunUntouched({CellRec(box), PageRec()}, untouched), kDocBadNesting) << "cell before any table";
  EXPECT_TRUE(untouched);
  // The well-formed prefix alone succeeds.
  EXPECT_EQ(RunUntouched(good, untouched), kDocOk);
  // Success must overwrite the preset values, which shows that the check can detect a write.
  EXPECT_FALSE(untouched);
}

TEST(ApiErrors, StageOneMemoryFailureGivesFailedWithoutLeaking) {
  std::vector<IodRecord> recs = {RegionRec(kRegionHorizontalText, PsRect{0, 0, 2000, 200}), LineRec()};
  AddHLine(recs, 100, 100, 5, 40, 40, 4);
  // The first library allocation is stage 1's slot array.
  const int64_t live = LiveBlocks();
  bool untouched = false;
  {
    // The scope closes before the checks below, which keeps the forced failure to this one call.
    AllocFailScope fail(1);
    EXPECT_EQ(RunUntouched(recs, untouched), kDocFailed);
  }
  EXPECT_TRUE(untouched);
  // The starting count was taken after recs was filled, and recs is still alive, so its storage
  // cannot show up as a difference.
  EXPECT_EQ(LiveBlocks(), live);
}
