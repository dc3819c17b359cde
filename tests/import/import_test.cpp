// pagestruct::ImportFile / ImportBuffer: the readers, the repairs and the
// errors, on small hand-made hOCR and ALTO pages and on real dev pages.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <set>
#include <sstream>

#include "pagestruct/document.h"
#include "pagestruct/formats.h"
#include "pagestruct/import.h"

namespace {

using pagestruct::ImportBuffer;
using pagestruct::ImportFormat;
using pagestruct::ImportResult;
using pagestruct::ImportStatus;

// A glyph of a hand-made Tesseract hOCR page.
struct G {
  const char* text;
  int l, t, r, b;
  double conf = 95.0;
};
struct L {
  std::vector<std::vector<G>> words;
  bool rotated = false;
};

std::string Box(int l, int t, int r, int b) {
  return std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " + std::to_string(b);
}

// One block per call of blocks; Tesseract's layout of classes and titles.
std::string Hocr(const std::vector<std::vector<L>>& blocks, bool charBoxes = true, const char* lang = "kor") {
  std::ostringstream o;
  o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
       "<meta name='ocr-system' content='tesseract 5.3.0' /></head><body>\n"
       "<div class='ocr_page' id='page_1' title='image \"p.png\"; bbox 0 0 2000 3000; ppageno 0; scan_res 300 300'>\n";
  for (const auto& block : blocks) {
    o << "<div class='ocr_carea' title=\"bbox 0 0 2000 3000\"><p class='ocr_par' lang='" << lang
      << "' title=\"bbox 0 0 2000 3000\">\n";
    for (const L& line : block) {
      int l = 1 << 30, t = 1 << 30, r = -1, b = -1;
      for (const auto& w : line.words)
        for (const G& g : w) {
          l = std::min(l, g.l);
          t = std::min(t, g.t);
          r = std::max(r, g.r);
          b = std::max(b, g.b);
        }
      o << "<span class='ocr_line' title=\"bbox " << Box(l, t, r, b) << (line.rotated ? "; textangle 90" : "")
        << "\">";
      for (const auto& w : line.words) {
        int wl = 1 << 30, wt = 1 << 30, wr = -1, wb = -1;
        std::string text;
        for (const G& g : w) {
          wl = std::min(wl, g.l);
          wt = std::min(wt, g.t);
          wr = std::max(wr, g.r);
          wb = std::max(wb, g.b);
          text += g.text;
        }
        o << "<span class='ocrx_word' title='bbox " << Box(wl, wt, wr, wb) << "; x_wconf 90'>";
        if (!charBoxes) {
          o << text;
        } else {
          for (const G& g : w) {
            // Tesseract reports the boxes of rotated glyphs as empty.
            const std::string cb = line.rotated ? Box(2000, 3000, 2000, 3000) : Box(g.l, g.t, g.r, g.b);
            o << "<span class='ocrx_cinfo' title='x_bboxes " << cb << "; x_conf " << g.conf << "'>" << g.text
              << "</span>";
          }
        }
        o << "</span> ";
      }
      o << "</span>\n";
    }
    o << "</p></div>\n";
  }
  o << "</div></body></html>\n";
  return o.str();
}

// A horizontal line of n Hangul syllables of size 40 from x, with a gap of
// 8 between glyphs and wider gaps where given.
L Row(int x, int y, int n, std::vector<std::pair<int, int>> gaps = {}) {
  static const char* kSyll[] = {"가", "나", "다", "라", "마", "바", "사", "아", "자", "차"};
  L line;
  line.words.emplace_back();
  for (int k = 0; k < n; ++k) {
    for (const auto& [at, width] : gaps)
      if (at == k) {
        x += width;
        line.words.emplace_back();
      }
    line.words.back().push_back({kSyll[k % 10], x, y + (k % 3), x + 38, y + 40 - (k % 2) * 3, 90.0 + k % 10});
    x += 46;
  }
  return line;
}

std::vector<const IodRecord*> Of(const ImportResult& r, uint16_t type) {
  std::vector<const IodRecord*> v;
  for (const IodRecord& rec : r.page.records)
    if (rec.type == type) v.push_back(&rec);
  return v;
}

// Characters per line, spaces left out.
std::vector<int> LineLengths(const ImportResult& r) {
  std::vector<int> n;
  for (const IodRecord& rec : r.page.records) {
    if (rec.type == kNodeLine) n.push_back(0);
    if (rec.type == kNodeChar && rec.chr.code != 0x20 && !n.empty()) ++n.back();
  }
  return n;
}

TEST(ImportErrors, BadInputIsNamedWithItsCause) {
  struct Case {
    const char* what;
    std::string content;
    ImportStatus status;
    const char* message;
  } cases[] = {
      {"malformed XML", "<html><body><div class='ocr_page'>\n<span>\n</div></html>", ImportStatus::kMalformed,
       "malformed XML at line 3"},
      {"not XML", "just text", ImportStatus::kMalformed, "malformed XML"},
      {"another XML", "<?xml version='1.0'?><svg/>", ImportStatus::kUnknownFormat, "root element <svg>"},
      {"hOCR without a page", "<html><body><p>x</p></body></html>", ImportStatus::kUnknownFormat, "ocr_page"},
      {"empty page", Hocr({}), ImportStatus::kEmptyPage, "no characters"},
      {"ALTO without a page", "<alto><Layout/></alto>", ImportStatus::kUnknownFormat, "Layout/Page"},
      {"ALTO in millimetres", "<alto><Description><MeasurementUnit>mm</MeasurementUnit></Description>"
                              "<Layout><Page WIDTH='1' HEIGHT='1'/></Layout></alto>",
       ImportStatus::kMalformed, "MeasurementUnit 'mm'"},
      {"ALTO page size", "<alto><Layout><Page WIDTH='x' HEIGHT='1'/></Layout></alto>", ImportStatus::kMalformed,
       "WIDTH and HEIGHT"},
      {"own hOCR zone of two values",
       "<html><head><meta name='ocr-system' content='pagestruct 0.2.0'/></head><body>"
       "<div class='ocr_page' title='bbox 0 0 100 100'>"
       "<div class='ocr_photo' id='photo_1' title='bbox 1 1 5 5; x_zone 1 2'></div></div></body></html>",
       ImportStatus::kMalformed, "<div id=\"photo_1\">: x_zone needs 3 values"},
  };
  for (const Case& c : cases) {
    const ImportResult r = ImportBuffer(c.content, "p.hocr");
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_NE(r.error.find("p.hocr: "), std::string::npos) << c.what << ": " << r.error;
    EXPECT_NE(r.error.find(c.message), std::string::npos) << c.what << ": " << r.error;
  }
}

TEST(ImportErrors, FilesThatCannotBeRead) {
  ImportResult r = pagestruct::ImportFile("/nonexistent/p.hocr");
  EXPECT_EQ(r.status, ImportStatus::kUnreadable);
  EXPECT_NE(r.error.find("/nonexistent/p.hocr: cannot open"), std::string::npos) << r.error;
  r = pagestruct::ImportFile(std::filesystem::temp_directory_path().string());
  EXPECT_EQ(r.status, ImportStatus::kUnreadable);
  EXPECT_NE(r.error.find("folder"), std::string::npos) << r.error;
  pagestruct::ImportOptions small;
  small.maxBytes = 10;
  r = ImportBuffer(Hocr({{Row(100, 100, 5)}}), "big.hocr", small);
  EXPECT_EQ(r.status, ImportStatus::kUnreadable);
  EXPECT_NE(r.error.find("limit"), std::string::npos) << r.error;
}

TEST(ImportHocr, CharacterBoxesConfidencesAndPageValues) {
  const ImportResult r = ImportBuffer(Hocr({{Row(100, 100, 5)}}), "p.hocr");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.format, ImportFormat::kTesseractHocr);
  EXPECT_EQ(r.page.pageWidth, 2000);
  EXPECT_EQ(r.page.pageHeight, 3000);
  EXPECT_EQ(r.page.resolution, 300);
  EXPECT_EQ(r.imageFile, "p.png");
  EXPECT_TRUE(r.confidences);
  EXPECT_TRUE(r.warnings.empty());
  const auto chars = Of(r, kNodeChar);
  ASSERT_EQ(chars.size(), 5u);
  for (size_t k = 0; k < chars.size(); ++k) {
    EXPECT_EQ(chars[k]->chr.charData2, static_cast<int32_t>(k)) << "the symbol's index";
    EXPECT_EQ(chars[k]->chr.charData1, (90 + k) * 100) << "confidence x 100";
    EXPECT_EQ(chars[k]->chr.rect.left, 100 + 46 * static_cast<int32_t>(k));
  }
  EXPECT_EQ(chars[0]->chr.code, 0xAC00);
  const pagestruct::Document doc = pagestruct::Analyze(r.page);
  EXPECT_EQ(doc.result, kDocOk);
}

TEST(ImportHocr, WithoutCharacterBoxesCutsWordBoxesAndWarns) {
  const ImportResult r = ImportBuffer(Hocr({{Row(100, 100, 4, {{2, 40}})}}, false), "p.hocr");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find("hocr_char_boxes=1"), std::string::npos) << r.warnings[0];
  EXPECT_EQ(r.stats.wordBoxChars, 4);
  const auto chars = Of(r, kNodeChar);
  std::vector<int32_t> lefts;
  for (const IodRecord* c : chars)
    if (c->chr.code != 0x20) lefts.push_back(c->chr.rect.left);
  // Two words of two glyphs, each word's box cut in halves.
  ASSERT_EQ(lefts.size(), 4u);
  EXPECT_EQ(lefts[0], 100);
  EXPECT_EQ(lefts[1], 100 + (46 + 38) / 2);
  EXPECT_EQ(lefts[2], 100 + 92 + 40);
}

TEST(ImportRules, RotatedMisreadingsAmidHorizontalTextAreDropped) {
  // A one-glyph line that Tesseract read rotated, in a row of horizontal text.
  L rotated;
  rotated.rotated = true;
  rotated.words.push_back({{"X", 560, 100, 598, 140}});
  const ImportResult r = ImportBuffer(Hocr({{Row(100, 100, 10), Row(100, 160, 10), rotated}}), "p.hocr");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.stats.rotatedDropped, 1);
  EXPECT_EQ(r.stats.rotatedDroppedChars, 1);
  for (const IodRecord* c : Of(r, kNodeChar)) EXPECT_NE(c->chr.code, 'X');
}

TEST(ImportRules, VerticalLinesGetEqualPartsOfTheLineBox) {
  // Two vertical lines of 6 glyphs, read rotated (empty glyph boxes).
  std::vector<L> lines;
  for (int x : {1500, 1440}) {
    L v;
    v.rotated = true;
    for (int k = 0; k < 6; ++k) v.words.push_back({{"あ", x, 200 + 50 * k, x + 40, 240 + 50 * k}});
    lines.push_back(v);
  }
  const ImportResult r = ImportBuffer(Hocr({lines}, true, "jpn_vert"), "p.hocr");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.stats.rotatedDropped, 0);
  const auto regions = Of(r, kNodeRegion);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0]->region.regionKind, kRegionVerticalText);
  const auto chars = Of(r, kNodeChar);
  ASSERT_EQ(chars.size(), 12u);
  // Right line first; glyph k covers the k-th sixth of 200..490.
  EXPECT_EQ(chars[0]->chr.rect.left, 1500);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(chars[k]->chr.rect.top, 200 + (290 * k + 3) / 6) << k;
    EXPECT_EQ(chars[k]->chr.rect.bottom, 200 + (290 * (k + 1) + 3) / 6) << k;
  }
}

TEST(ImportRules, GuttersAreCutAndHolesAreNot) {
  // Three rows that Tesseract merged across a gutter at x 560..660; further
  // down, a row with a hole where the rows above and below have text.
  std::vector<L> rows;
  for (int y : {100, 160, 220}) rows.push_back(Row(100, y, 20, {{10, 100}}));
  rows.push_back(Row(100, 400, 20));
  L holed = Row(100, 460, 20, {{6, 150}});
  holed.words[1].erase(holed.words[1].begin(), holed.words[1].begin() + 3);
  rows.push_back(holed);
  rows.push_back(Row(100, 520, 20));
  const ImportResult r = ImportBuffer(Hocr({rows}), "p.hocr");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.stats.gutterCuts, 3);
  // The left pieces, the lower rows and the right pieces, each a region.
  EXPECT_EQ(LineLengths(r), (std::vector<int>{10, 10, 10, 20, 17, 20, 10, 10, 10}));
  EXPECT_EQ(Of(r, kNodeRegion).size(), 3u);
}

// A misread mark standing alone in a gutter splits the gap of its own row
// into two too narrow to cut, and is ink in the gutter of the rows above
// and below. It is a stray mark: the three rows are cut, and it is
// dropped. A narrow glyph between word spaces of a row with text above
// and below it stays.
TEST(ImportRules, AStrayMarkInAGutterDoesNotHoldItsRowsTogether) {
  std::vector<L> rows;
  for (int y : {100, 160, 220}) rows.push_back(Row(100, y, 20, {{10, 80}}));
  rows[1].words[0].push_back({"|", 590, 160, 604, 200});  // the gutter is 552..640
  rows.push_back(Row(100, 400, 20));
  L one = Row(100, 460, 20, {{8, 20}});
  one.words[1].insert(one.words[1].begin(), G{"1", 488, 460, 500, 500});
  for (size_t k = 1; k < one.words[1].size(); ++k) {
    one.words[1][k].l += 30;
    one.words[1][k].r += 30;
  }
  rows.push_back(one);
  rows.push_back(Row(100, 520, 20));
  const ImportResult r = ImportBuffer(Hocr({rows}), "p.hocr");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.stats.gutterCuts, 3);
  EXPECT_EQ(r.stats.strayMarks, 1);
  int bars = 0, ones = 0;
  for (const IodRecord* c : Of(r, kNodeChar)) {
    bars += c->chr.code == '|';
    ones += c->chr.code == '1';
  }
  EXPECT_EQ(bars, 0) << "the mark in the gutter is dropped";
  EXPECT_EQ(ones, 1) << "the glyph between word spaces stays";
  EXPECT_EQ(LineLengths(r), (std::vector<int>{10, 10, 10, 20, 21, 20, 10, 10, 10}));
}

TEST(ImportRules, PiecesOfOneRowAreJoinedButTitlesStayApart) {
  // Tesseract split a row into two lines at a word space; a large title
  // beside body text stays apart.
  L left = Row(100, 100, 5), right = Row(100 + 5 * 46 + 20, 100, 5);
  L title;
  title.words.emplace_back();
  for (int k = 0; k < 4; ++k) title.words.back().push_back({"제", 100 + 90 * k, 300, 180 + 90 * k, 380});
  L body = Row(100 + 4 * 90 + 30, 320, 6);
  const ImportResult r = ImportBuffer(Hocr({{left}, {right}, {title, body}}), "p.hocr");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.stats.joins, 1);
  EXPECT_EQ(LineLengths(r), (std::vector<int>{10, 4, 6}));
}

TEST(ImportRules, ARowReadTwiceIsOneLineAndAStrayTallGlyphStaysInItsRow) {
  // Two of Tesseract's blocks overlap over a row: one reads glyphs 0..4
  // and 8..9, the other 3..7. Glyphs 3 and 4 are read twice; the row is
  // one line of ten, each glyph once, the more confident reading kept.
  static const char* kSyll[] = {"가", "나", "다", "라", "마", "바", "사", "아", "자", "차"};
  auto glyph = [&](int k, double conf) { return G{kSyll[k], 100 + 46 * k, 100, 138, 140, conf}; };
  L a, b;
  a.words.emplace_back();
  for (int k : {0, 1, 2, 3, 4, 8, 9}) a.words.back().push_back(glyph(k, 90));
  for (G& g : a.words.back()) g.r = g.l + 38;
  b.words.emplace_back();
  for (int k = 3; k <= 7; ++k) b.words.back().push_back(glyph(k, k == 4 ? 99 : 80));
  for (G& g : b.words.back()) g.r = g.l + 38;
  const ImportResult r = ImportBuffer(Hocr({{a}, {b}, {Row(100, 160, 10)}}), "p.hocr");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.stats.duplicateGlyphs, 2);
  EXPECT_EQ(LineLengths(r), (std::vector<int>{10, 10}));
  std::vector<uint16_t> conf;
  for (const IodRecord* c : Of(r, kNodeChar))
    if (c->chr.rect.top < 150 && c->chr.code != 0x20) conf.push_back(c->chr.charData1);
  ASSERT_EQ(conf.size(), 10u);
  EXPECT_EQ(conf[3], 9000);  // the first reading was the surer one
  EXPECT_EQ(conf[4], 9900);  // the second was
  // A piece of the second row whose first glyph is a misread reaching up
  // into the first row joins the second row, whose band its glyphs share.
  L p = Row(100 + 5 * 46 + 20, 160, 5);
  p.words.front().insert(p.words.front().begin(), G{"|", 100 + 5 * 46 + 8, 90, 100 + 5 * 46 + 14, 200});
  const ImportResult s = ImportBuffer(Hocr({{Row(100, 100, 5), Row(100, 160, 5)}, {p}}), "p.hocr");
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(LineLengths(s), (std::vector<int>{5, 11}));
}

TEST(ImportRules, AnEqualPartHoldsNoMoreThanACell) {
  // Tesseract read three characters in a vertical line of 300 px, 40 wide:
  // each keeps 50 px (1.25 widths) about the middle of its third.
  L v;
  v.rotated = true;
  for (int k = 0; k < 3; ++k) v.words.push_back({{"あ", 1500, 200 + 100 * k, 1540, 300 + 100 * k}});
  L w = v;
  for (auto& word : w.words)
    for (G& g : word) g.l -= 60, g.r -= 60;
  const ImportResult r = ImportBuffer(Hocr({{v, w}}, true, "jpn_vert"), "p.hocr");
  ASSERT_TRUE(r.ok) << r.error;
  const auto chars = Of(r, kNodeChar);
  ASSERT_EQ(chars.size(), 6u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(chars[k]->chr.rect.top, 225 + 100 * k) << k;
    EXPECT_EQ(chars[k]->chr.rect.bottom, 275 + 100 * k) << k;
  }
}

TEST(ImportRules, ALineRunsTheWayItsGlyphsAdvance) {
  // Four specks just above a row of text: each one's nearest neighbour is
  // the glyph below it, so they vote vertical, but they advance across.
  L specks;
  specks.words.emplace_back();
  for (int k = 0; k < 4; ++k) specks.words.back().push_back({"ㅁ", 110 + 92 * k, 80, 120 + 92 * k, 90});
  const ImportResult r = ImportBuffer(Hocr({{Row(100, 100, 10), Row(100, 160, 10)}, {specks}}), "p.hocr");
  ASSERT_TRUE(r.ok) << r.error;
  for (const IodRecord* reg : Of(r, kNodeRegion)) EXPECT_EQ(reg->region.regionKind, kRegionHorizontalText);
  EXPECT_EQ(r.stats.orientationFlips, 0);
}

TEST(ImportRules, AVerticalLineIsAsWideAsItsWords) {
  // Three vertical lines read rotated; one word of the middle line has a
  // box twice as wide (a misreading reaching into the next line). Its
  // parts keep the width and place of the line's other words.
  std::vector<L> lines;
  for (int x : {1500, 1440, 1380}) {
    L v;
    v.rotated = true;
    for (int k = 0; k < 6; ++k) v.words.push_back({{"あ", x, 200 + 50 * k, x + 40, 240 + 50 * k}});
    lines.push_back(v);
  }
  lines[1].words[2][0].l -= 40;
  const ImportResult r = ImportBuffer(Hocr({lines}, true, "jpn_vert"), "p.hocr");
  ASSERT_TRUE(r.ok) << r.error;
  const auto chars = Of(r, kNodeChar);
  ASSERT_EQ(chars.size(), 18u);
  for (int k = 6; k < 12; ++k) {
    EXPECT_EQ(chars[k]->chr.rect.left, 1440) << k;
    EXPECT_EQ(chars[k]->chr.rect.right, 1480) << k;
  }
}

TEST(ImportRules, UniformBandsSpacesAndNoise) {
  // Korean: the band is the median top and bottom; a wide gap is a space;
  // a 2-glyph line of tiny glyphs is noise.
  L noise;
  noise.words.push_back({{"·", 900, 600, 905, 605}, {"·", 910, 600, 915, 605}});
  const ImportResult ko = ImportBuffer(Hocr({{Row(100, 100, 8, {{4, 30}}), Row(100, 160, 8), noise}}), "p.hocr");
  ASSERT_TRUE(ko.ok) << ko.error;
  EXPECT_EQ(ko.stats.noiseDropped, 1);
  EXPECT_EQ(LineLengths(ko), (std::vector<int>{8, 8})) << ko.stats.gutterCuts << " " << ko.stats.joins;
  EXPECT_EQ(ko.stats.spaces, 1);
  // Tops 100..102 and bottoms 137 or 140 become one band, 101..139 give
  // or take the rounding of the fitted slope.
  for (const IodRecord* c : Of(ko, kNodeChar)) {
    if (c->chr.code == 0x20 || c->chr.rect.top >= 150) continue;
    EXPECT_NEAR(c->chr.rect.top, 101, 1);
    EXPECT_NEAR(c->chr.rect.bottom, 139, 1);
    EXPECT_EQ(c->chr.rect.bottom - c->chr.rect.top, 38);
  }
  // Japanese gets no spaces from the same gaps.
  const ImportResult ja = ImportBuffer(Hocr({{Row(100, 100, 8, {{4, 30}}), Row(100, 160, 8)}}, true, "jpn"), "p.hocr");
  ASSERT_TRUE(ja.ok) << ja.error;
  EXPECT_EQ(ja.stats.spaces, 0);
}

TEST(ImportAlto, TesseractWordsAreCutIntoCharacters) {
  const std::string alto =
      "<?xml version='1.0' encoding='UTF-8'?>"
      "<alto xmlns='http://www.loc.gov/standards/alto/ns-v3#'><Description><MeasurementUnit>pixel</MeasurementUnit>"
      "<sourceImageInformation><fileName>p.png</fileName></sourceImageInformation>"
      "<OCRProcessing ID='O'><ocrProcessingStep><processingSoftware><softwareName>tesseract 5.3.0</softwareName>"
      "</processingSoftware></ocrProcessingStep></OCRProcessing></Description>"
      "<Layout><Page WIDTH='2000' HEIGHT='3000' ID='p'><PrintSpace><ComposedBlock ID='c'>"
      "<TextBlock ID='b' HPOS='100' VPOS='100' WIDTH='500' HEIGHT='40'>"
      "<TextLine ID='l' HPOS='100' VPOS='100' WIDTH='500' HEIGHT='40'>"
      "<String ID='s1' HPOS='100' VPOS='100' WIDTH='80' HEIGHT='40' WC='0.96' CONTENT='가나'/><SP WIDTH='20'/>"
      "<String ID='s2' HPOS='200' VPOS='100' WIDTH='40' HEIGHT='40' WC='0.5' CONTENT='다'/>"
      "</TextLine></TextBlock></ComposedBlock>"
      "<Illustration ID='i' HPOS='100' VPOS='300' WIDTH='400' HEIGHT='300'/>"
      "</PrintSpace></Page></Layout></alto>";
  const ImportResult r = ImportBuffer(alto, "p.xml");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.format, ImportFormat::kTesseractAlto);
  EXPECT_EQ(r.imageFile, "p.png");
  ASSERT_FALSE(r.warnings.empty());
  EXPECT_NE(r.warnings[0].find("no resolution"), std::string::npos) << r.warnings[0];
  std::vector<std::pair<int32_t, int32_t>> spans;
  std::vector<int32_t> confs;
  for (const IodRecord* c : Of(r, kNodeChar))
    if (c->chr.code != 0x20) {
      spans.push_back({c->chr.rect.left, c->chr.rect.right});
      confs.push_back(c->chr.charData1);
    }
  EXPECT_EQ(spans, (std::vector<std::pair<int32_t, int32_t>>{{100, 140}, {140, 180}, {200, 240}}));
  EXPECT_EQ(confs, (std::vector<int32_t>{9600, 9600, 5000}));
  const auto regions = Of(r, kNodeRegion);
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[1]->region.regionKind, kRegionPicture);
}

TEST(ImportAlto, AVerticalLineCutFromItsWordsGetsItsBand) {
  // Three vertical lines of two-syllable words. In the middle one a word
  // box reaches 40 px into the next line, and it comes first in the file
  // (so its words are not read as stacked, but cut one by one): its
  // characters take the line's band across, as a horizontal line's do.
  std::string lines;
  for (int x : {1500, 1440, 1380}) {
    auto str = [&](int id, int l, int t, int w) {
      return "<String ID='s" + std::to_string(x) + "_" + std::to_string(id) + "' HPOS='" + std::to_string(l) +
             "' VPOS='" + std::to_string(t) + "' WIDTH='" + std::to_string(w) +
             "' HEIGHT='80' WC='0.9' CONTENT='あい'/>";
    };
    const bool bad = x == 1440;
    lines += "<TextLine ID='l" + std::to_string(x) + "' HPOS='" + std::to_string(bad ? x - 40 : x) +
             "' VPOS='200' WIDTH='" + std::to_string(bad ? 80 : 40) + "' HEIGHT='260'>" + str(1, x, 200, 40) +
             (bad ? str(3, x - 40, 380, 80) + str(2, x, 290, 40) : str(2, x, 290, 40) + str(3, x, 380, 40)) +
             "</TextLine>";
  }
  const std::string alto =
      "<?xml version='1.0' encoding='UTF-8'?>"
      "<alto xmlns='http://www.loc.gov/standards/alto/ns-v3#'><Description><MeasurementUnit>pixel</MeasurementUnit>"
      "<OCRProcessing ID='O'><ocrProcessingStep><processingSoftware><softwareName>tesseract 5.3.0</softwareName>"
      "</processingSoftware></ocrProcessingStep></OCRProcessing></Description>"
      "<Layout><Page WIDTH='2000' HEIGHT='3000' ID='p'><PrintSpace>"
      "<TextBlock ID='b' HPOS='1340' VPOS='200' WIDTH='200' HEIGHT='260'>" +
      lines + "</TextBlock></PrintSpace></Page></Layout></alto>";
  const ImportResult r = ImportBuffer(alto, "p.xml");
  ASSERT_TRUE(r.ok) << r.error;
  const auto chars = Of(r, kNodeChar);
  ASSERT_EQ(chars.size(), 18u);
  for (int k = 6; k < 12; ++k) {
    EXPECT_EQ(chars[k]->chr.rect.left, 1440) << k;
    EXPECT_EQ(chars[k]->chr.rect.right, 1480) << k;
  }
}

pagestruct::Box AsBox(const PsRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// A line the typesetter broke short: the analysis sees its last character
// carried to the line end and keeps the paragraph going, but every output
// (records, words, the tree, hOCR) shows the boxes Tesseract gave.
TEST(ImportRules, ALineBrokenShortKeepsItsParagraphAndItsTrueBoxes) {
  // Ten syllables to a line; the second stops two cells short, because the
  // next line begins with a word of three syllables and a space.
  const std::vector<L> lines = {Row(100, 100, 10, {{4, 30}}), Row(100, 160, 8, {{4, 30}}),
                                Row(100, 220, 10, {{3, 30}}), Row(100, 280, 10, {{4, 30}})};
  for (const uint16_t mode : {uint16_t{0}, uint16_t{kModeWordRule}}) {
    SCOPED_TRACE(mode);
    pagestruct::ImportOptions o;
    o.mode = mode;
    const ImportResult r = ImportBuffer(Hocr({lines}), "p.hocr", o);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.stats.fullLines, 1);
    ASSERT_EQ(r.page.trueBoxes.size(), 1u);
    const pagestruct::PageInput::TrueBox& moved = r.page.trueBoxes[0];
    const PsRect& stretched = r.page.records[moved.record].chr.rect;
    EXPECT_EQ(moved.box, (pagestruct::Box{452, 161, 490, 199})) << "the imported box of the line's last syllable";
    EXPECT_GT(stretched.right, moved.box.right) << "the analysis sees the line full";

    // The true boxes by Tesseract's symbol index (charData2, unique here).
    std::map<int32_t, PsRect> truth;
    for (const IodRecord& rec : r.page.records)
      if (rec.type == kNodeChar && rec.chr.code != ' ') truth[rec.chr.charData2] = rec.chr.rect;
    truth[r.page.records[moved.record].chr.charData2] = {moved.box.left, moved.box.top, moved.box.right,
                                                         moved.box.bottom};

    const pagestruct::Document doc = pagestruct::Analyze(r.page);
    ASSERT_EQ(doc.result, kDocOk);
    EXPECT_EQ(doc.Paragraphs().size(), 1u) << "the paragraph runs on";
    pagestruct::PageInput plain = r.page;
    plain.trueBoxes.clear();
    const pagestruct::Document seen = pagestruct::Analyze(plain);
    ASSERT_EQ(seen.records.size(), doc.records.size());
    size_t checked = 0;
    for (size_t k = 0; k < doc.records.size(); ++k) {
      const UdaNode& a = doc.records[k];
      if (a.type == kNodeChar && a.chr.code != ' ') {
        ASSERT_TRUE(truth.count(a.chr.charData2)) << k;
        EXPECT_EQ(AsBox(a.chr.rect), AsBox(truth[a.chr.charData2])) << "output record " << k;
        ++checked;
      } else if (a.type == kNodeWord) {
        PsRect u = doc.records[k + 1].chr.rect;
        for (uint32_t j = 1; j < a.word.charCount; ++j) {
          const PsRect& c = doc.records[k + 1 + j].chr.rect;
          u = {std::min(u.left, c.left), std::min(u.top, c.top), std::max(u.right, c.right),
               std::max(u.bottom, c.bottom)};
        }
        EXPECT_EQ(AsBox(a.word.rect), AsBox(u)) << "word record " << k;
      }
      // Apart from those boxes, the records are the analysis' own.
      UdaNode b = seen.records[k];
      if (b.type == kNodeChar) b.chr.rect = a.chr.rect;
      if (b.type == kNodeWord) b.word.rect = a.word.rect;
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "output record " << k;
    }
    EXPECT_EQ(checked, truth.size());
    if (mode) {
      EXPECT_EQ(doc.All(pagestruct::NodeKind::kWord).size(), 8u);
    }

    // The tree: every character node has its record's box, and every
    // container the union of its children's.
    std::function<void(const pagestruct::Node&)> walk = [&](const pagestruct::Node& n) {
      if (n.kind == pagestruct::NodeKind::kChar) {
        EXPECT_EQ(n.box, AsBox(doc.records[static_cast<size_t>(n.record)].chr.rect));
        return;
      }
      pagestruct::Box u;
      bool any = false;
      for (const pagestruct::Node& c : n.children) {
        walk(c);
        if (c.box.Empty()) continue;
        u = any ? pagestruct::Box{std::min(u.left, c.box.left), std::min(u.top, c.box.top),
                                  std::max(u.right, c.box.right), std::max(u.bottom, c.box.bottom)}
                : c.box;
        any = true;
      }
      if (any) {
        EXPECT_EQ(n.box, u) << pagestruct::KindName(n.kind);
      }
    };
    walk(doc.root);
    const std::vector<const pagestruct::Node*> docLines = doc.All(pagestruct::NodeKind::kLine);
    ASSERT_EQ(docLines.size(), 4u);
    EXPECT_EQ(docLines[1]->box.right, 490) << "the short line ends where its ink ends";

    // hOCR: the true box is written, and read back the records are the same.
    pagestruct::FormatOptions fo;
    fo.confidences = true;
    const std::string hocr = pagestruct::ToHocr(doc, fo);
    EXPECT_NE(hocr.find("x_bboxes 452 161 490 199"), std::string::npos);
    EXPECT_EQ(hocr.find(Box(452, 161, stretched.right, 199)), std::string::npos);
    const ImportResult back = ImportBuffer(hocr, "own.hocr");
    ASSERT_TRUE(back.ok) << back.error;
    ASSERT_EQ(back.records.size(), doc.records.size());
    EXPECT_EQ(std::memcmp(back.records.data(), doc.records.data(), doc.records.size() * sizeof(UdaNode)), 0);
  }
}

// A line of one glyph, all that Tesseract kept of a row of body text
// between rows it lost: the analysis makes a block of one line a title and
// reads it first. Thin across the line for the analysis, it stays in its
// place in the column, and every output shows its true box.
TEST(ImportRules, ALoneGlyphIsReadInItsPlaceWithItsTrueBox) {
  std::vector<L> rows;
  for (int y = 100; y <= 340; y += 60) rows.push_back(Row(100, y, 10));
  L lone;  // rows 400 and 520 are lost
  lone.words.push_back({{"하", 100, 460, 138, 500}});
  rows.push_back(lone);
  for (int y = 580; y <= 760; y += 60) rows.push_back(Row(100, y, 10));
  const ImportResult r = ImportBuffer(Hocr({rows}), "p.hocr");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.stats.loneGlyphs, 1);
  ASSERT_EQ(r.page.trueBoxes.size(), 1u);
  EXPECT_EQ(r.page.trueBoxes[0].box, (pagestruct::Box{100, 460, 138, 500}));
  EXPECT_LT(r.page.records[r.page.trueBoxes[0].record].chr.rect.bottom -
                r.page.records[r.page.trueBoxes[0].record].chr.rect.top, 40);

  const pagestruct::Document doc = pagestruct::Analyze(r.page);
  ASSERT_EQ(doc.result, kDocOk);
  uint16_t zone = 0;
  int before = -1, after = -1, at = -1;
  for (size_t k = 0; k < doc.records.size(); ++k) {
    const UdaNode& n = doc.records[k];
    if (n.type == kNodeZone) zone = n.zone.zoneKind;
    if (n.type != kNodeChar || n.chr.code == ' ') continue;
    if (n.chr.code == 0xD558) {  // 하
      at = static_cast<int>(k);
      EXPECT_NE(zone, kZoneTitle) << "the lone glyph is no title";
      EXPECT_EQ(AsBox(n.chr.rect), (pagestruct::Box{100, 460, 138, 500}));
    } else if (n.chr.rect.top < 460) {
      before = std::max(before, static_cast<int>(k));
    } else if (after < 0) {
      after = static_cast<int>(k);
    }
  }
  EXPECT_LT(before, at) << "read after the rows above it";
  EXPECT_LT(at, after) << "and before the rows below it";
}

// Real Tesseract output of the dev pages, when ../shared is there.
TEST(ImportRealPages, TesseractHocrAndAltoOfDevPages) {
  const std::filesystem::path dev = "../shared/realworld-dev/tess";
  if (!std::filesystem::exists(dev)) GTEST_SKIP() << dev << " is missing";
  for (const char* page : {"dev_ko_h3_01", "dev_ja_v2_01"}) {
    for (const char* ext : {".hocr", ".xml"}) {
      const ImportResult r = pagestruct::ImportFile((dev / (std::string(page) + ext)).string());
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.format, ext[1] == 'h' ? ImportFormat::kTesseractHocr : ImportFormat::kTesseractAlto);
      EXPECT_GT(r.stats.outChars, 1200) << page << ext;
      const pagestruct::Document doc = pagestruct::Analyze(r.page);
      ASSERT_EQ(doc.result, kDocOk) << page << ext;
      EXPECT_GE(doc.Paragraphs().size(), 5u) << page << ext;
    }
  }
}

// The page image gives the characters their ink along the line.
TEST(ImportRealPages, InkBoxesFromThePageImage) {
  const std::filesystem::path dev = "../shared/realworld-dev";
  if (!std::filesystem::exists(dev)) GTEST_SKIP() << dev << " is missing";
  pagestruct::ImportOptions o;
  o.image = (dev / "pages/dev_ja_h2_01.png").string();
  const ImportResult r = pagestruct::ImportFile((dev / "tess/dev_ja_h2_01.hocr").string(), o);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_GT(r.stats.inkBoxChars, r.stats.outChars * 3 / 4);
  EXPECT_EQ(pagestruct::Analyze(r.page).result, kDocOk);
  // An image of another page is refused by name.
  o.image = (dev / "pages/dev_ja_v1_01.png").string();
  const ImportResult wrong = pagestruct::ImportFile((dev / "tess/dev_ja_h2_01.hocr").string(), o);
  EXPECT_FALSE(wrong.ok);
  EXPECT_NE(wrong.error.find("dev_ja_v1_01.png: the image is 2150 x 3035, the page 2480 x 3508"), std::string::npos)
      << wrong.error;
}

}  // namespace
