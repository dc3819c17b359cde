// The view builder on hand-built layout trees.
#include "stage3/char_classes.h"
#include "stage3/view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "stage3/sld2uda.h"
#include "support/alloc_fail.h"
#include "support/records.h"
#include "support/sld_fixtures.h"
#include "support/tree_text.h"
#include "view_reference.h"

using namespace ps;
using namespace pstest;

namespace {

// Words and characters spelt out: "L W4 C28 CAC00 ..." (the page record
// left out); other records by their type letter.
std::string Spell(const UDA& uda) {
  std::string s;
  for (int32_t i = 1; i < uda.Count(); ++i) {
    const UdaNode& n = uda[i];
    if (!s.empty()) s += ' ';
    char buf[16];
    if (n.type == kNodeWord) {
      std::snprintf(buf, sizeof buf, "W%u", n.word.charCount);
    } else if (n.type == kNodeChar) {
      std::snprintf(buf, sizeof buf, "C%X", n.chr.code);
    } else {
      std::snprintf(buf, sizeof buf, "%c", "PZRcALCW"[n.type & 7]);
    }
    s += buf;
  }
  return s;
}

// A text block under the root holding one line per code list.
void BuildLines(SLD& sld, std::initializer_list<std::initializer_list<uint16_t>> lines) {
  NewSld(sld, kA4Width, kA4Height, 300);
  const NodeIndex tb = AddSld(sld, 0, kSldHTextBlock, Rect{0, 0, 100, 100});
  for (auto codes : lines) AddSldChars(sld, AddSld(sld, tb, kSldHLine), codes);
}

bool SameBytes(const UdaNode& a, const UdaNode& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

UdaNode Zeros(uint16_t type) {
  UdaNode n;
  std::memset(&n, 0, sizeof n);
  n.type = type;
  return n;
}

constexpr uint16_t kCR = 13;

}  // namespace

TEST(ViewBuilder, RootAloneGivesThePageRecordWithItsValues) {
  SLD sld;
  NewSld(sld, 70000, 0x12345, 600);
  SldNode& root = sld.nodes.PayloadRef(0);
  root.root.pageData1 = 0xBEEF;
  root.root.pageData2 = 7;
  root.root.pageData3 = -123456;
  UDA uda;
  ASSERT_TRUE(BuildView(sld, uda, 0));
  ASSERT_EQ(uda.Count(), 1);
  UdaNode want = Zeros(kNodePage);
  want.page.pageWidth = 4464;
  want.page.pageHeight = 0x2345;
  want.page.pageData1 = 0xBEEF;
  want.page.pageData2 = 7;
  want.page.pageData3 = -123456;
  want.page.resolution = 600;
  EXPECT_TRUE(SameBytes(uda[0], want));
}

TEST(ViewBuilder, BuildReleasesWhatTheUdaHeld) {
  SLD sld;
  NewSld(sld, kA4Width, kA4Height, 300);
  UDA uda;
  ASSERT_GE(uda.Append(Zeros(kNodeLine)), 0);
  ASSERT_TRUE(BuildView(sld, uda, 0));
  EXPECT_EQ(uda.Count(), 1);
  EXPECT_EQ(uda[0].type, kNodePage);
}

TEST(ViewBuilder, CharacterClassesAtTheirRangeEnds) {
  struct Case {
    uint16_t code;
    bool alnum, word, opening, brk;
  };
  const Case cases[] = {
      {0x2F, false, false, false, true},   {0x30, true, true, false, false},   {0x39, true, true, false, false},
      {0x3A, false, false, false, true},   {0x40, false, false, false, true},  {0x41, true, true, false, false},
      {0x5A, true, true, false, false},    {0x5B, false, false, false, true},  {0x60, false, false, false, true},
      {0x61, true, true, false, false},    {0x7A, true, true, false, false},   {0x7B, false, false, false, true},
      {0xFF0F, false, false, false, true}, {0xFF10, true, true, false, false}, {0xFF19, true, true, false, false},
      {0xFF1A, false, false, false, true}, {0xFF20, false, false, false, true}, {0xFF21, true, true, false, false},
      {0xFF3A, true, true, false, false},  {0xFF40, false, false, false, true}, {0xFF41, true, true, false, false},
      {0xFF5A, true, true, false, false},  {0xFF5B, false, false, false, true}, {0xABFF, false, false, false, true},
      {0xAC00, false, true, false, false}, {0xD7A3, false, true, false, false}, {0xD7A4, false, false, false, true},
      {0x4DFF, false, false, false, true}, {0x4E00, false, true, false, false}, {0x9FA5, false, true, false, false},
      {0x9FA6, false, false, false, true}, {0x7E, false, true, false, false},   {0xFF5E, false, true, false, false},
      {0x223C, false, true, false, false}, {0x20, false, false, false, true},   {0x2C, false, false, false, true},
      {0x29, false, false, false, true},   {0x300D, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(IsAlnumChar(c.code), c.alnum);
    EXPECT_EQ(IsWordChar(c.code), c.word);
    EXPECT_EQ(IsOpeningMark(c.code), c.opening);
    EXPECT_EQ(IsWordBreak(c.code), c.brk);
  }
  for (uint16_t m : {0x28, 0x22, 0x27, 0x300C, 0x300A, 0x300E, 0x2018, 0x201C, 0x3010, 0xFF08, 0xFF02, 0xFF07,
                     0xFF1C, 0xFF3B}) {
    SCOPED_TRACE(m);
    EXPECT_TRUE(IsOpeningMark(m));
    EXPECT_TRUE(IsWordBreak(m));
  }
  int opening = 0;
  for (uint32_t c = 0; c <= 0xFFFF; ++c) opening += IsOpeningMark(static_cast<uint16_t>(c)) ? 1 : 0;
  EXPECT_EQ(opening, 14);
}

TEST(ViewBuilder, WordsUnderBothRules) {
  struct Case {
    const char* name;
    uint16_t mode;
    std::initializer_list<std::initializer_list<uint16_t>> lines;
    const char* want;
  };
  const Case cases[] = {
      {"wide rule: mark, syllables, comma counted, space, syllable", kModeWordRule,
       {{0x28, 0xAC00, 0xB098, 0x2C, 0x20, 0xB2E4}},
       "R L W4 C28 CAC00 CB098 C2C C20 W1 CB2E4"},
      {"the same codes under the alphanumeric rule", 0,
       {{0x28, 0xAC00, 0xB098, 0x2C, 0x20, 0xB2E4}},
       "R L C28 CAC00 CB098 C2C C20 CB2E4"},
      {"alphanumeric run, hyphen alone", 0, {{'A', 'b', '1', '-', 'c'}}, "R L W3 C41 C62 C31 C2D W1 C63"},
      {"wide rule counts the hyphen into the word", kModeWordRule, {{'A', 'b', '1', '-', 'c'}},
       "R L W4 C41 C62 C31 C2D W1 C63"},
      {"carriage return leaves the word open", 0, {{'a', 'b', kCR, 'c'}}, "R L W2 C61 C62 C63"},
      {"carriage return leaves a wide word open", kModeWordRule, {{0xAC00, kCR, 0xAC01}}, "R L W1 CAC00 CAC01"},
      {"carriage return at the end writes nothing", 0, {{'a', kCR}}, "R L W1 C61"},
      {"a line closes the open word", 0, {{'a', 'b', kCR}, {'c'}}, "R L W2 C61 C62 L W1 C63"},
      {"an opening mark after a word starts the next one", kModeWordRule, {{0x4E00, 0x300C, 0x300C, 0x4E01}},
       "R L W1 C4E00 W1 C300C W2 C300C C4E01"},
      {"full-width alphanumerics form a word", 0, {{0xFF21, 0xFF41, 0xFF10, 0x41}}, "R L W4 CFF21 CFF41 CFF10 C41"},
      {"a space ends a wide word and is no part of it", kModeWordRule, {{0x7E, 0x20, 0x20, 0x223C}},
       "R L W1 C7E C20 C20 W1 C223C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SLD sld;
    BuildLines(sld, c.lines);
    UDA uda;
    ASSERT_TRUE(BuildView(sld, uda, c.mode));
    EXPECT_EQ(Spell(uda), c.want);
  }
}

TEST(ViewBuilder, WordAndCharRecordsCarryTheInputRectangles) {
  SLD sld;
  NewSld(sld, kA4Width, kA4Height, 300);
  const NodeIndex line = AddSld(sld, AddSld(sld, 0, kSldHTextBlock), kSldHLine);
  SldNode a = MakeSldNode(kSldChar, Rect{1, 1, 2, 2});  // the working rect is not written
  a.chr.code = 'A';
  a.chr.inputRect = Rect{10, 10, 20, 30};
  a.chr.charData1 = 0x1234;
  a.chr.charData2 = -5;
  AddSldPayload(sld, line, a);
  AddSldChar(sld, line, 'B', Rect{20, 5, 30, 25});
  AddSldChar(sld, line, '1');  // empty: widens nothing
  UDA uda;
  ASSERT_TRUE(BuildView(sld, uda, 0));
  ASSERT_EQ(uda.Count(), 7);
  EXPECT_EQ(uda[3].type, kNodeWord);
  EXPECT_EQ(uda[3].word.charCount, 3u);
  EXPECT_EQ(Box(uda[3].word.rect), Box(Rect{10, 5, 30, 30}));
  UdaNode want = Zeros(kNodeChar);
  want.chr.code = 'A';
  want.chr.rect = Rect{10, 10, 20, 30};
  want.chr.charData1 = 0x1234;
  want.chr.charData2 = -5;
  EXPECT_TRUE(SameBytes(uda[4], want));
  EXPECT_EQ(Box(uda[6].chr.rect), Box(Rect{0, 0, 0, 0}));
}

TEST(ViewBuilder, NodeRecordsAndTheirOrder) {
  SLD sld;
  NewSld(sld, kA4Width, kA4Height, 300);
  const NodeIndex header = AddSld(sld, 0, kSldHeader, Rect{0, 0, 900, 50});
  AddSld(sld, AddSld(sld, header, kSldHColumn), kSldHTextBlock);
  const NodeIndex article = AddSld(sld, 0, kSldArticle);
  SldNode title = MakeSldNode(kSldVTitle, Rect{800, 60, 850, 400});
  title.block.inputRect = Rect{1, 2, 3, 4};
  AddSldPayload(sld, article, title);
  const NodeIndex set = AddSld(sld, article, kSldHColumnSet, Rect{0, 100, 900, 500});
  const NodeIndex column = AddSld(sld, set, kSldHColumn);
  const NodeIndex block = AddSld(sld, column, kSldHTextBlock, Rect{0, 100, 400, 500});
  SldNode para = MakeSldNode(kSldParagraph);
  para.para.continuity = kContOpenEnd;
  para.para.alignment = kAlignCentre;
  para.para.vertical = 1;
  para.para.firstIndent = 11;
  para.para.lastShortfall = 99;
  para.para.startGap = 22;
  para.para.endGap = 33;
  const NodeIndex p = AddSldPayload(sld, block, para);
  SldNode line = MakeSldNode(kSldHLine, Rect{0, 100, 400, 130});
  line.line.lineData1 = 1;
  line.line.lineData2 = 2;
  line.line.lineData3 = 3;
  line.line.lineData4 = 4;
  line.line.columnEnd = 1;
  line.line.centre = 77;
  AddSldChars(sld, AddSldPayload(sld, p, line), {'x', kCR});
  const NodeIndex table = AddSld(sld, column, kSldTable);
  SldNode cell = MakeSldNode(kSldCell, Rect{9, 9, 9, 9});
  cell.obj.inputRect = Rect{5, 600, 50, 650};
  cell.obj.cellData = 0xA5;
  AddSld(sld, AddSldPayload(sld, table, cell), kSldHLine);
  AddSld(sld, 0, kSldFooter, Rect{0, 3400, 900, 3450});
  AddSld(sld, 0, 18);  // never made: no record, and no error
  AddSld(sld, 0, 23);

  UDA uda;
  ASSERT_TRUE(BuildView(sld, uda, 0));
  EXPECT_EQ(TypeString(UdaRecords(uda)), "P Z R Z R Z R A L W C R c L Z");

  UdaNode want = Zeros(kNodeZone);
  want.zone.zoneKind = kZoneHeader;
  want.zone.u.rect = Rect{0, 0, 900, 50};
  EXPECT_TRUE(SameBytes(uda[1], want));
  want.zone.zoneKind = kZoneTitle;
  want.zone.u.rect = Rect{800, 60, 850, 400};
  EXPECT_TRUE(SameBytes(uda[3], want));
  UdaNode region = Zeros(kNodeRegion);
  region.region.rect = Rect{800, 60, 850, 400};
  region.region.regionKind = kRegionVerticalText;
  EXPECT_TRUE(SameBytes(uda[4], region));
  region.region.rect = Rect{0, 100, 400, 500};
  region.region.regionKind = kRegionHorizontalText;
  EXPECT_TRUE(SameBytes(uda[6], region));
  UdaNode wantPara = Zeros(kNodePara);
  wantPara.para.continuity = kContOpenEnd;
  wantPara.para.alignment = kAlignCentre;
  wantPara.para.startGap = 22;
  wantPara.para.endGap = 33;
  wantPara.para.firstIndent = 11;
  EXPECT_TRUE(SameBytes(uda[7], wantPara));
  UdaNode wantLine = Zeros(kNodeLine);
  wantLine.line.lineData1 = 1;
  wantLine.line.lineData2 = 2;
  wantLine.line.lineData3 = 3;
  wantLine.line.lineData4 = 4;
  wantLine.line.columnEnd = 1;
  EXPECT_TRUE(SameBytes(uda[8], wantLine));
  UdaNode wantCell = Zeros(kNodeCell);
  wantCell.cell.rect = Rect{5, 600, 50, 650};
  wantCell.cell.cellData = 0xA5;
  EXPECT_TRUE(SameBytes(uda[12], wantCell));
  want.zone.zoneKind = kZoneFooter;
  want.zone.u.rect = Rect{0, 3400, 900, 3450};
  EXPECT_TRUE(SameBytes(uda[14], want));
}

TEST(ViewBuilder, TextRectangleFollowsModeBit0) {
  for (uint16_t mode : {0, 1, 3}) {
    SCOPED_TRACE(mode);
    SLD sld;
    NewSld(sld, kA4Width, kA4Height, 300);
    SldNode title = MakeSldNode(kSldHTitle, Rect{10, 10, 500, 60});
    title.block.inputRect = Rect{12, 8, 490, 66};
    AddSldPayload(sld, 0, title);
    SldNode block = MakeSldNode(kSldVTextBlock, Rect{100, 100, 200, 900});
    block.block.inputRect = Rect{90, 95, 210, 905};
    AddSldPayload(sld, 0, block);
    AddSld(sld, 0, kSldHTextBlock, Rect{5, 5, 6, 6});  // no inputRect, as one made in a cell
    UDA uda;
    ASSERT_TRUE(BuildView(sld, uda, mode));
    ASSERT_EQ(TypeString(UdaRecords(uda)), "P Z R R R");
    const bool keep = (mode & 1) != 0;
    EXPECT_EQ(Box(uda[1].zone.u.rect), Box(keep ? title.block.inputRect : title.rect));
    EXPECT_EQ(Box(uda[2].region.rect), Box(keep ? title.block.inputRect : title.rect));
    EXPECT_EQ(uda[2].region.regionKind, kRegionHorizontalText);
    EXPECT_EQ(Box(uda[3].region.rect), Box(keep ? block.block.inputRect : block.rect));
    EXPECT_EQ(uda[3].region.regionKind, kRegionVerticalText);
    EXPECT_EQ(Box(uda[4].region.rect), Box(keep ? Rect{0, 0, 0, 0} : Rect{5, 5, 6, 6}));
  }
}

TEST(ViewBuilder, ColumnSetZones) {
  struct Case {
    const char* name;
    uint16_t type;
    Rect rect;
    int columns;
    uint16_t mean;
    uint16_t wantGap;
  };
  const Case cases[] = {
      {"two columns of 500 in 900 pixels", kSldHColumnSet, Rect{100, 0x12345, 1000, 777}, 2, 500, 65436},
      {"one column, any width", kSldHColumnSet, Rect{0, 0, 5000, 10}, 1, 70, 0},
      {"no column", kSldHColumnSet, Rect{0, 0, 5000, 10}, 0, 70, 0},
      {"vertical sets measure the height", kSldVColumnSet, Rect{0, 0, 10, 1000}, 3, 300, 50},
      {"the gap truncates towards zero", kSldHColumnSet, Rect{0, 0, 899, 10}, 3, 300, 0},
      {"a wide negative gap keeps its low 16 bits", kSldHColumnSet, Rect{0, 0, 100, 10}, 2, 40000, 51172},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SLD sld;
    NewSld(sld, kA4Width, kA4Height, 300);
    SldNode set = MakeSldNode(c.type, c.rect);
    set.colset.meanColumnExtent = c.mean;
    const NodeIndex s = AddSldPayload(sld, AddSld(sld, 0, kSldArticle), set);
    for (int i = 0; i < c.columns; ++i) AddSld(sld, s, c.type == kSldHColumnSet ? kSldHColumn : kSldVColumn);
    UDA uda;
    ASSERT_TRUE(BuildView(sld, uda, 0));
    ASSERT_EQ(uda.Count(), 2);
    const UdaNode& z = uda[1];
    EXPECT_EQ(z.type, kNodeZone);
    EXPECT_EQ(z.zone.zoneKind, kZoneColumns);
    EXPECT_EQ(z.zone.u.columns.columnCount, c.columns);
    EXPECT_EQ(z.zone.u.columns.columnWidth, c.mean);
    EXPECT_EQ(z.zone.u.columns.columnGap, c.wantGap);
    // Bytes 14..23 keep what the rectangle left there.
    uint8_t rectBytes[16];
    std::memcpy(rectBytes, &c.rect, 16);
    EXPECT_EQ(std::memcmp(z.bytes + 14, rectBytes + 6, 10), 0);
    EXPECT_EQ(std::memcmp(z.bytes + 24, "\0\0\0\0\0\0\0\0", 8), 0);
    EXPECT_EQ(z.bytes[6] | z.bytes[7], 0);
  }
}

TEST(ViewBuilder, ClampToPageKeepsTheSize) {
  constexpr int32_t W = 1000, H = 2000;
  struct Case {
    Rect in, want;
  };
  const Case cases[] = {
      {Rect{-10, 5, 40, 50}, Rect{0, 5, 50, 50}},
      {Rect{5, -20, 40, 30}, Rect{5, 0, 40, 50}},
      {Rect{5, H - 99, 40, H + 1}, Rect{5, H - 101, 40, H - 1}},
      {Rect{5, H - 100, 40, H}, Rect{5, H - 100, 40, H}},
      {Rect{W - 50, 5, W + 1, 40}, Rect{W - 52, 5, W - 1, 40}},
      {Rect{W - 50, 5, W, 40}, Rect{W - 50, 5, W, 40}},
      {Rect{-5, -5, W + 5, H + 5}, Rect{-11, -11, W - 1, H - 1}},  // larger than the page
      {Rect{INT32_MIN, 0, INT32_MAX, 10}, Rect{0, 0, -1, 10}},     // wraps, no overflow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(Box(c.in)));
    EXPECT_EQ(Box(ClampToPage(c.in, W, H)), Box(c.want));
  }
}

TEST(ViewBuilder, RuleThreshold) {
  struct Case {
    int32_t resolution, w, h;
    bool rule;
  };
  const Case cases[] = {
      {300, 20, 100, false}, {300, 20, 120, true},  {300, 120, 20, true},   {300, 31, 200, true},
      {300, 32, 200, false}, {200, 20, 200, true},  {200, 21, 200, false},  {300, 0, 50, true},
      {300, 50, 0, true},    {300, 0, 0, false},    {0, 0, 50, false},      {300, 5, -50, false},
      {300, -1, 50, false},  {300, 20, 119, false}, {INT32_MAX, 20, 120, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.resolution << " dpi " << c.w << " x " << c.h);
    SldNode pic = MakeSldNode(kSldPicture, Rect{100, 200, 100 + c.w, 200 + c.h});
    EXPECT_EQ(IsRule(pic, c.resolution), c.rule);
  }
  EXPECT_FALSE(IsRule(MakeSldNode(kSldTable, Rect{0, 0, 20, 120}), 300));
  SldNode wide = MakeSldNode(kSldPicture, Rect{INT32_MIN, 0, INT32_MAX, 1});
  EXPECT_FALSE(IsRule(wide, 300));  // the width wraps to -1
}

TEST(ViewBuilder, PicturesOnThePage) {
  struct Case {
    const char* name;
    int parent;  // 0 root, 1 article, 2 column
    Rect rect;   // working rect, which decides the rule
    uint8_t hf;
    const char* want;
    uint16_t zoneKind;
  };
  const Case cases[] = {
      {"20 x 100 under the root: one column", 0, Rect{0, 0, 20, 100}, 0, "P Z R", kZoneColumns},
      {"20 x 120 under the root: a rule", 0, Rect{0, 0, 20, 120}, 0, "P Z R", kZoneRule},
      {"20 x 120 under an article: a rule", 1, Rect{0, 0, 20, 120}, 0, "P Z R", kZoneRule},
      {"header picture, no rule: no zone", 0, Rect{0, 0, 200, 100}, 1, "P R", 0},
      {"header picture that is a rule keeps its rule zone", 0, Rect{0, 0, 20, 120}, 1, "P Z R", kZoneRule},
      {"in a column: no zone", 2, Rect{0, 0, 20, 120}, 0, "P R", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SLD sld;
    NewSld(sld, 1000, 2000, 300);
    NodeIndex parent = 0;
    if (c.parent >= 1) parent = AddSld(sld, parent, kSldArticle);
    if (c.parent == 2) parent = AddSld(sld, AddSld(sld, parent, kSldHColumnSet), kSldHColumn);
    SldNode pic = MakeSldNode(kSldPicture, c.rect);
    pic.obj.hfPicture = c.hf;
    pic.obj.inputRect = Rect{-10, 1950, 40, 2001};  // moved to {0, 1948, 50, 1999}
    AddSldPayload(sld, parent, pic);
    UDA uda;
    ASSERT_TRUE(BuildView(sld, uda, 0));
    std::vector<UdaNode> recs = UdaRecords(uda);
    if (c.parent == 2) recs.erase(recs.begin() + 1);  // the column set's zone
    ASSERT_EQ(TypeString(recs), c.want);
    const Rect moved{0, 1948, 50, 1999};
    UdaNode region = Zeros(kNodeRegion);
    region.region.rect = moved;
    region.region.regionKind = kRegionPicture;
    EXPECT_TRUE(SameBytes(recs.back(), region));
    if (recs.size() == 3) {
      UdaNode zone = Zeros(kNodeZone);
      zone.zone.zoneKind = c.zoneKind;
      if (c.zoneKind == kZoneRule) {
        zone.zone.u.rect = moved;
      } else {
        zone.zone.u.columns.columnCount = 1;
        zone.zone.u.columns.columnWidth = 50;
      }
      EXPECT_TRUE(SameBytes(recs[1], zone));
    }
  }
}

TEST(ViewBuilder, TablesGetAZoneOnlyOnThePage) {
  for (bool inColumn : {false, true}) {
    SCOPED_TRACE(inColumn ? "in a column" : "under the root");
    SLD sld;
    NewSld(sld, 1000, 2000, 300);
    NodeIndex parent = 0;
    if (inColumn) parent = AddSld(sld, AddSld(sld, AddSld(sld, 0, kSldArticle), kSldHColumnSet), kSldHColumn);
    SldNode table = MakeSldNode(kSldTable, Rect{1, 1, 2, 2});
    table.obj.inputRect = Rect{-30, 100, 970, 2100};  // not moved
    const NodeIndex t = AddSldPayload(sld, parent, table);
    AddSld(sld, t, kSldCell);
    AddSld(sld, t, kSldCell);
    UDA uda;
    ASSERT_TRUE(BuildView(sld, uda, 0));
    std::vector<UdaNode> recs = UdaRecords(uda);
    if (inColumn) {
      EXPECT_EQ(TypeString(recs), "P Z R c c");  // the zone is the column set's
      EXPECT_EQ(recs[1].zone.u.columns.columnCount, 1);
      EXPECT_EQ(recs[1].zone.u.columns.columnWidth, 0);
    } else {
      EXPECT_EQ(TypeString(recs), "P Z R c c");
      UdaNode zone = Zeros(kNodeZone);
      zone.zone.zoneKind = kZoneColumns;
      zone.zone.u.columns.columnCount = 1;
      zone.zone.u.columns.columnWidth = 1000;
      EXPECT_TRUE(SameBytes(recs[1], zone));
    }
    UdaNode region = Zeros(kNodeRegion);
    region.region.rect = Rect{-30, 100, 970, 2100};
    region.region.regionKind = kRegionTable;
    EXPECT_TRUE(SameBytes(recs[2], region));
  }
}

namespace {
// A text block under the root with one line of n CJK characters, which
// form no words under the alphanumeric rule: 1 + 1 + 1 + n records.
void BuildLongLine(SLD& sld, int n) {
  NewSld(sld, kA4Width, kA4Height, 300);
  const NodeIndex line = AddSld(sld, AddSld(sld, 0, kSldHTextBlock), kSldHLine);
  for (int i = 0; i < n; ++i) AddSldChar(sld, line, 0x4E00, Rect{i, 0, i + 1, 10});
}
}  // namespace

TEST(ViewBuilder, AppendFailureStopsTheBuild) {
  SLD sld;
  BuildLongLine(sld, 1100);
  {
    UDA uda;
    ViewBuilder builder(0);
    AllocFailScope fail(1);  // the room for the records, before the page record
    EXPECT_EQ(builder.Build(sld, uda), kDocFailed);  // stopped, with code 2
    EXPECT_EQ(uda.Count(), 0);
  }
  UDA uda;
  ASSERT_TRUE(BuildView(sld, uda, 0));
  EXPECT_EQ(uda.Count(), 1103);

  // The records' room is taken at once for about one record a node; a
  // line of one-letter words needs two records for every letter, so the
  // build has to grow past that room.
  SLD words;
  NewSld(words, kA4Width, kA4Height, 300);
  const NodeIndex line = AddSld(words, AddSld(words, 0, kSldHTextBlock), kSldHLine);
  for (int i = 0; i < 1100; ++i) AddSldChar(words, line, i % 2 == 0 ? 'A' : ' ', Rect{i, 0, i + 1, 10});
  UDA whole;
  ASSERT_TRUE(BuildView(words, whole, 0));
  ASSERT_GT(whole.Count(), words.nodes.SlotCount() + 16);
  UDA part;
  ViewBuilder builder(0);
  AllocFailScope fail(2);  // growth beyond the room taken at the start
  EXPECT_EQ(builder.Build(words, part), kDocFailed);  // stopped, with code 2
  // What was appended stays, nothing after it.
  ASSERT_GT(part.Count(), 1000);
  ASSERT_LT(part.Count(), whole.Count());
  for (int32_t i = 0; i < part.Count(); ++i) {
    ASSERT_EQ(std::memcmp(&part[i], &whole[i], sizeof(UdaNode)), 0) << "record " << i;
  }
}

TEST(ViewBuilder, StageFailsWithCode2WheneverTheHeapDoes) {
  // Every heap failure inside stage 3 must give code 2, whichever pass
  // meets it; the count of allocations is not fixed here.
  bool done = false;
  for (int64_t k = 1; k < 200 && !done; ++k) {
    SLD sld;
    BuildLongLine(sld, 1100);
    UDA uda;
    int32_t rc;
    {
      AllocFailScope fail(k);
      rc = Sld2Uda(sld, uda, 0);
      done = AllocationCount() < k;
    }
    if (done) {
      EXPECT_EQ(rc, kDocOk);
      EXPECT_EQ(uda.Count(), 1103);
    } else {
      SCOPED_TRACE(k);
      EXPECT_EQ(rc, kDocFailed);
    }
  }
  EXPECT_TRUE(done);
}

// The view builder on a tree written in the tree notation: zones before
// what they hold, words by the mode's rule.
TEST(ViewBuilder, PageInTreeNotation) {
  SLD sld;
  ASSERT_TRUE(pstest::ReadSld(R"({R pageWidth=2480 pageHeight=3508 resolution=300
      {Header {C {TB {L [100 10 300 40] "12"}}}}
      {A {T [100 100 900 160] {L [100 100 900 160] "AB"}}
         {CS meanColumnExtent=600 {C {TB {PT {L columnEnd=1 [100 200 700 230] "ab c"}}}}}}})",
                              sld));
  struct Case {
    uint16_t mode;
    const char* types;
  };
  // The alphanumeric rule splits "ab c" at the space; so does the wide
  // rule, which also takes the digits of the header as one word.
  const Case cases[] = {
      {0, "P Z R L W C C Z R L W C C Z R A L W C C C W C"},
      {kModeWordRule, "P Z R L W C C Z R L W C C Z R A L W C C C W C"},
  };
  for (const Case& c : cases) {
    UDA uda;
    ASSERT_TRUE(BuildView(sld, uda, c.mode));
    const std::vector<UdaNode> out = UdaRecords(uda);
    EXPECT_EQ(TypeString(out), c.types) << c.mode;
    EXPECT_EQ(out[0].page.pageWidth, 2480);
    EXPECT_EQ(out[1].zone.zoneKind, kZoneHeader);
    EXPECT_EQ(out[7].zone.zoneKind, kZoneTitle);
    EXPECT_EQ(out[13].zone.u.columns.columnWidth, 600);
    EXPECT_EQ(out[15].para.continuity, kContWhole);
    EXPECT_EQ(out[16].line.columnEnd, 1);
  }
}

TEST(ViewBuilder, CharacterClassTableAgreesWithTheRanges) {
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    const uint16_t c = static_cast<uint16_t>(u);
    const uint8_t want = (RangeIsAlnumChar(c) ? kClassAlnum : 0) | (RangeIsWordChar(c) ? kClassWord : 0) |
                         (RangeIsOpeningMark(c) ? kClassOpening : 0) | (RangeIsWordBreak(c) ? kClassBreak : 0);
    ASSERT_EQ(CharClass(c), want) << "code " << u;
  }
}

namespace {

// A layout tree of random shape: every node type, codes no pass makes,
// characters with children and lines holding other nodes, random bytes
// in every payload, subtrees deleted so that freed slots sit in the
// store and are reused. The same seed gives the same tree.
void RandomSld(SLD& sld, uint32_t seed) {
  std::mt19937 r(seed);
  auto pick = [&](std::initializer_list<int32_t> v) {
    return *(v.begin() + std::uniform_int_distribution<size_t>(0, v.size() - 1)(r));
  };
  NewSld(sld, pick({0, 1000, 2480, -5, 70000}), pick({0, 2000, 3508, -1, 0x12345}), pick({0, 200, 300, 600, -300}));
  auto randomize = [&](SldNode& p) {
    uint8_t* b = reinterpret_cast<uint8_t*>(&p);
    for (size_t i = 2; i < sizeof p; ++i) b[i] = static_cast<uint8_t>(r());
    if (r() % 2 == 0) std::memset(b + 4, 0, 16);  // rects small enough for the rule test
    p.rect.right = p.rect.left + static_cast<int32_t>(r() % 300);
    p.rect.bottom = p.rect.top + static_cast<int32_t>(r() % 300);
  };
  randomize(sld.nodes.PayloadRef(0));
  const uint16_t codes[] = {'a', 'Z', '5', ' ', 13, '-', '.', 0x28, 0x300C, 0x300D, 0xAC00, 0xD7A3, 0xD7A4,
                            0x4E00, 0x9FA5, 0xFF21, 0xFF10, 0xFF5E, 0x223C, 0x7E, 0x2018, 0, 0xFFFF};
  std::vector<NodeIndex> nodes{0};
  std::vector<NodeIndex> lines;
  const int n = static_cast<int>(r() % 400);
  for (int i = 0; i < n; ++i) {
    SldNode p = MakeSldNode(kSldChar);
    randomize(p);
    const int kind = static_cast<int>(r() % 100);
    NodeIndex parent;
    if (kind < 60 && !lines.empty()) {
      p.type = r() % 20 == 0 ? pick({kSldPicture, kSldHLine, kSldCell}) : kSldChar;
      p.chr.code = codes[r() % (sizeof codes / sizeof codes[0])];
      parent = r() % 10 == 0 ? nodes[r() % nodes.size()] : lines[r() % lines.size()];
    } else {
      p.type = static_cast<uint16_t>(pick({kSldArticle, kSldHTitle, kSldVTitle, kSldHColumnSet, kSldVColumnSet,
                                           kSldHColumn, kSldVColumn, kSldHTextBlock, kSldVTextBlock, kSldHLine,
                                           kSldVLine, kSldHLine, kSldPicture, kSldTable, kSldCell, kSldParagraph,
                                           kSldHeader, kSldFooter, 2, 3, 18, 20, 23, 0xFFFF, kSldRoot, kSldChar}));
      parent = nodes[r() % nodes.size()];
    }
    const NodeIndex c = sld.nodes.AppendChild(p, parent);
    ASSERT_NE(c, kNoNode);
    nodes.push_back(c);
    if (IsSldLine(p.type)) lines.push_back(c);
    if (r() % 60 == 0 && nodes.size() > 2) {
      // A subtree goes; its slots are free, and reused by what follows.
      const NodeIndex gone = nodes[1 + r() % (nodes.size() - 1)];
      sld.nodes.DeleteSubtree(gone);
      std::vector<NodeIndex> keep;
      for (NodeIndex x : nodes) {
        if (sld.nodes.IsValid(x)) keep.push_back(x);
      }
      nodes.swap(keep);
      std::vector<NodeIndex> keepLines;
      for (NodeIndex x : lines) {
        if (sld.nodes.IsValid(x) && IsSldLine(sld.nodes.PayloadRef(x).type)) keepLines.push_back(x);
      }
      lines.swap(keepLines);
    }
  }
}

::testing::AssertionResult SameRecords(const UDA& got, const UDA& want) {
  if (got.Count() != want.Count()) {
    return ::testing::AssertionFailure() << got.Count() << " records, want " << want.Count();
  }
  for (int32_t i = 0; i < got.Count(); ++i) {
    if (std::memcmp(&got[i], &want[i], sizeof(UdaNode)) != 0) return ::testing::AssertionFailure() << "record " << i;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

// The walk of the builder against the JTreeClient form it replaced, in
// both builds and all four modes, on random trees.
TEST(ViewBuilder, SameRecordsAsTheWalkOnRandomTrees) {
  for (uint32_t seed = 1; seed <= 1500; ++seed) {
    SCOPED_TRACE(seed);
    const uint16_t mode = static_cast<uint16_t>(seed % 4);
    SLD sld;
    RandomSld(sld, seed);
    UDA want;
    ReferenceViewBuilder reference(mode);
    const int32_t wantRc = reference.Build(sld, want);
    UDA got;
    ViewBuilder builder(mode);
    ASSERT_EQ(builder.Build(sld, got), wantRc);
    ASSERT_TRUE(SameRecords(got, want));

    SLD a;
    RandomSld(a, seed);
    UDA wantConsumed;
    ReferenceViewBuilder referenceConsuming(mode);
    ASSERT_EQ(referenceConsuming.BuildConsuming(a, wantConsumed), wantRc);
    SLD b;
    RandomSld(b, seed);
    UDA gotConsumed;
    ViewBuilder consuming(mode);
    ASSERT_EQ(consuming.BuildConsuming(b, gotConsumed), wantRc);
    ASSERT_TRUE(SameRecords(gotConsumed, want));
    ASSERT_TRUE(SameRecords(wantConsumed, want));
  }
}

// A failed append stops the consuming build where the walk stopped: the
// same records kept, code 2, and nothing left behind once the tree is
// cleared.
TEST(ViewBuilder, ConsumingBuildStopsAtAFailedAppendAsTheWalkDid) {
  auto longPage = [](SLD& sld) {
    NewSld(sld, kA4Width, kA4Height, 300);
    const NodeIndex block = AddSld(sld, 0, kSldHTextBlock);
    for (int l = 0; l < 40; ++l) {
      const NodeIndex line = AddSld(sld, block, kSldHLine);
      for (int i = 0; i < 60; ++i) AddSldChar(sld, line, i % 3 == 0 ? ' ' : 'A' + i % 26, Rect{i, l, i + 1, l + 1});
    }
  };
  const int64_t before = LiveBlocks();
  for (int64_t k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    SLD a;
    longPage(a);
    UDA want;
    int32_t wantRc;
    {
      ReferenceViewBuilder reference(0);
      AllocFailScope fail(k);
      wantRc = reference.BuildConsuming(a, want);
    }
    SLD b;
    longPage(b);
    UDA got;
    {
      ViewBuilder builder(0);
      AllocFailScope fail(k);
      ASSERT_EQ(builder.BuildConsuming(b, got), wantRc);
    }
    EXPECT_TRUE(SameRecords(got, want));
    a.Clear();
    b.Clear();
  }
  EXPECT_EQ(LiveBlocks(), before);
  // Without a failure every page of the tree has gone by the end of the
  // walk: only the output's block is left before the tree is cleared.
  SLD sld;
  longPage(sld);
  UDA uda;
  ViewBuilder builder(0);
  ASSERT_EQ(builder.BuildConsuming(sld, uda), kDocOk);
  EXPECT_EQ(LiveBlocks(), before + 1);
  sld.Clear();
  uda.Clear();
  EXPECT_EQ(LiveBlocks(), before);
}

namespace {

// Pages of long lines, as stage 2 leaves them: the characters of a line
// mostly in consecutive slots, runs crossing the 64-slot pages, broken by
// carriage returns, alphanumeric words (also at a run's start, after a
// run, across a break), other nodes amid the characters, characters with
// a child, deleted characters whose slots are reused, and two lines
// filled in turn so that their slots interleave. Random bytes in the
// character payloads' padding.
void RandomLines(SLD& sld, uint32_t seed) {
  std::mt19937 r(seed);
  NewSld(sld, kA4Width, kA4Height, 300);
  const uint16_t codes[] = {0xAC00, 0xD7A3, 0x4E00, 0x3131, ' ', ' ', 13, 'a', 'Z', '5', 0xFF10, 0xFF5A, 0xFF0E,
                            '.', 0x300C, 0x2018, 0x7E, 0x223C, 0x80, 0x7F, 0xFF0F, 0xFFFF, 0};
  auto character = [&](NodeIndex line) {
    SldNode p = MakeSldNode(kSldChar);
    uint8_t* b = reinterpret_cast<uint8_t*>(&p);
    for (size_t i = 2; i < sizeof p; ++i) b[i] = static_cast<uint8_t>(r());
    // Mostly text without words under the alphanumeric rule, sometimes
    // a stretch of one code class.
    const uint32_t k = r() % 100;
    p.chr.code = k < 60 ? static_cast<uint16_t>(0xAC00 + r() % 11172) : codes[r() % (sizeof codes / sizeof codes[0])];
    return sld.nodes.AppendChild(p, line);
  };
  const NodeIndex block = AddSld(sld, 0, r() % 2 == 0 ? kSldHTextBlock : kSldVTextBlock);
  const int lines = 1 + static_cast<int>(r() % 12);
  for (int l = 0; l < lines; ++l) {
    const NodeIndex line = AddSld(sld, block, r() % 2 == 0 ? kSldHLine : kSldVLine);
    const NodeIndex other = r() % 4 == 0 ? AddSld(sld, block, kSldHLine) : kNoNode;
    const int n = static_cast<int>(r() % 200);
    std::vector<NodeIndex> made;
    for (int i = 0; i < n; ++i) {
      const uint32_t k = r() % 200;
      NodeIndex c;
      if (k == 0) {
        c = AddSld(sld, line, kSldPicture, Rect{0, 0, 5, 5});
      } else if (k == 1 && !made.empty()) {
        // A character with a child: the walk's general path.
        const NodeIndex parent = made[r() % made.size()];
        if (!sld.nodes.IsValid(parent)) continue;
        c = character(parent);
      } else if (k == 2 && !made.empty()) {
        const NodeIndex gone = made[r() % made.size()];
        if (sld.nodes.IsValid(gone) && sld.nodes.Parent(gone) == line) sld.nodes.DeleteSubtree(gone);
        continue;
      } else if (k < 40 && other != kNoNode) {
        c = character(other);
      } else if (k < 60) {
        // A stretch of alphanumerics or of spaces.
        const uint16_t run = r() % 2 == 0 ? 'A' : ' ';
        for (int j = static_cast<int>(r() % 6); j > 0; --j) {
          SldNode p = MakeSldNode(kSldChar);
          p.chr.code = static_cast<uint16_t>(run == 'A' ? 'A' + r() % 26 : ' ');
          made.push_back(sld.nodes.AppendChild(p, line));
        }
        continue;
      } else {
        c = character(line);
      }
      ASSERT_NE(c, kNoNode);
      made.push_back(c);
    }
  }
}

}  // namespace

// The runs of characters the builder writes in one loop against the walk
// that takes them one at a time, in both builds and all four modes.
TEST(ViewBuilder, RunsOfCharactersAsTheWalkOnRandomLines) {
  for (uint32_t seed = 1; seed <= 600; ++seed) {
    SCOPED_TRACE(seed);
    const uint16_t mode = static_cast<uint16_t>(seed % 4);
    SLD sld;
    RandomLines(sld, seed);
    UDA want;
    ReferenceViewBuilder reference(mode);
    ASSERT_EQ(reference.Build(sld, want), kDocOk);
    UDA got;
    ViewBuilder builder(mode);
    ASSERT_EQ(builder.Build(sld, got), kDocOk);
    ASSERT_TRUE(SameRecords(got, want));
    SLD b;
    RandomLines(b, seed);
    UDA gotConsumed;
    ViewBuilder consuming(mode);
    ASSERT_EQ(consuming.BuildConsuming(b, gotConsumed), kDocOk);
    ASSERT_TRUE(SameRecords(gotConsumed, want));
  }
}

// A failed growth of the output in the middle of a run: the records
// before it kept, as the walk kept them, and no block left behind.
TEST(ViewBuilder, RunsStopAtAFailedGrowthAsTheWalkDid) {
  const int64_t before = LiveBlocks();
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    for (int64_t k = 1; k <= 4; ++k) {
      SCOPED_TRACE(seed * 10 + k);
      const uint16_t mode = static_cast<uint16_t>(seed % 4);
      SLD a;
      RandomLines(a, seed);
      UDA want;
      int32_t wantRc;
      {
        ReferenceViewBuilder reference(mode);
        AllocFailScope fail(k);
        wantRc = reference.BuildConsuming(a, want);
      }
      SLD b;
      RandomLines(b, seed);
      UDA got;
      {
        ViewBuilder builder(mode);
        AllocFailScope fail(k);
        ASSERT_EQ(builder.BuildConsuming(b, got), wantRc);
      }
      EXPECT_TRUE(SameRecords(got, want));
    }
  }
  EXPECT_EQ(LiveBlocks(), before);
}

namespace {

// Lines of 60 characters each, from make(line, i); the block under the
// root.
template <typename Code>
void TextPage(SLD& sld, int lines, Code make) {
  NewSld(sld, kA4Width, kA4Height, 300);
  const NodeIndex block = AddSld(sld, 0, kSldHTextBlock);
  for (int l = 0; l < lines; ++l) {
    const NodeIndex line = AddSld(sld, block, kSldHLine);
    for (int i = 0; i < 60; ++i) AddSldChar(sld, line, make(l, i), Rect{i, l, i + 1, l + 1});
  }
}

}  // namespace

// The consuming build takes its room for the records twice, at the start
// and once more for the rest of the page at the rate of records so far:
// no growth step by step, whatever that rate, as long as it holds. The
// records stay the reference walk's.
TEST(ViewBuilder, ConsumingBuildGrowsOnceWhenTheRateHolds) {
  struct Case {
    const char* name;
    uint16_t (*code)(int, int);
  };
  const Case cases[] = {
      {"one record a character", [](int, int i) { return static_cast<uint16_t>(0xAC00 + i); }},
      {"one-letter words", [](int, int i) { return static_cast<uint16_t>(i % 2 == 0 ? 'A' : ' '); }},
      {"one word a line", [](int, int i) { return static_cast<uint16_t>('a' + i % 26); }},
      {"carriage returns", [](int, int i) { return static_cast<uint16_t>(i % 2 == 0 ? kCR : 0x4E00); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int lines : {3, 40, 400}) {
      SCOPED_TRACE(lines);
      SLD a;
      TextPage(a, lines, c.code);
      UDA want;
      ReferenceViewBuilder reference(0);
      ASSERT_EQ(reference.BuildConsuming(a, want), kDocOk);
      SLD b;
      TextPage(b, lines, c.code);
      UDA got;
      ViewBuilder builder(0);
      FailAllocationAt(0);  // counts from here
      ASSERT_EQ(builder.BuildConsuming(b, got), kDocOk);
      EXPECT_LE(AllocationCount(), 2);
      EXPECT_TRUE(SameRecords(got, want));
      // Not more than a few records' room to spare.
      EXPECT_LE(got.Capacity() - got.Count(), (b.nodes.SlotCount() - 1) / 32 + 16 + 1);
    }
  }
}

// A page whose rate of records changes halfway (characters, then
// one-letter words) makes the output grow more than once; a failure at
// any of those growths stops the build where the reference walk stops,
// with code 2 and no block left behind.
TEST(ViewBuilder, ConsumingBuildStopsAtAnyFailedGrowth) {
  auto page = [](SLD& sld) {
    TextPage(sld, 40, [](int l, int i) { return static_cast<uint16_t>(l < 20 ? 0xAC00 : i % 2 == 0 ? 'A' : ' '); });
  };
  int64_t allocations;
  {
    SLD sld;
    page(sld);
    UDA uda;
    ViewBuilder builder(0);
    FailAllocationAt(0);
    ASSERT_EQ(builder.BuildConsuming(sld, uda), kDocOk);
    allocations = AllocationCount();
  }
  ASSERT_GE(allocations, 3);  // the start, then two growths at least
  const int64_t before = LiveBlocks();
  for (int64_t k = 1; k <= allocations + 1; ++k) {
    SCOPED_TRACE(k);
    SLD a;
    page(a);
    UDA want;
    int32_t wantRc;
    {
      ReferenceViewBuilder reference(0);
      AllocFailScope fail(k);
      wantRc = reference.BuildConsuming(a, want);
    }
    EXPECT_EQ(wantRc, k <= allocations ? kDocFailed : kDocOk);
    SLD b;
    page(b);
    UDA got;
    {
      ViewBuilder builder(0);
      AllocFailScope fail(k);
      ASSERT_EQ(builder.BuildConsuming(b, got), wantRc);
    }
    EXPECT_TRUE(SameRecords(got, want));
    if (k > 1) {
      EXPECT_GT(got.Count(), 1);
    }
  }
  EXPECT_EQ(LiveBlocks(), before);
}

// The room to grow to, by its cases: the nodes left at the rate so far
// and a thirty-second of them, at least an eighth more than written, 16
// records on top, never beyond the 32-bit count.
TEST(ViewBuilder, NextRoom) {
  struct Case {
    int32_t written, visited, slots, want;
  };
  const Case cases[] = {
      {1000, 1000, 4000, 1000 + 3000 + 93 + 16},   // one record a node
      {1500, 1000, 4000, 1500 + 4500 + 93 + 16},   // three records for two nodes
      {1000, 4000, 4000, 1000 + 125 + 16},         // nothing left: an eighth more
      {1000, 5000, 4000, 1000 + 125 + 16},         // more visited than slots (not in a walk)
      {1000, 3990, 4000, 1000 + 125 + 16},         // little left: still an eighth more
      {16, 0, 100, 16 + 100 + 3 + 16},             // nothing visited: a record a node
      {0, 0, 0, 16},
      {INT32_MAX - 10, 10, 65535, INT32_MAX},      // capped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    SCOPED_TRACE(c.visited);
    EXPECT_EQ(ViewBuilder::NextRoom(c.written, c.visited, c.slots), c.want);
  }
}
