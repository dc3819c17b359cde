// Whole pages through the public C API: headers, footers, titles, column
// sets, paragraphs across a column break, kept input regions, vertical
// pages, tables, pictures and rules, checked record by record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/records.h"
#include "support/uda_dump.h"

using namespace pstest;

namespace {

// Builds a page line by line; every line gets the next lineData1 tag and
// every character the next charData1 tag, so that each one can be found
// again in the output.
struct PageBuilder {
  std::vector<IodRecord> recs{PageRec()};
  uint16_t nextLine = 1;
  uint16_t nextChar = 1;

  void Region(uint8_t kind, PsRect r) { recs.push_back(RegionRec(kind, r)); }
  // n characters w × w with gap g from (x, y), left to right.
  void HLine(int32_t x, int32_t y, int n, int32_t w, int32_t g, uint16_t code = 0x4E00) {
    recs.push_back(LineRec(nextLine++));
    for (int i = 0; i < n; ++i) {
      const int32_t l = x + i * (w + g);
      recs.push_back(CharRec(code, PsRect{l, y, l + w, y + w}, nextChar++));
    }
  }
  // n characters w × w with gap g from (x, y), top to bottom.
  void VLine(int32_t x, int32_t y, int n, int32_t w, int32_t g, uint16_t code = 0x4E00) {
    recs.push_back(LineRec(nextLine++));
    for (int i = 0; i < n; ++i) {
      const int32_t t = y + i * (w + g);
      recs.push_back(CharRec(code, PsRect{x, t, x + w, t + w}, nextChar++));
    }
  }
};

}  // namespace

// A running head and a page number at the top, a title over two columns
// of twenty lines each, a foot line at the bottom. Each column is one input
// region; the paragraphs are laid out by IndentedColumn.
void HeadTitleAndFoot(PageBuilder& b) {
  b.Region(kRegionHorizontalText, PsRect{200, 100, 540, 130});
  b.HLine(200, 100, 10, 30, 4);
  b.Region(kRegionHorizontalText, PsRect{2200, 100, 2264, 130});
  b.HLine(2200, 100, 2, 30, 4, '1');
  b.Region(kRegionHorizontalText, PsRect{885, 250, 1595, 330});
  b.HLine(885, 250, 8, 80, 10);
}

// Twenty lines of 40-pixel characters, pitch 60, from (x, 450); `starts`
// lists the lines that open a paragraph (indented by two characters) and
// `shorts` the lines that close one (ten characters fewer).
void Column(PageBuilder& b, int32_t x, std::initializer_list<int> starts, std::initializer_list<int> shorts) {
  // The input rectangle is a little larger than the lines' box, so that
  // kept-regions mode shows which of the two a record carries.
  b.Region(kRegionHorizontalText, PsRect{x - 5, 445, x + 990, 1635});
  for (int i = 0; i < 20; ++i) {
    const bool start = std::find(starts.begin(), starts.end(), i) != starts.end();
    const bool close = std::find(shorts.begin(), shorts.end(), i) != shorts.end();
    b.HLine(start ? x + 90 : x, 450 + i * 60, 22 - (start ? 2 : 0) - (close ? 10 : 0), 40, 5);
  }
}

void FootLine(PageBuilder& b) {
  b.Region(kRegionHorizontalText, PsRect{200, 3350, 540, 3380});
  b.HLine(200, 3350, 10, 30, 4);
}

// The page of HeadTitleAndFoot with two columns at x 200 and 1295.
PageBuilder TwoColumnPage(std::initializer_list<int> starts1, std::initializer_list<int> shorts1,
                          std::initializer_list<int> starts2, std::initializer_list<int> shorts2) {
  PageBuilder b;
  HeadTitleAndFoot(b);
  Column(b, 200, starts1, shorts1);
  Column(b, 1295, starts2, shorts2);
  FootLine(b);
  return b;
}

// "L d=from end=0" ... "L d=to end=<lastEnd>", one per line.
std::string Lines(int from, int to, int lastEnd = 0) {
  std::string s;
  for (int d = from; d <= to; ++d) {
    s += "L d=" + std::to_string(d) + " end=" + std::to_string(d == to ? lastEnd : 0) + "\n";
  }
  return s;
}

// The charData1 tags of the Char records in output order.
std::vector<uint16_t> CharTags(const std::vector<UdaNode>& nodes) {
  std::vector<uint16_t> tags;
  for (const UdaNode& n : nodes) {
    if (n.type == kNodeChar) tags.push_back(n.chr.charData1);
  }
  return tags;
}

// Every Char record carries its input record's code and rectangle, and the
// tags come out as 1, 2, 3, ... (input order).
void ExpectCharsInInputOrder(const PageBuilder& b, const std::vector<UdaNode>& nodes) {
  std::vector<IodRecord> in;
  for (const IodRecord& rec : b.recs) {
    if (rec.type == kNodeChar) in.push_back(rec);
  }
  size_t i = 0;
  for (const UdaNode& n : nodes) {
    if (n.type != kNodeChar) continue;
    ASSERT_LT(i, in.size());
    EXPECT_EQ(n.chr.charData1, i + 1);
    EXPECT_EQ(n.chr.code, in[i].chr.code) << "char " << i + 1;
    EXPECT_EQ(RectText(n.chr.rect), RectText(in[i].chr.rect)) << "char " << i + 1;
    ++i;
  }
  EXPECT_EQ(i, in.size());
}

std::vector<uint16_t> Iota(uint16_t from, uint16_t to) {
  std::vector<uint16_t> v;
  for (uint16_t i = from; i <= to; ++i) v.push_back(i);
  return v;
}


// A running head, a page number and a foot line: a header zone first with
// both top regions, a footer zone last; the title zone with its region,
// then one two-column zone (width 985, gap 2080 − 2 × 985 = 110) with the
// columns' regions; every character comes through once, in input order.
TEST(PagesApi, HeaderTitleTwoColumnsFooter) {
  const PageBuilder b = TwoColumnPage({}, {}, {}, {});
  const PageResult r = RunPage(b.recs);
  ASSERT_EQ(r.code, kDocOk);
  const std::string want = "P 2480 3508 300\n"
                           "Z hdr [200 100 2264 130]\n"
                           "R 0 [200 100 536 130]\n" + Lines(1, 1) +
                           "R 0 [2200 100 2264 130]\n" + Lines(2, 2) +
                           "Z title [885 250 1595 330]\n"
                           "R 0 [885 250 1595 330]\n" + Lines(3, 3) +
                           "Z cols n=2 w=985 gap=110\n"
                           "R 0 [200 450 1185 1630]\n"
                           "A cont=5 al=3 sg=0 eg=0 fi=0\n" + Lines(4, 23, 1) +
                           "R 0 [1295 450 2280 1630]\n"
                           "A cont=5 al=3 sg=0 eg=0 fi=0\n" + Lines(24, 43, 1) +
                           "Z ftr [200 3350 536 3380]\n"
                           "R 0 [200 3350 536 3380]\n" + Lines(44, 44);
  EXPECT_EQ(DumpUda(r.nodes, true), want);
  ExpectCharsInInputOrder(b, r.nodes);
  // The page number is the only alphanumeric word.
  const std::string dump = DumpUda(r.nodes);
  EXPECT_NE(dump.find("L d=2 end=0\nW 2 [2200 100 2264 130]\nC 31 [2200 100 2230 130] d=11\n"), std::string::npos);
  EXPECT_EQ(dump.find("W "), dump.rfind("W "));
}

// Paragraphs in both columns, one running from the bottom of the first
// column into the second: whole, open end | open start, whole. Each
// column's first paragraph keeps its own code; the others agree with it.
TEST(PagesApi, ParagraphsAcrossTheColumnBreak) {
  const PageBuilder b = TwoColumnPage({0, 6}, {5}, {5}, {4, 19});
  for (uint16_t mode : {uint16_t{0}, uint16_t{kModeKeepInputRegions}}) {
    SCOPED_TRACE(mode);
    const PageResult r = RunPage(b.recs, mode);
    ASSERT_EQ(r.code, kDocOk);
    const bool kept = mode != 0;
    // With kept regions the records carry the input rectangles, and the
    // title, a column of its own when paragraphs are built and lifted
    // ahead of the set afterwards, keeps the paragraph made for it.
    const std::string want =
        "P 2480 3508 300\n"
        "Z hdr [200 100 2264 130]\n" +
        std::string(kept ? "R 0 [200 100 540 130]\n" : "R 0 [200 100 536 130]\n") + Lines(1, 1) +
        "R 0 [2200 100 2264 130]\n" + Lines(2, 2) +
        "Z title [885 250 1595 330]\n"
        "R 0 [885 250 1595 330]\n" + (kept ? "A cont=5 al=3 sg=0 eg=0 fi=0\n" : "") + Lines(3, 3) +
        "Z cols n=2 w=985 gap=110\n" +
        (kept ? "R 0 [195 445 1190 1635]\n" : "R 0 [200 450 1185 1630]\n") +
        "A cont=2 al=3 sg=0 eg=0 fi=90\n" + Lines(4, 9) +
        "A cont=3 al=3 sg=0 eg=0 fi=90\n" + Lines(10, 23, 1) +
        (kept ? "R 0 [1290 445 2285 1635]\n" : "R 0 [1295 450 2280 1630]\n") +
        "A cont=4 al=3 sg=0 eg=0 fi=0\n" + Lines(24, 28) +
        "A cont=2 al=3 sg=0 eg=0 fi=90\n" + Lines(29, 43, 1) +
        "Z ftr [200 3350 536 3380]\n" +
        (kept ? "R 0 [200 3350 540 3380]\n" : "R 0 [200 3350 536 3380]\n") + Lines(44, 44);
    EXPECT_EQ(DumpUda(r.nodes, true), want);
    EXPECT_EQ(CharTags(r.nodes), Iota(1, static_cast<uint16_t>(b.nextChar - 1)));
  }
}

// Text, a rule, a table of a one-line and a three-line cell, a picture, a
// picture reaching left of the page and more text below.
PageBuilder TablePicturesAndRule() {
  PageBuilder b;
  b.Region(kRegionHorizontalText, PsRect{200, 200, 1200, 300});
  b.HLine(200, 200, 20, 40, 5);
  b.HLine(200, 260, 20, 40, 5);
  b.Region(kRegionPicture, PsRect{200, 1550, 1200, 1560});
  b.Region(kRegionTable, PsRect{200, 400, 1200, 800});
  b.recs.push_back(CellRec(PsRect{200, 400, 700, 800}, 7));
  b.HLine(210, 410, 5, 40, 5);
  b.recs.push_back(CellRec(PsRect{700, 400, 1200, 800}, 9));
  b.HLine(710, 410, 5, 40, 5);
  b.HLine(710, 460, 5, 40, 5);
  b.HLine(710, 510, 5, 40, 5);
  b.Region(kRegionPicture, PsRect{200, 900, 1200, 1500});
  b.Region(kRegionPicture, PsRect{-10, 1700, 40, 1800});
  b.Region(kRegionHorizontalText, PsRect{200, 2000, 1200, 2040});
  b.HLine(200, 2000, 20, 40, 5);
  return b;
}

// Default mode: the pictures come first, in reverse input order (the one
// reaching left of the page moved inside it, keeping its size), each with a
// zone of its own, the thin one a rule; then the table with its zone, a cell
// holding its one line directly and a cell block for the three lines; then
// the text's column set; the foot line is the footer. The top text, 100
// pixels high, is no header.
TEST(PagesApi, TablePicturesAndRuleDefaultMode) {
  const PageBuilder b = TablePicturesAndRule();
  const PageResult r = RunPage(b.recs);
  ASSERT_EQ(r.code, kDocOk);
  EXPECT_EQ(DumpUda(r.nodes, true),
            "P 2480 3508 300\n"
            "Z cols n=1 w=50 gap=0\n"
            "R 3 [0 1700 50 1800]\n"
            "Z cols n=1 w=1000 gap=0\n"
            "R 3 [200 900 1200 1500]\n"
            "Z rule [200 1550 1200 1560]\n"
            "R 3 [200 1550 1200 1560]\n"
            "Z cols n=1 w=1000 gap=0\n"
            "R 2 [200 400 1200 800]\n"
            "c [200 400 700 800] d=7\n" +
                Lines(3, 3) +
                "c [700 400 1200 800] d=9\n"
                "R 0 [710 410 930 550]\n" +
                Lines(4, 6) +
                "Z cols n=1 w=895 gap=0\n"
                "R 0 [200 200 1095 300]\n"
                "A cont=5 al=3 sg=0 eg=0 fi=0\n" +
                Lines(1, 2, 1) +
                "Z ftr [200 2000 1095 2040]\n"
                "R 0 [200 2000 1095 2040]\n" +
                Lines(7, 7));
  std::vector<uint16_t> tags = Iota(41, 60);  // the table's characters
  for (uint16_t t : Iota(1, 40)) tags.push_back(t);
  for (uint16_t t : Iota(61, 80)) tags.push_back(t);
  EXPECT_EQ(CharTags(r.nodes), tags);
}

// Kept regions: everything but the footer in one column in input order,
// pictures and the table inside it without zones of their own, so the
// rule is no rule zone; the input rectangles on the text regions, an
// all-zero one on the cell block, which has no input region; columnEnd on
// the last line of the text block before the pictures.
TEST(PagesApi, TablePicturesAndRuleKeptRegions) {
  const PageBuilder b = TablePicturesAndRule();
  const PageResult r = RunPage(b.recs, kModeKeepInputRegions);
  ASSERT_EQ(r.code, kDocOk);
  EXPECT_EQ(DumpUda(r.nodes, true),
            "P 2480 3508 300\n"
            "Z cols n=1 w=1210 gap=0\n"
            "R 0 [200 200 1200 300]\n"
            "A cont=5 al=3 sg=0 eg=0 fi=0\n" +
                Lines(1, 2, 1) +
                "R 3 [200 1550 1200 1560]\n"
                "R 2 [200 400 1200 800]\n"
                "c [200 400 700 800] d=7\n" +
                Lines(3, 3) +
                "c [700 400 1200 800] d=9\n"
                "R 0 [0 0 0 0]\n" +
                Lines(4, 6) +
                "R 3 [200 900 1200 1500]\n"
                "R 3 [0 1700 50 1800]\n"
                "Z ftr [200 2000 1095 2040]\n"
                "R 0 [200 2000 1200 2040]\n" +
                Lines(7, 7));
  ExpectCharsInInputOrder(b, r.nodes);
}

// Two text regions of three lines at the same pitch as their lines, and a
// vertical region. The default mode merges the two into one block, top to
// bottom whatever the input order; kept regions keep two regions with their
// input rectangles in input order, and the vertical region a vertical one.
TEST(PagesApi, KeptRegionsStayAsGiven) {
  for (bool lowerFirst : {false, true}) {
    SCOPED_TRACE(lowerFirst);
    PageBuilder b;
    const int32_t tops[2] = {lowerFirst ? 380 : 200, lowerFirst ? 200 : 380};
    for (int32_t top : tops) {
      b.Region(kRegionHorizontalText, PsRect{190, top - 10, 1200, top + 160});
      for (int i = 0; i < 3; ++i) b.HLine(200, top + i * 60, 20, 40, 5);
    }
    b.Region(kRegionVerticalText, PsRect{1500, 200, 1700, 1100});
    for (int i = 0; i < 3; ++i) b.VLine(1650 - i * 50, 200, 20, 40, 5);
    const std::string vertical = "Z cols n=1 w=895 gap=0\n"
                                 "R 1 [1550 200 1690 1095]\n"
                                 "A cont=5 al=3 sg=0 eg=0 fi=0\n" + Lines(7, 9, 1);
    const std::string keptVertical = "Z cols n=1 w=895 gap=0\n"
                                     "R 1 [1500 200 1700 1100]\n"
                                     "A cont=5 al=3 sg=0 eg=0 fi=0\n" + Lines(7, 9, 1);
    const PageResult merged = RunPage(b.recs);
    ASSERT_EQ(merged.code, kDocOk);
    EXPECT_EQ(DumpUda(merged.nodes, true),
              "P 2480 3508 300\n"
              "Z cols n=1 w=895 gap=0\n"
              "R 0 [200 200 1095 540]\n"
              "A cont=5 al=3 sg=0 eg=0 fi=0\n" +
                  (lowerFirst ? Lines(4, 6) + Lines(1, 3, 1) : Lines(1, 6, 1)) + vertical);
    const PageResult kept = RunPage(b.recs, kModeKeepInputRegions);
    ASSERT_EQ(kept.code, kDocOk);
    // In input order each region starts a column; the upper one given
    // second cannot join the lower one's column and starts its own set.
    const std::string want =
        lowerFirst ? "P 2480 3508 300\n"
                     "Z cols n=1 w=895 gap=0\n"
                     "R 0 [190 370 1200 540]\n"
                     "A cont=5 al=3 sg=0 eg=0 fi=0\n" + Lines(1, 3, 1) +
                     "Z cols n=1 w=895 gap=0\n"
                     "R 0 [190 190 1200 360]\n"
                     "A cont=5 al=3 sg=0 eg=0 fi=0\n" + Lines(4, 6, 1) + keptVertical
                   : "P 2480 3508 300\n"
                     "Z cols n=1 w=895 gap=0\n"
                     "R 0 [190 190 1200 360]\n"
                     "A cont=5 al=3 sg=0 eg=0 fi=0\n" + Lines(1, 3) +
                     "R 0 [190 370 1200 540]\n"
                     "A cont=5 al=3 sg=0 eg=0 fi=0\n" + Lines(4, 6, 1) + keptVertical;
    EXPECT_EQ(DumpUda(kept.nodes, true), want);
    ExpectCharsInInputOrder(b, kept.nodes);
  }
}

// A vertical page of two stacked columns of five lines each: lines read
// right to left, one vertical column set with the mean column height 895
// and the gap 1895 − 2 × 895 = 105; a paragraph that begins (first line two
// characters lower) at the top of the first column runs on into the second
// and ends there with a short line. The default mode puts lines given left
// to right into reading order; kept regions keep the input order of the
// lines, so that case gives them right to left.
TEST(PagesApi, VerticalTwoColumnPage) {
  for (uint16_t mode : {uint16_t{0}, uint16_t{kModeKeepInputRegions}}) {
    SCOPED_TRACE(mode);
    const bool kept = mode != 0;
    PageBuilder b;
    for (int32_t top : {200, 1200}) {
      b.Region(kRegionVerticalText, PsRect{1700, top, 2000, top + 900});
      for (int k = 0; k < 5; ++k) {
        const int i = kept ? k : 4 - k;  // i = 0 is the rightmost line
        const bool start = top == 200 && i == 0;
        const bool close = top == 1200 && i == 4;
        b.VLine(1950 - i * 60, start ? top + 90 : top, 20 - (start ? 2 : 0) - (close ? 10 : 0), 40, 5);
      }
    }
    const PageResult r = RunPage(b.recs, mode);
    ASSERT_EQ(r.code, kDocOk);
    EXPECT_EQ(DumpUda(r.nodes, true),
              "P 2480 3508 300\n"
              "Z cols n=2 w=895 gap=105\n" +
                  std::string(kept ? "R 1 [1700 200 2000 1100]\n" : "R 1 [1710 200 1990 1095]\n") +
                  "A cont=3 al=3 sg=0 eg=0 fi=90\n" +
                  (kept ? Lines(1, 5, 1) : "L d=5 end=0\nL d=4 end=0\nL d=3 end=0\nL d=2 end=0\nL d=1 end=1\n") +
                  (kept ? "R 1 [1700 1200 2000 2100]\n" : "R 1 [1710 1200 1990 2095]\n") +
                  "A cont=4 al=3 sg=0 eg=0 fi=0\n" +
                  (kept ? Lines(6, 10, 1) : "L d=10 end=0\nL d=9 end=0\nL d=8 end=0\nL d=7 end=0\nL d=6 end=1\n"));
  }
}

// Zone and paragraph records in the input are passed over wherever they
// stand: the output is the one of the stream without them.
TEST(PagesApi, InputZonesAndParagraphsIgnored) {
  const PageBuilder b = TwoColumnPage({0, 6}, {5}, {5}, {4, 19});
  std::vector<IodRecord> noisy;
  for (size_t i = 0; i < b.recs.size(); ++i) {
    noisy.push_back(b.recs[i]);
    if (i % 7 == 3) noisy.push_back(RawRec(kNodeZone));
    if (i % 11 == 5) noisy.push_back(RawRec(kNodePara));
  }
  for (uint16_t mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    const PageResult plain = RunPage(b.recs, mode);
    const PageResult r = RunPage(noisy, mode);
    ASSERT_EQ(plain.code, kDocOk);
    ASSERT_EQ(r.code, kDocOk);
    EXPECT_EQ(DumpUda(r.nodes), DumpUda(plain.nodes));
  }
}

// The page number given after the body: the default mode takes it into
// the header; with kept regions only the run of regions at the start of the
// input is a header, so it loses its mark and stays in the body (a title of
// its own, lifted out of its column), while the header's rectangle still
// covers it.
TEST(PagesApi, KeptRegionsHeaderOnlyAtTheStartOfTheInput) {
  PageBuilder b;
  b.Region(kRegionHorizontalText, PsRect{200, 100, 540, 130});
  b.HLine(200, 100, 10, 30, 4);
  Column(b, 200, {}, {});
  b.Region(kRegionHorizontalText, PsRect{2200, 100, 2264, 130});
  b.HLine(2200, 100, 2, 30, 4, '1');
  FootLine(b);
  const PageResult r = RunPage(b.recs);
  ASSERT_EQ(r.code, kDocOk);
  EXPECT_EQ(DumpUda(r.nodes, true), "P 2480 3508 300\n"
                                    "Z hdr [200 100 2264 130]\n"
                                    "R 0 [200 100 536 130]\n" + Lines(1, 1) +
                                    "R 0 [2200 100 2264 130]\n" + Lines(22, 22) +
                                    "Z cols n=1 w=985 gap=0\n"
                                    "R 0 [200 450 1185 1630]\n"
                                    "A cont=5 al=3 sg=0 eg=0 fi=0\n" + Lines(2, 21, 1) +
                                    "Z ftr [200 3350 536 3380]\n"
                                    "R 0 [200 3350 536 3380]\n" + Lines(23, 23));
  const PageResult kept = RunPage(b.recs, kModeKeepInputRegions);
  ASSERT_EQ(kept.code, kDocOk);
  EXPECT_EQ(DumpUda(kept.nodes, true), "P 2480 3508 300\n"
                                       "Z hdr [200 100 2264 130]\n"
                                       "R 0 [200 100 540 130]\n" + Lines(1, 1) +
                                       "Z cols n=1 w=985 gap=0\n"
                                       "R 0 [195 445 1190 1635]\n"
                                       "A cont=5 al=3 sg=0 eg=0 fi=0\n" + Lines(2, 21, 1) +
                                       "Z title [2200 100 2264 130]\n"
                                       "R 0 [2200 100 2264 130]\n"
                                       "A cont=5 al=3 sg=0 eg=0 fi=0\n" + Lines(22, 22) +
                                       "Z ftr [200 3350 536 3380]\n"
                                       "R 0 [200 3350 540 3380]\n" + Lines(23, 23));
}
