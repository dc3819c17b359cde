// The record build and the whole of stage 1 on record streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "stage1/ciod2xod.h"
#include "stage1/geometry.h"
#include "stage1/removal.h"
#include "support/alloc_fail.h"
#include "support/records.h"
#include "support/xod_fixtures.h"

using namespace pstest;
using ps::NodeIndex;
using ps::Xnode;

namespace {

int32_t BuildRecords(const std::vector<IodRecord>& recs, ps::XOD& xod) {
  return ps::BuildXod(recs.data(), static_cast<int32_t>(recs.size()), xod);
}

// The n-th child (0-based) of a node.
NodeIndex Child(const ps::XodTree& t, NodeIndex parent, int n) {
  NodeIndex c = t.FirstChild(parent);
  while (n-- > 0) c = t.NextSibling(c);
  return c;
}

bool AllZero(const PsRect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

}  // namespace

TEST(Build, EveryRecordKindLandsWhereItBelongs) {
  const PsRect textBox{10, 20, 900, 400}, cellBox{50, 500, 300, 600}, charBox{100, 30, 140, 70};
  std::vector<IodRecord> recs = {
      PageRec(1, 2, 3),
      RawRec(kNodeZone),
      RegionRec(kRegionHorizontalText, textBox),
      LineRec(11, 12, 13, 14),
      CharRec(0x4E00, charBox, 21, -22),
      CharRec(0x20, PsRect{150, 30, 160, 70}),
      CharRec(0x09, PsRect{160, 30, 170, 70}),
      CharRec(0x0D, PsRect{170, 30, 180, 70}),
      RawRec(kNodePara),
      RegionRec(kRegionTable, PsRect{40, 490, 800, 700}),
      CellRec(cellBox, 0xA5),
      LineRec(),
      CharRec(0x4E01, PsRect{60, 510, 90, 540}),
      RegionRec(kRegionVerticalText, PsRect{1000, 100, 1100, 900}),
      LineRec(),
      CharRec(0x4E02, PsRect{1010, 110, 1050, 150}),
      RegionRec(kRegionPicture, PsRect{5, 1000, 600, 1500}),
      PageRec(7, 8, -9),
  };
  ps::XOD xod;
  ASSERT_EQ(BuildRecords(recs, xod), 0);
  const ps::XodTree& t = xod.nodes;
  EXPECT_EQ(XodShape(t), "P{H{h{c c c c}} T{C{h{c}}} V{v{c}} I}");

  const Xnode page = t.GetPayload(0);
  EXPECT_TRUE(AllZero(page.rect));
  EXPECT_EQ(page.page.pageData1, 7);  // the later page record wins
  EXPECT_EQ(page.page.pageData2, 8);
  EXPECT_EQ(page.page.pageData3, -9);

  for (int i = 0; i < 4; ++i) {
    const Xnode r = t.GetPayload(Child(t, 0, i));
    EXPECT_EQ(r.region.regionNumber, i);
    EXPECT_EQ(r.region.hfMark, 0);
    EXPECT_TRUE(r.rect == r.region.inputRect);
  }
  EXPECT_TRUE(t.GetPayload(Child(t, 0, 0)).rect == textBox);

  const NodeIndex line = Child(t, Child(t, 0, 0), 0);
  const Xnode l = t.GetPayload(line);
  EXPECT_TRUE(AllZero(l.rect));
  EXPECT_EQ(l.line.lineData1, 11);
  EXPECT_EQ(l.line.lineData2, 12);
  EXPECT_EQ(l.line.lineData3, 13);
  EXPECT_EQ(l.line.lineData4, 14);
  EXPECT_EQ(l.line.centre, 0);
  EXPECT_EQ(l.line.charSize, 0);

  const Xnode c = t.GetPayload(Child(t, line, 0));
  EXPECT_EQ(c.chr.code, 0x4E00);
  EXPECT_TRUE(c.rect == charBox);
  EXPECT_TRUE(c.chr.inputRect == charBox);
  EXPECT_EQ(c.chr.charData1, 21);
  EXPECT_EQ(c.chr.charData2, -22);
  const uint16_t blanks[] = {0x20, 0x09, 0x0D};
  for (int i = 0; i < 3; ++i) {
    const Xnode b = t.GetPayload(Child(t, line, i + 1));
    EXPECT_EQ(b.chr.code, blanks[i]);
    EXPECT_TRUE(AllZero(b.rect)) << i;
    EXPECT_TRUE(AllZero(b.chr.inputRect)) << i;
  }

  const Xnode cell = t.GetPayload(Child(t, Child(t, 0, 1), 0));
  EXPECT_TRUE(cell.rect == cellBox);
  EXPECT_TRUE(cell.cell.inputRect == cellBox);
  EXPECT_EQ(cell.cell.cellData, 0xA5);

  // Every byte not listed for a type is zero: the bytes 2-3 and the spare
  // bytes of the type areas.
  for (int32_t i = 0; i < t.SlotCount(); ++i) {
    const Xnode x = t.GetPayload(static_cast<NodeIndex>(i));
    EXPECT_EQ(x.reserved, 0);
    if (x.type == ps::kXChar) {
      EXPECT_EQ(x.chr.pad1, 0);
      EXPECT_EQ(x.chr.pad2, 0);
    }
  }
}

TEST(Build, SkipsLinesAndCharactersWithNothingOpen) {
  const PsRect box{10, 10, 40, 40};
  std::vector<IodRecord> recs = {
      LineRec(), CharRec(0x4E00, box),                                 // before any region
      RegionRec(kRegionHorizontalText, box), CharRec(0x4E00, box),     // no line open yet
      RegionRec(kRegionPicture, box), CharRec(0x4E00, box),            //
      RegionRec(kRegionTable, box), CellRec(box), CharRec(0x4E00, box),  // cell closes no line
      CellRec(box), LineRec(), CharRec(0x4E00, box),
  };
  ps::XOD xod;
  ASSERT_EQ(BuildRecords(recs, xod), 0);
  EXPECT_EQ(XodShape(xod.nodes), "P{H I T{C C{h{c}}}}");
}

TEST(Build, OpenLineSurvivesATableRegionAndCellsGoToTheLastTable) {
  const PsRect box{10, 10, 40, 40};
  std::vector<IodRecord> recs = {
      RegionRec(kRegionVerticalText, box), LineRec(),
      RegionRec(kRegionTable, box),        CharRec(0x4E00, box),  // joins the vertical line
      RegionRec(kRegionTable, box),        CellRec(box),
      LineRec(),                           CharRec(0x4E01, box),  // a line in a cell is horizontal
  };
  ps::XOD xod;
  ASSERT_EQ(BuildRecords(recs, xod), 0);
  EXPECT_EQ(XodShape(xod.nodes), "P{V{v{c}} T T{C{h{c}}}}");
}

TEST(Build, RejectsRecordsOutOfPlaceOrOfUnknownKind) {
  const PsRect box{10, 10, 40, 40};
  const IodRecord text = RegionRec(kRegionHorizontalText, box);
  const IodRecord table = RegionRec(kRegionTable, box);
  struct Case {
    const char* what;
    std::vector<IodRecord> recs;
    int32_t code;
  };
  const Case cases[] = {
      {"type 7 after good records", {PageRec(), text, LineRec(), CharRec(0x4E00, box), RawRec(7)}, kDocBadRecordKind},
      {"type 0xFFFF", {RawRec(0xFFFF)}, kDocBadRecordKind},
      {"regionKind 4", {text, RegionRec(4, box)}, kDocBadRecordKind},
      {"regionKind 255", {RegionRec(255, box)}, kDocBadRecordKind},
      {"cell before any region", {CellRec(box)}, kDocBadNesting},
      {"cell in a text region", {text, CellRec(box)}, kDocBadNesting},
      {"cell after a table and a text region", {table, CellRec(box), text, CellRec(box)}, kDocBadNesting},
      {"line in a picture region", {RegionRec(kRegionPicture, box), LineRec()}, kDocBadNesting},
      {"line in a table before its first cell", {table, LineRec()}, kDocBadNesting},
      {"line in a table with a text line open", {text, LineRec(), table, LineRec()}, kDocBadNesting},
      // The first bad record decides; nothing after it is looked at.
      {"bad nesting before a bad kind", {CellRec(box), RawRec(9)}, kDocBadNesting},
      {"bad kind before bad nesting", {RawRec(9), CellRec(box)}, kDocBadRecordKind},
  };
  for (const Case& c : cases) {
    ps::XOD xod;
    EXPECT_EQ(BuildRecords(c.recs, xod), c.code) << c.what;
    EXPECT_EQ(ConvertRecords(c.recs, xod), c.code) << c.what;
  }
}

TEST(Convert, EmptyStreamGivesThePageNodeWithPageValues) {
  ps::XOD xod;
  ASSERT_EQ(ConvertRecords({}, xod, 1200, 1700, 200), 0);
  EXPECT_EQ(xod.nodes.SlotCount(), 1);
  EXPECT_EQ(XodShape(xod.nodes), "P");
  EXPECT_EQ(xod.resolution, 200);
  EXPECT_EQ(xod.pageWidth, 1200);
  EXPECT_EQ(xod.pageHeight, 1700);
}

TEST(Convert, RemovesEmptyLinesAndRegionsAndMeasuresTheRest) {
  std::vector<IodRecord> recs = {PageRec(5, 6, 7), RegionRec(kRegionHorizontalText, PsRect{0, 0, 500, 100})};
  AddHLine(recs, 100, 40, 3, 24, 24, 2);
  recs.push_back(LineRec());  // empty: removed
  recs.push_back(RegionRec(kRegionVerticalText, PsRect{600, 0, 700, 900}));
  recs.push_back(LineRec());  // its only line is empty: the region goes too
  recs.push_back(RegionRec(kRegionHorizontalText, PsRect{0, 200, 500, 300}));
  recs.push_back(LineRec());
  recs.push_back(CharRec(0x20, PsRect{10, 210, 30, 230}));  // a space keeps its line
  recs.push_back(RegionRec(kRegionTable, PsRect{0, 400, 500, 600}));
  recs.push_back(CellRec(PsRect{0, 400, 250, 600}));
  ps::XOD xod;
  ASSERT_EQ(ConvertRecords(recs, xod, 2000, 3000, 300), 0);
  const ps::XodTree& t = xod.nodes;
  EXPECT_EQ(XodShape(t), "P{H{h{c c c}} H{h{c}} T{C}}");
  EXPECT_EQ(xod.pageWidth, 2000);
  EXPECT_EQ(t.GetPayload(0).page.pageData3, 7);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.GetPayload(Child(t, 0, i)).region.regionNumber, i);

  // Unslanted, so nothing moved; the text region's box is its line's.
  const Xnode region = t.GetPayload(Child(t, 0, 0));
  EXPECT_EQ(RectStr(region.rect), "[100,40,176,64]");
  EXPECT_EQ(RectStr(region.region.inputRect), "[0,0,500,100]");
  const Xnode line = t.GetPayload(Child(t, Child(t, 0, 0), 0));
  EXPECT_EQ(line.line.charSize, 198);
  EXPECT_EQ(line.line.centre, 416);
  // The space-only line has an empty box and no samples.
  const Xnode blank = t.GetPayload(Child(t, Child(t, 0, 1), 0));
  EXPECT_TRUE(AllZero(blank.rect));
  EXPECT_EQ(blank.line.charSize, 0);
  EXPECT_EQ(blank.line.sizeSamples, 1);
}

TEST(Xod, StreamRoundTripKeepsSlotsFreeListAndPageValues) {
  std::vector<IodRecord> recs = {PageRec(1, 2, -3), RegionRec(kRegionHorizontalText, PsRect{0, 0, 500, 100})};
  recs.push_back(LineRec());  // removed: leaves freed slots behind
  AddHLine(recs, 100, 40, 3, 24, 24, 2);
  recs.push_back(RegionRec(kRegionPicture, PsRect{5, 600, 400, 900}));
  ps::XOD xod;
  ASSERT_EQ(ConvertRecords(recs, xod, 2000, 3000, 300), 0);
  ASSERT_NE(xod.nodes.FreeHead(), ps::kNoNode);

  std::stringstream bytes;
  xod.Write(bytes);
  EXPECT_EQ(bytes.str().size(), 12u + 4u + 56u * static_cast<size_t>(xod.nodes.SlotCount()));
  ps::XOD back;
  back.Read(bytes);
  ASSERT_TRUE(bytes.good());
  EXPECT_EQ(back.resolution, 300);
  EXPECT_EQ(back.pageWidth, 2000);
  EXPECT_EQ(back.pageHeight, 3000);
  EXPECT_EQ(back.nodes.FreeHead(), xod.nodes.FreeHead());
  ASSERT_EQ(back.nodes.SlotCount(), xod.nodes.SlotCount());
  for (int32_t i = 0; i < xod.nodes.SlotCount(); ++i) {
    const auto& a = xod.nodes.SlotAt(static_cast<NodeIndex>(i));
    const auto& b = back.nodes.SlotAt(static_cast<NodeIndex>(i));
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "slot " << i;
  }
  // The stream form of the copy is the same byte for byte.
  std::stringstream again;
  back.Write(again);
  std::stringstream first;
  xod.Write(first);
  EXPECT_EQ(again.str(), first.str());
}

TEST(Convert, EveryFailedAllocationGivesFailedWithoutLeaking) {
  // Enough characters to grow the slot array past its first block, an
  // empty line and an empty region so that both removal lists allocate.
  std::vector<IodRecord> recs = {RegionRec(kRegionHorizontalText, PsRect{0, 0, 2000, 3000})};
  for (int i = 0; i < 40; ++i) AddHLine(recs, 10, 10 + 40 * i, 30, 24, 24, 2);
  recs.push_back(LineRec());
  recs.push_back(RegionRec(kRegionVerticalText, PsRect{0, 0, 10, 10}));
  FailAllocationAt(0);
  {
    ps::XOD xod;
    ASSERT_EQ(ConvertRecords(recs, xod), 0);
  }
  const int64_t total = AllocationCount();
  ASSERT_GE(total, 4);  // slots, their growth, two removal lists
  const int64_t liveBefore = LiveBlocks();
  for (int64_t k = 1; k <= total; ++k) {
    {
      ps::XOD xod;
      AllocFailScope fail(k);
      EXPECT_EQ(ConvertRecords(recs, xod), kDocFailed) << "allocation " << k;
    }
    EXPECT_EQ(LiveBlocks(), liveBefore) << "leak after failing allocation " << k;
  }
}

TEST(Convert, NodeLimitGivesFailed) {
  // 1 + 128 * (1 + 2 * 256) nodes would be needed: more than 65535.
  std::vector<IodRecord> recs;
  for (int r = 0; r < 128; ++r) {
    recs.push_back(RegionRec(kRegionHorizontalText, PsRect{0, 0, 2000, 3000}));
    for (int l = 0; l < 256; ++l) {
      recs.push_back(LineRec());
      recs.push_back(CharRec(0x4E00, PsRect{10, 10 + l, 30, 30 + l}));
    }
  }
  ps::XOD xod;
  EXPECT_EQ(BuildRecords(recs, xod), kDocFailed);
  EXPECT_EQ(xod.nodes.SlotCount(), ps::kMaxNodes);
  recs.resize(recs.size() - 2 * 256 - 1);  // 1 + 127 * 513 nodes fit
  EXPECT_EQ(BuildRecords(recs, xod), 0);
}

namespace {

// The record build one record at a time through AppendChild, for records
// that the build accepts: the reference for BuildXod's runs of characters
// written in place.
void ReferenceBuild(const std::vector<IodRecord>& recs, ps::XOD& xod) {
  xod.Clear();
  ps::XodTree& t = xod.nodes;
  t.CreateRoot(ps::MakeXnode(ps::kXPage));
  NodeIndex region = ps::kNoNode, cell = ps::kNoNode, line = ps::kNoNode;
  bool inTable = false;
  int32_t number = 0;
  const uint16_t kinds[] = {ps::kXHTextRegion, ps::kXVTextRegion, ps::kXTableRegion, ps::kXPictureRegion};
  for (const IodRecord& rec : recs) {
    if (rec.type == kNodePage) {
      Xnode page = t.GetPayload(0);
      page.page.pageData1 = rec.page.pageData1;
      page.page.pageData2 = rec.page.pageData2;
      page.page.pageData3 = rec.page.pageData3;
      t.SetPayload(page, 0);
    } else if (rec.type == kNodeRegion) {
      Xnode x = ps::MakeXnode(kinds[rec.region.regionKind]);
      x.rect = x.region.inputRect = rec.region.rect;
      x.region.regionNumber = number++;
      region = t.AppendChild(x, 0);
      inTable = x.type == ps::kXTableRegion;
      if (inTable) cell = ps::kNoNode; else line = ps::kNoNode;
    } else if (rec.type == kNodeCell) {
      Xnode x = ps::MakeXnode(ps::kXCell);
      x.rect = x.cell.inputRect = rec.cell.rect;
      x.cell.cellData = rec.cell.cellData;
      cell = t.AppendChild(x, region);
      line = ps::kNoNode;
    } else if (rec.type == kNodeLine && region != ps::kNoNode) {
      Xnode x = ps::MakeXnode(inTable || t.PayloadRef(region).type == ps::kXHTextRegion ? ps::kXHLine : ps::kXVLine);
      x.line.lineData1 = rec.line.lineData1;
      x.line.lineData2 = rec.line.lineData2;
      x.line.lineData3 = rec.line.lineData3;
      x.line.lineData4 = rec.line.lineData4;
      line = t.AppendChild(x, inTable ? cell : region);
    } else if (rec.type == kNodeChar && line != ps::kNoNode) {
      Xnode x = ps::MakeXnode(ps::kXChar);
      x.chr.code = rec.chr.code;
      x.chr.charData1 = rec.chr.charData1;
      x.chr.charData2 = rec.chr.charData2;
      if (rec.chr.code != 0x20 && rec.chr.code != 0x09 && rec.chr.code != 0x0D) x.rect = x.chr.inputRect = rec.chr.rect;
      t.AppendChild(x, line);
    }
  }
}

std::string Bytes(const ps::XOD& xod) {
  std::ostringstream os;
  xod.Write(os);
  return os.str();
}

}  // namespace

// Long and short runs of characters, across the store's pages, broken by
// Zone and Para records and by tables (after which characters go back to
// the last text line), with empty and inverted boxes: BuildXod against the
// build one record at a time, and the whole stage against the steps.
TEST(Build, RunsOfCharactersEqualTheBuildOneRecordAtATime) {
  std::mt19937 rng(7);
  auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  const uint16_t codes[] = {0x4E00, 0x20, 0x09, 0x0D, 'A', 0xAC00};
  for (int round = 0; round < 20; ++round) {
    std::vector<IodRecord> recs = {PageRec(1, 2, 3)};
    for (int r = pick(1, 6); r > 0; --r) {
      const int kind = pick(0, 4);
      if (kind == 3) {
        recs.push_back(RegionRec(kRegionTable, PsRect{0, 0, 900, 900}));
        for (int c = pick(0, 2); c > 0; --c) {
          recs.push_back(CellRec(PsRect{10, 10, 400, 400}, 3));
          recs.push_back(LineRec(1, 2, 3, 4));
          for (int k = pick(0, 80); k > 0; --k) recs.push_back(CharRec(0x4E00, PsRect{k, 20, k + 9, 30}, k, -k));
        }
      } else {
        recs.push_back(RegionRec(kind == 1 ? kRegionVerticalText : kRegionHorizontalText, PsRect{0, 0, 2000, 3000}));
        for (int l = pick(0, 4); l > 0; --l) {
          recs.push_back(LineRec(5, 6, 7, 8));
          for (int k = pick(0, 150); k > 0; --k) {
            if (pick(0, 30) == 0) recs.push_back(RawRec(pick(0, 1) ? kNodeZone : kNodePara));
            const int32_t a = pick(-50, 3000), b = pick(-50, 3000);
            recs.push_back(CharRec(codes[pick(0, 5)], PsRect{a, b, a + pick(-5, 40), b + pick(-5, 40)}, k, pick(-9, 9)));
          }
        }
      }
    }
    ps::XOD fast, ref;
    ASSERT_EQ(BuildRecords(recs, fast), 0) << round;
    ReferenceBuild(recs, ref);
    const std::string a = Bytes(fast), b = Bytes(ref);
    // The first differing byte, not the whole stream.
    const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    ASSERT_TRUE(a == b) << "round " << round << ": byte " << (at.first - a.begin()) << " of " << a.size() << " / " << b.size();

    // The whole stage, whose build makes the line boxes as the characters
    // come, against the build and the steps one by one.
    ps::XOD whole;
    double slope = 0.0;
    ASSERT_EQ(ps::CIod2Xod(recs.data(), static_cast<int32_t>(recs.size()), ps::PageValues{300, 2480, 3508}, whole, slope),
              0);
    double b2 = 0.0;
    ASSERT_TRUE(pstest::StageOneAfterBuildBySteps(ref, b2));
    EXPECT_EQ(std::memcmp(&slope, &b2, sizeof b2), 0) << round;
    ASSERT_TRUE(Bytes(whole) == Bytes(ref)) << "round " << round;
  }
}

TEST(Convert, NodeLimitInsideOneLineOfCharacters) {
  // The page, a region, a line: 65,532 characters fill the store to the
  // limit, one more fails there, in the middle of a run of characters.
  for (int32_t chars : {65532, 65533}) {
    std::vector<IodRecord> recs = {RegionRec(kRegionHorizontalText, PsRect{0, 0, 2000, 3000}), LineRec()};
    for (int32_t k = 0; k < chars; ++k) recs.push_back(CharRec(k % 7 == 0 ? 0x20 : 0x4E00, PsRect{k, 10, k + 20, 30}));
    ps::XOD xod;
    EXPECT_EQ(BuildRecords(recs, xod), chars == 65532 ? 0 : kDocFailed) << chars;
    EXPECT_EQ(xod.nodes.SlotCount(), ps::kMaxNodes) << chars;
    if (chars == 65532) {
      const NodeIndex line = xod.nodes.FirstChild(xod.nodes.FirstChild(0));
      EXPECT_EQ(xod.nodes.ChildCount(line), 65532);
      EXPECT_EQ(xod.nodes.PayloadRef(xod.nodes.LastChild(line)).rect.left, 65531);
    }
  }
}

TEST(Convert, ExtremeCoordinatesAreHandledWithWrappingArithmetic) {
  // Boxes at the ends of the 32-bit range, empty and inverted boxes: the
  // sums and products wrap, float conversions stay in range (checked by
  // the sanitizer build), and stage 1 completes.
  const int32_t lo = INT32_MIN, hi = INT32_MAX;
  const PsRect boxes[] = {{lo, lo, hi, hi}, {hi - 10, hi - 10, hi, hi}, {lo, lo, lo + 10, lo + 10},
                          {hi, hi, lo, lo}, {0, 0, hi, 40},             {46341, 30000, 46400, 30040},
                          {5, 5, 5, 5},     {-300000, 7, -299960, 47}};
  std::vector<IodRecord> recs;
  for (uint8_t kind : {kRegionHorizontalText, kRegionVerticalText}) {
    recs.push_back(RegionRec(kind, PsRect{lo, lo, hi, hi}));
    recs.push_back(LineRec());
    for (const PsRect& b : boxes) recs.push_back(CharRec(0x4E00, b));
    for (const PsRect& b : boxes) {
      recs.push_back(LineRec());
      recs.push_back(CharRec(0x4E00, b));
      recs.push_back(CharRec(0x4E01, PsRect{b.left / 2, b.top / 2, b.right / 2, b.bottom / 2}));
    }
  }
  recs.push_back(RegionRec(kRegionTable, PsRect{lo, lo, hi, hi}));
  for (const PsRect& b : boxes) {
    recs.push_back(CellRec(b));
    recs.push_back(LineRec());
    recs.push_back(CharRec(0x4E00, b));
  }
  for (int32_t size : {0, -1, hi}) {
    ps::XOD xod;
    EXPECT_EQ(ConvertRecords(recs, xod, size, size), 0) << size;
  }
}

// Lines of more characters than the record build gathers centres for
// (1,024; those take the walk over the characters for their slope), and
// lines just below, beside short ones, in both orientations and with
// spaces and blanks: the slope and the whole stage against the steps one
// by one.
TEST(Convert, SlopeOfLinesPastTheRunsOfSlotsEqualsTheSteps) {
  for (int32_t chars : {100, 900, 1000, 1100, 2500}) {
    std::vector<IodRecord> recs;
    for (uint8_t kind : {kRegionHorizontalText, kRegionVerticalText}) {
      recs.push_back(RegionRec(kind, PsRect{0, 0, 2000, 3000}));
      recs.push_back(LineRec());
      for (int32_t k = 0; k < chars; ++k) {
        const uint16_t code = k % 11 == 0 ? 0x20 : k % 13 == 0 ? 0x09 : 0x4E00;
        const int32_t along = 3 * k, across = 100 + k / 40;
        recs.push_back(kind == kRegionHorizontalText ? CharRec(code, PsRect{along, across, along + 20, across + 20})
                                                     : CharRec(code, PsRect{across, along, across + 20, along + 20}));
      }
      recs.push_back(LineRec());
      for (int32_t k = 0; k < 30; ++k) recs.push_back(CharRec(0xAC00, PsRect{5 * k, 400 + k / 3, 5 * k + 18, 420}));
    }
    ps::XOD whole, ref;
    double slope = 0.0;
    ASSERT_EQ(ps::CIod2Xod(recs.data(), static_cast<int32_t>(recs.size()), ps::PageValues{300, 2480, 3508}, whole, slope),
              0);
    ASSERT_EQ(BuildRecords(recs, ref), 0);
    double b2 = 0.0;
    ASSERT_TRUE(pstest::StageOneAfterBuildBySteps(ref, b2));
    EXPECT_NE(b2, 0.0) << chars;
    EXPECT_EQ(std::memcmp(&slope, &b2, sizeof b2), 0) << chars;
    EXPECT_TRUE(Bytes(whole) == Bytes(ref)) << chars;
  }
}

// The slope's sums of the record build at their limits: lines of up to
// the build's capacity of centres and just past it, whose centres lie
// near the ends of the 32-bit range (the squares and products wrap, the
// sums of a line need more than 32 bits), with characters far from the
// line's centre, blanks and spaces, in both orientations: the slope and
// the whole stage against the steps one by one.
TEST(Convert, SlopeSumsAtTheEndsOfTheRangeEqualTheSteps) {
  std::mt19937 rng(11);
  auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  const int32_t bases[] = {0, 1 << 29, -(1 << 30), (1 << 30) + 12345, INT32_MAX - 5000, INT32_MIN + 100};
  for (int32_t chars : {3, 50, 257, 1023, 1024, 1025}) {
    for (int32_t base : bases) {
      std::vector<IodRecord> recs;
      for (uint8_t kind : {kRegionHorizontalText, kRegionVerticalText}) {
        recs.push_back(RegionRec(kind, PsRect{0, 0, 2000, 3000}));
        recs.push_back(LineRec());
        for (int32_t k = 0; k < chars; ++k) {
          const int32_t r = pick(0, 40);
          const uint16_t code = r == 0 ? 0x20 : r == 1 ? 0x09 : 0xAC00;
          // Now and then a small mark far from the line's centre.
          const int32_t size = r == 2 ? 3 : pick(20, 60);
          const int32_t across = ps::WAdd(base, r == 2 ? 70 : pick(-8, 8));
          const int32_t along = ps::WAdd(base, ps::WMul(k, pick(1, 200000)));
          const PsRect box = kind == kRegionHorizontalText
                                 ? PsRect{along, across, ps::WAdd(along, size), ps::WAdd(across, size)}
                                 : PsRect{across, along, ps::WAdd(across, size), ps::WAdd(along, size)};
          recs.push_back(CharRec(code, box));
        }
      }
      ps::XOD whole, ref;
      double slope = 0.0;
      ASSERT_EQ(
          ps::CIod2Xod(recs.data(), static_cast<int32_t>(recs.size()), ps::PageValues{300, 2480, 3508}, whole, slope), 0);
      ASSERT_EQ(BuildRecords(recs, ref), 0);
      double b2 = 0.0;
      ASSERT_TRUE(pstest::StageOneAfterBuildBySteps(ref, b2));
      EXPECT_EQ(std::memcmp(&slope, &b2, sizeof b2), 0) << chars << " " << base << ": " << slope << " " << b2;
      EXPECT_TRUE(Bytes(whole) == Bytes(ref)) << chars << " " << base;
    }
  }
}

// Stage 1 leaves a removal out when the build made nothing for it to
// take: streams with and without empty lines and text regions in every
// place they can come (last in the stream, in cells, emptied by their
// lines, kept alive by characters after a table): the whole stage against
// the build and both removals and the steps one by one, and the shape.
TEST(Convert, RemovalsLeftOutOnlyWhereNothingIsEmpty) {
  const PsRect text{0, 0, 2000, 3000}, table{0, 2000, 900, 2900}, cellBox{10, 2010, 400, 2400};
  const auto H = [&] { return RegionRec(kRegionHorizontalText, text); };
  const auto V = [&] { return RegionRec(kRegionVerticalText, text); };
  const auto T = [&] { return RegionRec(kRegionTable, table); };
  const auto P = [&] { return RegionRec(kRegionPicture, text); };
  const auto C = [&] { return CellRec(cellBox); };
  const auto L = [] { return LineRec(1, 2, 3, 4); };
  const auto K = [] { return CharRec(0x4E00, PsRect{100, 100, 130, 130}); };
  const auto S = [] { return CharRec(0x20, PsRect{140, 100, 150, 130}); };
  struct Case {
    std::vector<IodRecord> recs;
    const char* shape;
  };
  const Case cases[] = {
      {{H(), L(), K(), K(), V(), L(), K()}, "P{H{h{c c}} V{v{c}}}"},
      {{H(), L(), S()}, "P{H{h{c}}}"},                              // a space is a character
      {{H(), L(), K(), H()}, "P{H{h{c}}}"},                         // the last region empty
      {{H(), V(), L(), K()}, "P{V{v{c}}}"},                         // the first one
      {{H(), L(), K(), L()}, "P{H{h{c}}}"},                         // the last line empty
      {{H(), L(), L(), K()}, "P{H{h{c}}}"},                         // an empty line first
      {{H(), L(), K(), V(), L()}, "P{H{h{c}}}"},                    // a region emptied by its line
      {{H(), L(), T(), K(), C(), L(), K()}, "P{H{h{c}} T{C{h{c}}}}"},  // characters after a table
      {{H(), L(), T(), C(), L(), K()}, "P{T{C{h{c}}}}"},           // the line before the table empty
      {{T(), C(), L(), C(), L(), K()}, "P{T{C C{h{c}}}}"},          // an empty line in a cell
      {{T(), C(), T()}, "P{T{C} T}"},                               // tables and cells stay
      {{P(), H(), L(), K()}, "P{I H{h{c}}}"},
      {{H(), P()}, "P{I}"},
      {{L(), K(), H(), RawRec(kNodeZone), L(), RawRec(kNodePara), K()}, "P{H{h{c}}}"},    // nothing open at first
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const std::vector<IodRecord>& recs = cases[k].recs;
    ps::XOD whole, ref;
    double slope = 0.0;
    ASSERT_EQ(ps::CIod2Xod(recs.data(), static_cast<int32_t>(recs.size()), ps::PageValues{300, 2480, 3508}, whole, slope),
              0)
        << k;
    EXPECT_EQ(XodShape(whole.nodes), cases[k].shape) << k;
    ASSERT_EQ(BuildRecords(recs, ref), 0) << k;
    double b2 = 0.0;
    ASSERT_TRUE(pstest::StageOneAfterBuildBySteps(ref, b2));
    EXPECT_TRUE(Bytes(whole) == Bytes(ref)) << k;
  }
}

namespace {

// Stage 1 on recs against the build and the steps one by one: the slope
// and the bytes.
void ExpectStageAsTheSteps(const std::vector<IodRecord>& recs, const std::string& what) {
  ps::XOD whole, ref;
  double slope = 0.0;
  ASSERT_EQ(ps::CIod2Xod(recs.data(), static_cast<int32_t>(recs.size()), ps::PageValues{300, 2480, 3508}, whole, slope),
            0)
      << what;
  ASSERT_EQ(BuildRecords(recs, ref), 0) << what;
  double b2 = 0.0;
  ASSERT_TRUE(pstest::StageOneAfterBuildBySteps(ref, b2));
  EXPECT_NE(b2, 0.0) << what;
  EXPECT_EQ(std::memcmp(&slope, &b2, sizeof b2), 0) << what << ": " << slope << " " << b2;
  EXPECT_TRUE(Bytes(whole) == Bytes(ref)) << what;
}

}  // namespace

// A line's slope sums are taken in 32 bits when its box keeps every lane
// sum within 32 bits: with c = 2 * ((n + 3) / 4) (n the characters other
// than spaces) and the bounds 2 * max |edge| along (bt) and across (bo),
// c * bt^2 < 2^32 and c * bt * bo < 2^31. Lines whose characters all sit
// near the corner of the box that passes, so that the sums come close to
// the limit, at the largest edge that passes and just past it, and at
// larger edges where 32-bit sums would overflow: square (the products
// bind) and flat (across near 100: the squares bind), in every quadrant
// (products of both signs), both orientations, with blanks, spaces and a
// character off the line's centre; and lines whose boxes would pass but
// that hold an inverted box lying outside the line's box, whose sums need
// 64 bits. Each page holds one line, so that no other line's part can
// hide it.
TEST(Convert, SlopeSumsOfSmallBoxesInThirtyTwoBitsEqualTheSteps) {
  for (int32_t n : {2, 4, 5, 8, 21, 84, 85, 200, 1024}) {
    int32_t centres = 0;
    for (int32_t j = 0; j < n; ++j) centres += j % 9 != 4;
    const uint64_t c = 2 * static_cast<uint64_t>((centres + 3) / 4);
    for (bool flat : {false, true}) {
      // The line's box: along up to edge, across up to edge or to 120.
      const auto passes = [&](int32_t edge) {
        const uint64_t bt = 2 * uint64_t(edge), bo = flat ? 240 : bt;
        return c * bt * bt < (uint64_t{1} << 32) && c * bt * bo < (uint64_t{1} << 31);
      };
      int32_t top = 0;  // the largest edge that passes
      while (passes(top + 1)) ++top;
      for (int32_t edge : {top - 1, top, top + 1, top + 2, top * 13 / 10, top * 2, top * 4}) {
        const int32_t across = flat ? 120 : edge;
        for (int32_t quadrant = 0; quadrant < 4; ++quadrant) {
          const int32_t sa = quadrant & 1 ? -1 : 1, so = quadrant & 2 ? -1 : 1;
          for (uint8_t kind : {kRegionHorizontalText, kRegionVerticalText}) {
            std::vector<IodRecord> recs = {RegionRec(kind, PsRect{0, 0, 2000, 3000}), LineRec()};
            for (int32_t j = 0; j < n; ++j) {
              const uint16_t code = j % 9 == 4 ? 0x20 : j % 13 == 6 ? 0x09 : 0x4E00;
              // Along edge - 9 .. edge, across - 20 .. across, rising by
              // one every third character (the one off the centre across
              // - 20 .. across - 17), mirrored by the quadrant.
              int32_t a0 = edge - 3 - j % 7, a1 = edge - j % 3;
              int32_t o0 = across - 20 + (j % 3 == 0), o1 = across - j % 2;
              if (j == n / 2 && n > 4) o1 = across - 17;
              if (sa < 0) std::swap(a0, a1), a0 = -a0, a1 = -a1;
              if (so < 0) std::swap(o0, o1), o0 = -o0, o1 = -o1;
              recs.push_back(kind == kRegionHorizontalText ? CharRec(code, PsRect{a0, o0, a1, o1})
                                                           : CharRec(code, PsRect{o0, a0, o1, a1}));
            }
            ExpectStageAsTheSteps(recs, "n " + std::to_string(n) + (flat ? " flat" : " square") + " edge " +
                                            std::to_string(edge) + " quadrant " + std::to_string(quadrant) +
                                            " kind " + std::to_string(kind));
          }
        }
      }
    }
  }
  // An inverted box whose along centre lies far outside the small box of
  // its line but whose across centre is near the line's: used by the fit
  // (at 2^30 its doubled centre, 2^31 - 2, takes its lane's sum past
  // int32).
  for (int32_t far : {1 << 20, 1 << 30, INT32_MAX - 3}) {
    for (uint8_t kind : {kRegionHorizontalText, kRegionVerticalText}) {
      std::vector<IodRecord> recs = {RegionRec(kind, PsRect{0, 0, 2000, 3000}), LineRec()};
      for (int32_t j = 0; j < 30; ++j) {
        const PsRect box = j == 17 ? PsRect{far, 100, far - 2, 130} : PsRect{10 * j, 100 + j % 3, 10 * j + 9, 130 + j / 7};
        recs.push_back(kind == kRegionHorizontalText ? CharRec(0x4E00, box)
                                                     : CharRec(0x4E00, PsRect{box.top, box.left, box.bottom, box.right}));
      }
      ExpectStageAsTheSteps(recs, "inverted at " + std::to_string(far) + " kind " + std::to_string(kind));
    }
  }
}
