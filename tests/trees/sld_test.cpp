// The layout tree: stream form, Clear, IsNear and the debug dump.
#include "trees/sld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "support/alloc_fail.h"
#include "support/sld_fixtures.h"

using namespace ps;
using namespace pstest;

namespace {

// Compares the raw bytes of each slot, freed ones included, so a stale link or padding byte counts
// as a difference even where both trees dump alike. The ASSERT on the slot count leaves this
// helper before the loop could index past the shorter store, but it does not end the calling test.
void ExpectSameSlots(const SLD& a, const SLD& b) {
  EXPECT_EQ(a.resolution, b.resolution);
  EXPECT_EQ(a.pageWidth, b.pageWidth);
  EXPECT_EQ(a.pageHeight, b.pageHeight);
  EXPECT_EQ(a.nodes.FreeHead(), b.nodes.FreeHead());
  ASSERT_EQ(a.nodes.SlotCount(), b.nodes.SlotCount());
  for (int32_t i = 0; i < a.nodes.SlotCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::memcmp(&a.nodes.SlotAt(static_cast<NodeIndex>(i)), &b.nodes.SlotAt(static_cast<NodeIndex>(i)),
                          sizeof(SldTree::Slot)),
              0);
  }
}

// A page with a header, an article and a freed slot in the middle.
void BuildPage(SLD& sld) {
  // The resolution has four different bytes, so a wrong byte order shows in the stream, and the
  // negative height shows whether the sign survives.
  NewSld(sld, 2480, -3508, 0x12345678);
  SldNode& root = sld.nodes.PayloadRef(0);
  root.root.pageData1 = 0xA1B2;
  root.root.pageData3 = -7;
  const NodeIndex header = AddSld(sld, 0, kSldHeader, Rect{0, 0, 2000, 80});
  const NodeIndex gone = AddSld(sld, 0, kSldPicture, Rect{1, 2, 3, 4});
  const NodeIndex article = AddSld(sld, 0, kSldArticle, Rect{-5, 100, 2000, 3000});
  SldNode title = MakeSldNode(kSldHTitle, Rect{10, 100, 900, 160});
  title.block.inputRect = Rect{9, 99, 901, 161};
  title.block.rowSize = 0xFFFF;
  const NodeIndex t = AddSldPayload(sld, article, title);
  const NodeIndex line = AddSld(sld, t, kSldHLine, Rect{10, 100, 900, 160});
  AddSldChar(sld, line, 0xAC00, Rect{10, 100, 60, 160});
  AddSld(sld, header, kSldHColumn);
  // The deletion comes last because a node added after it could take the freed slot and close the
  // hole.
  ASSERT_TRUE(sld.nodes.DeleteSubtree(gone));
}

}  // namespace

TEST(Sld, StreamRoundTripKeepsSlotsFreeListAndPageValues) {
  SLD sld;
  BuildPage(sld);
  // Without a freed slot the round trip would prove nothing about the free list.
  ASSERT_NE(sld.nodes.FreeHead(), kNoNode);
  std::stringstream ss;
  sld.Write(ss);
  // The slots follow 16 bytes that are there even for an empty store, and a freed slot takes its
  // 64 bytes like a live one. Eight slots would make 16 + 512 = 528 bytes.
  EXPECT_EQ(ss.str().size(), 12u + 4u + 64u * static_cast<size_t>(sld.nodes.SlotCount()));
  EXPECT_EQ(ss.str().substr(0, 4), std::string("\x78\x56\x34\x12", 4));

  SLD back;
  BuildPage(back);  // stale content must go
  // The footer makes this tree differ from the written one. Without it a Read that did nothing
  // would pass the comparison below.
  AddSld(back, 0, kSldFooter);
  back.Read(ss);
  // good() also rules out end of file, so Read must stop at the last slot without trying for more.
  EXPECT_TRUE(ss.good());
  ExpectSameSlots(sld, back);
  EXPECT_EQ(DumpSld(back), DumpSld(sld));
}

TEST(Sld, EmptyStoreReadsBackEmpty) {
  SLD empty;
  empty.resolution = 300;
  std::stringstream ss;
  empty.Write(ss);
  EXPECT_EQ(ss.str().size(), 16u);
  SLD back;
  BuildPage(back);
  // The target holds a whole page beforehand, so the zero width and the missing free list below
  // can only come from the stream.
  back.Read(ss);
  EXPECT_EQ(back.nodes.SlotCount(), 0);
  EXPECT_EQ(back.nodes.FreeHead(), kNoNode);
  EXPECT_EQ(back.resolution, 300);
  EXPECT_EQ(back.pageWidth, 0);
}

TEST(Sld, ReadFailsTheStreamWhenTheSlotsCannotBeAllocated) {
  SLD sld;
  BuildPage(sld);
  std::stringstream ss;
  sld.Write(ss);
  SLD back;
  {
    // The scope covers the Read alone. The source tree and the stream are built before it, and the
    // checks run after it, when allocation works again.
    AllocFailScope fail(1);
    back.Read(ss);
  }
  EXPECT_TRUE(ss.fail());
  EXPECT_EQ(back.nodes.SlotCount(), 0);
}

TEST(Sld, ClearReleasesSlotsAndZeroesPageValues) {
  SLD sld;
  EXPECT_EQ(sld.nodes.SlotCount(), 0);
  BuildPage(sld);
  sld.Clear();
  EXPECT_EQ(sld.nodes.SlotCount(), 0);
  EXPECT_EQ(sld.nodes.FreeHead(), kNoNode);
  EXPECT_EQ(sld.resolution, 0);
  EXPECT_EQ(sld.pageWidth, 0);
  EXPECT_EQ(sld.pageHeight, 0);
}

// The cases fit the strict test |a - b| < b * r, with b as the reference: for 105 and 100 at 0.1,
// 5 < 10 holds, while for 110 it is 10 < 10. A zero or negative b gives a limit that no distance
// is below, so -95 and -100 are not near. In the last case the wrapped difference is 1.
TEST(Sld, IsNear) {
  struct Case {
    int32_t a, b;
    float r;
    bool near;
  };
  const Case cases[] = {
      {105, 100, 0.1f, true},  {95, 100, 0.1f, true},   {110, 100, 0.1f, false},  // equal is not near
      {90, 100, 0.1f, false},  {0, 0, 0.5f, false},     {5, 0, 0.5f, false},
      {-95, -100, 0.1f, false}, {100, 100, 0.0f, false}, {INT32_MIN, INT32_MAX, 1.0f, true},  // the difference wraps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.r);
    EXPECT_EQ(IsNear(c.a, c.b, c.r), c.near);
  }
}

TEST(Sld, DumpOfAHandBuiltTree) {
  SLD sld;
  NewSld(sld, kA4Width, kA4Height, 300);
  const NodeIndex header = AddSld(sld, 0, kSldHeader);
  // Read from the inside out: AddSld returns the new node, which becomes the parent for the call
  // around it.
  AddSld(sld, AddSld(sld, AddSld(sld, header, kSldHColumn), kSldHTextBlock), kSldHLine);
  const NodeIndex article = AddSld(sld, 0, kSldArticle);
  const NodeIndex title = AddSld(sld, article, kSldVTitle);
  AddSldChars(sld, AddSld(sld, title, kSldVLine), {0x4E00, 0x4E01});  // characters print nothing
  const NodeIndex column = AddSld(sld, AddSld(sld, article, kSldHColumnSet), kSldHColumn);
  const NodeIndex block = AddSld(sld, column, kSldHTextBlock);
  // The values 2 to 5 print as PT, PTC, PCT and PCTC, in this order, and all four close with P.
  // The second line under value 3 shows that a paragraph prints each of its lines.
  for (uint16_t continuity : {2, 3, 4, 5}) {
    SldNode para = MakeSldNode(kSldParagraph);
    para.para.continuity = continuity;
    const NodeIndex p = AddSldPayload(sld, block, para);
    AddSld(sld, p, kSldHLine);
    if (continuity == 3) AddSld(sld, p, kSldHLine);
  }
  AddSld(sld, column, kSldPicture);
  const NodeIndex table = AddSld(sld, column, kSldTable);
  AddSld(sld, AddSld(sld, table, kSldCell), kSldHLine);
  AddSld(sld, AddSld(sld, table, kSldCell), kSldHTextBlock);
  AddSld(sld, AddSld(sld, 0, kSldFooter), kSldPicture);
  AddSld(sld, AddSld(sld, 0, 18), kSldVLine);  // an unknown node prints nothing, its children do
  AddSld(sld, 0, kSldChar);

  // Vertical titles and lines print the same T and L as horizontal ones, so the dump does not show
  // direction. The adjacent literals join into one string, and only the written \n are line
  // breaks.
  EXPECT_EQ(DumpSld(sld),
            "\n{R{Header{C{TB{L}TB}C}Header}"
            "\n{A{T{L}T}{CS{C{TB{PT{L}P}{PTC{L}{L}P}{PCT{L}P}{PCTC{L}P}TB}{PIC}"
            "{TAB{Cell{L}CELL}{Cell{TBTB}CELL}TAB}C}CS}A}\n"
            "{Footer{PIC}Footer}{L}R}\n");
}
