// Reading order of the top-level nodes and the lifting of titles.
#include "stage3/order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pagestruct/pagestruct.h"
#include "support/sld_fixtures.h"
#include "support/records.h"
#include "support/tree_text.h"

using namespace ps;

namespace {

struct Page {
  SLD sld;
  SldTree& t = sld.nodes;

  Page() { pstest::NewSld(sld); }
  NodeIndex Add(NodeIndex parent, uint16_t type) {
    const NodeIndex n = t.AppendChild(MakeSldNode(type, Rect{0, 0, 10, 10}), parent);
    EXPECT_NE(n, kNoNode);
    return n;
  }
  // A title or text block with one line.
  NodeIndex Lined(NodeIndex parent, uint16_t type) {
    const NodeIndex n = Add(parent, type);
    Add(Add(n, kSldHLine), kSldChar);
    return n;
  }
  std::string Dump() const { return DumpSld(sld); }
};

}  // namespace

TEST(ReadingOrder, HeaderFirstFooterLast) {
  Page pg;
  const NodeIndex a = pg.Add(0, kSldArticle);
  const NodeIndex footer = pg.Add(0, kSldFooter);
  const NodeIndex header = pg.Add(0, kSldHeader);
  const NodeIndex pic = pg.Add(0, kSldPicture);
  pg.Add(pg.Add(header, kSldHColumn), kSldHTextBlock);
  AdjustReadingOrder(pg.sld, false);
  EXPECT_EQ(pg.t.FirstChild(0), header);
  EXPECT_EQ(pg.t.NextSibling(header), a);
  EXPECT_EQ(pg.t.NextSibling(a), pic);
  EXPECT_EQ(pg.t.NextSibling(pic), footer);
  EXPECT_EQ(pg.t.LastChild(0), footer);
  EXPECT_EQ(pg.t.ChildCount(header), 1);
}

TEST(ReadingOrder, PageWithoutHeaderOrFooterUnchanged) {
  Page pg;
  pg.Lined(0, kSldHTitle);
  const NodeIndex a = pg.Add(0, kSldArticle);
  pg.Lined(pg.Add(pg.Add(a, kSldHColumnSet), kSldHColumn), kSldHTextBlock);
  pg.Add(0, kSldPicture);
  const std::string before = pg.Dump();
  AdjustReadingOrder(pg.sld, false);
  EXPECT_EQ(pg.Dump(), before);
  AdjustReadingOrder(pg.sld, true);  // the column starts with a text block
  EXPECT_EQ(pg.Dump(), before);
}

TEST(ReadingOrder, HeaderAndFooterAlreadyInPlace) {
  Page pg;
  pg.Add(0, kSldHeader);
  pg.Add(0, kSldArticle);
  pg.Add(0, kSldFooter);
  const std::string before = pg.Dump();
  AdjustReadingOrder(pg.sld, true);
  EXPECT_EQ(pg.Dump(), before);
}

TEST(ReadingOrder, TitlesAtTheHeadOfTheFirstColumnLiftedWhenKeepingRegions) {
  for (bool keep : {false, true}) {
    Page pg;
    const NodeIndex a = pg.Add(0, kSldArticle);
    const NodeIndex cs = pg.Add(a, kSldHColumnSet);
    const NodeIndex c1 = pg.Add(cs, kSldHColumn);
    pg.Lined(c1, kSldHTitle);
    pg.Lined(c1, kSldVTitle);
    pg.Lined(c1, kSldHTextBlock);
    pg.Lined(c1, kSldHTitle);  // not at the head: stays
    pg.Lined(pg.Add(cs, kSldHColumn), kSldHTitle);  // not the first column
    AdjustReadingOrder(pg.sld, keep);
    const char* want = keep ? "\n{R\n{A{T{L}T}{T{L}T}{CS{C{TB{L}TB}{T{L}T}C}{C{T{L}T}C}CS}A}\nR}\n"
                            : "\n{R\n{A{CS{C{T{L}T}{T{L}T}{TB{L}TB}{T{L}T}C}{C{T{L}T}C}CS}A}\nR}\n";
    EXPECT_EQ(pg.Dump(), want) << "keep " << keep;
    EXPECT_EQ(pg.t.LastChild(a), cs);
  }
}

TEST(ReadingOrder, EmptiedColumnAndColumnSetRemoved) {
  struct Case {
    bool secondColumn;
    uint16_t after;  // what follows the title
    const char* want;
  };
  const Case cases[] = {
      // Title and picture: picture, title; the empty column goes, the set keeps its other column.
      {true, kSldPicture, "\n{R\n{A{PIC}{T{L}T}{CS{C{TB{L}TB}C}CS}A}\nR}\n"},
      // The only column: the column set goes too.
      {false, kSldPicture, "\n{R\n{A{PIC}{T{L}T}A}\nR}\n"},
      // A table that is the column's only remaining child moves like a picture.
      {false, kSldTable, "\n{R\n{A{TABTAB}{T{L}T}A}\nR}\n"},
  };
  for (const Case& c : cases) {
    Page pg;
    const NodeIndex a = pg.Add(0, kSldArticle);
    const NodeIndex cs = pg.Add(a, kSldHColumnSet);
    const NodeIndex col = pg.Add(cs, kSldHColumn);
    pg.Lined(col, kSldHTitle);
    pg.Add(col, c.after);
    if (c.secondColumn) pg.Lined(pg.Add(cs, kSldHColumn), kSldHTextBlock);
    AdjustReadingOrder(pg.sld, true);
    EXPECT_EQ(pg.Dump(), c.want);
    EXPECT_FALSE(pg.t.IsValid(col));
    EXPECT_EQ(pg.t.IsValid(cs), c.secondColumn);
  }
}

TEST(ReadingOrder, TableStaysWhenOthersFollowIt) {
  Page pg;
  const NodeIndex a = pg.Add(0, kSldArticle);
  const NodeIndex col = pg.Add(pg.Add(a, kSldHColumnSet), kSldHColumn);
  pg.Lined(col, kSldHTitle);
  pg.Add(col, kSldTable);
  pg.Lined(col, kSldHTextBlock);
  AdjustReadingOrder(pg.sld, true);
  EXPECT_EQ(pg.Dump(), "\n{R\n{A{T{L}T}{CS{C{TABTAB}{TB{L}TB}C}CS}A}\nR}\n");
}

TEST(ReadingOrder, ArticlesWithTitlesOrEmptyLevelsLeftAlone) {
  Page pg;
  // Already titled: the first child is a title, its first child a line.
  const NodeIndex a1 = pg.Add(0, kSldArticle);
  pg.Lined(a1, kSldHTitle);
  pg.Lined(pg.Add(pg.Add(a1, kSldHColumnSet), kSldHColumn), kSldHTitle);
  // Empty article, empty column set, empty column.
  pg.Add(0, kSldArticle);
  pg.Add(pg.Add(0, kSldArticle), kSldHColumnSet);
  pg.Add(pg.Add(pg.Add(0, kSldArticle), kSldHColumnSet), kSldHColumn);
  const std::string before = pg.Dump();
  AdjustReadingOrder(pg.sld, true);
  EXPECT_EQ(pg.Dump(), before);
}

TEST(ReadingOrder, EveryArticleGetsItsTitlesLifted) {
  Page pg;
  for (int i = 0; i < 2; ++i) {
    const NodeIndex a = pg.Add(0, kSldArticle);
    const NodeIndex col = pg.Add(pg.Add(a, kSldVColumnSet), kSldVColumn);
    pg.Lined(col, kSldVTitle);
    pg.Lined(col, kSldVTextBlock);
  }
  const NodeIndex footer = pg.Add(0, kSldFooter);
  pg.t.MoveToFirstChild(footer, 0);
  AdjustReadingOrder(pg.sld, true);
  EXPECT_EQ(pg.Dump(),
            "\n{R\n{A{T{L}T}{CS{C{TB{L}TB}C}CS}A}\n\n{A{T{L}T}{CS{C{TB{L}TB}C}CS}A}\n{FooterFooter}R}\n");
}

// Through the C API: the footer node stands before the picture among the
// root's children after the layout stage; its zone still comes last.
TEST(ReadingOrderApi, HeaderZoneFirstFooterZoneLast) {
  using namespace pstest;
  auto region = [](std::vector<IodRecord>& recs, int32_t top) {
    recs.push_back(RegionRec(kRegionHorizontalText, PsRect{100, top, 900, top + 40}));
    AddHLine(recs, 100, top, 8, 40, 40, 5, 0xAC00);
  };
  // Kept input regions take header and footer only at the ends of the
  // input order; the default mode takes them in any order.
  for (uint16_t mode : {uint16_t(0), uint16_t(kModeKeepInputRegions)}) {
    std::vector<IodRecord> recs;
    recs.push_back(PageRec());
    region(recs, mode == 0 ? 3200 : 100);
    recs.push_back(RegionRec(kRegionPicture, PsRect{100, 400, 2000, 3000}));
    region(recs, mode == 0 ? 100 : 3200);
    const PageResult r = RunPage(recs, mode);
    ASSERT_EQ(r.code, kDocOk);
    std::vector<uint16_t> zones;
    for (const UdaNode& n : r.nodes) {
      if (n.type == kNodeZone) zones.push_back(n.zone.zoneKind);
    }
    EXPECT_EQ(zones, (std::vector<uint16_t>{kZoneHeader, kZoneColumns, kZoneFooter})) << "mode " << mode;
    ASSERT_GT(r.nodes.size(), 1u);
    EXPECT_EQ(r.nodes[1].type, kNodeZone);
  }
}

// Reading order in the tree notation: the header first and the footer
// last; with kept regions, a picture and the titles at the head of the
// first column go in front of the column set, and a column left empty
// goes.
TEST(AdjustReadingOrder, PagesInTreeNotation) {
  struct Case {
    const char* in;
    bool keep;
    const char* out;
  };
  const Case cases[] = {
      {"{R {Footer {C {TB {L}}}} {A {CS {C {TB {L}}}}} {PIC} {Header {C {TB {L}}}}}", false,
       "{R {Header ...} {A ...} {PIC} {Footer ...}}"},
      {"{R {A {CS {C {T {L [0 0 100 50]}} {PIC [0 60 100 100]} {TB {L [0 110 100 130]}}}"
       " {C {TB {L [200 110 300 130]}}}}}}",
       true, "{R {A {PIC} {T {L}} {CS {C {TB {L}}} {C {TB {L}}}}}}"},
      {"{R {A {CS {C {T {L [0 0 100 50]}}} {C {TB {L [200 110 300 130]}}}}}}", true,
       "{R {A {T {L}} {CS {C [200 110 300 130] {TB {L}}}}}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    SLD sld;
    ASSERT_TRUE(pstest::ReadSld(c.in, sld));
    AdjustReadingOrder(sld, c.keep);
    EXPECT_TRUE(pstest::SldMatches(sld, c.out));
  }
}
