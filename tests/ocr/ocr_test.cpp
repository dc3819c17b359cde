// The ink geometry on small drawn images, Tesseract on a few dev pages,
// and the bad inputs.
#include <allheaders.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ocr/ink.h"
#include "ocr/line_breaks.h"
#include "pagestruct/ocr.h"

namespace {

using pagestruct::Box;
using namespace pagestruct::ocr;

// A white grey image to draw black rectangles into.
struct Canvas {
  int32_t w, h;
  std::vector<uint8_t> px;
  Canvas(int32_t width, int32_t height) : w(width), h(height), px(static_cast<size_t>(width) * height, 255) {}
  void Fill(int32_t l, int32_t t, int32_t r, int32_t b) {
    for (int32_t y = t; y < b; ++y)
      for (int32_t x = l; x < r; ++x) px[static_cast<size_t>(y) * w + x] = 0;
  }
  // A glyph of size s at (x, y): two strokes with a gap between them,
  // as a Hangul syllable or a kanji is drawn in parts.
  void Glyph(int32_t x, int32_t y, int32_t s) {
    Fill(x, y, x + s * 2 / 5, y + s);
    Fill(x + s / 2, y, x + s, y + s);
  }
  InkPage Ink() const { return FindInk(px.data(), w, h, w); }
};

std::string BoxStr(const Box& b) {
  return "[" + std::to_string(b.left) + "," + std::to_string(b.top) + "," + std::to_string(b.right) + "," +
         std::to_string(b.bottom) + "]";
}

TEST(Ink, ComponentsAreEightConnectedWithTheirBoxes) {
  Canvas c(40, 20);
  c.Fill(2, 2, 6, 6);
  c.Fill(6, 6, 9, 9);  // meets the first only at a corner
  c.Fill(20, 3, 30, 15);
  const InkPage ink = c.Ink();
  ASSERT_EQ(ink.components.size(), 2u);
  EXPECT_EQ(ink.components[0].box, (Box{2, 2, 9, 9}));
  EXPECT_EQ(ink.components[0].area, 16 + 9);
  EXPECT_EQ(ink.components[1].box, (Box{20, 3, 30, 15}));
  int32_t runs = 0;
  for (const Component& k : ink.components) runs += k.runCount;
  EXPECT_EQ(runs, static_cast<int32_t>(ink.runs.size()));
}

// Two columns of three lines, words of three glyphs; word spaces stay
// inside a line, the gutter cuts it.
Canvas TwoColumns(int32_t s, int32_t gutter, bool transpose) {
  const int32_t pitch = s * 2, gap = s / 8, space = s / 2;
  const int32_t colWidth = 3 * (3 * (s + gap) + space);
  Canvas c(transpose ? 3 * pitch + 2 * s : 2 * colWidth + gutter + 2 * s,
           transpose ? 2 * colWidth + gutter + 2 * s : 3 * pitch + 2 * s);
  for (int col = 0; col < 2; ++col)
    for (int line = 0; line < 3; ++line) {
      int32_t x = s + col * (colWidth + gutter);
      const int32_t y = s + line * pitch;
      for (int word = 0; word < 3; ++word) {
        for (int g = 0; g < 3; ++g) {
          if (transpose) {
            // Vertical lines read top to bottom, the first on the right.
            const int32_t vx = c.w - s - (line + 1) * pitch + (pitch - s);
            for (int32_t yy = 0; yy < s; ++yy)
              for (int32_t xx = 0; xx < s; ++xx)
                if (xx < s * 2 / 5 || xx >= s / 2) c.px[static_cast<size_t>(x + yy) * c.w + vx + xx] = 0;
          } else {
            c.Glyph(x, y, s);
          }
          x += s + gap;
        }
        x += space;
      }
    }
  return c;
}

TEST(Lines, HorizontalColumnsAreCutAtTheGutterNotAtWordSpaces) {
  const Canvas c = TwoColumns(40, 70, false);
  const PageLayout layout = FindLines(c.Ink(), LineWriting::kAuto);
  EXPECT_FALSE(layout.vertical);
  ASSERT_EQ(layout.lines.size(), 6u);
  for (const TextLine& l : layout.lines) {
    EXPECT_FALSE(l.vertical);
    EXPECT_EQ(l.components.size(), 18u) << BoxStr(l.box);  // 9 glyphs of 2 strokes
    EXPECT_EQ(l.box.bottom - l.box.top, 40);
  }
  EXPECT_EQ(GroupBlocks(layout.lines).size(), 2u);
}

TEST(Lines, VerticalPagesAreFoundFromTheInk) {
  const Canvas c = TwoColumns(40, 70, true);
  const PageLayout layout = FindLines(c.Ink(), LineWriting::kAuto);
  EXPECT_TRUE(layout.vertical);
  ASSERT_EQ(layout.lines.size(), 6u);
  for (const TextLine& l : layout.lines) {
    EXPECT_TRUE(l.vertical);
    EXPECT_EQ(l.components.size(), 18u) << BoxStr(l.box);
  }
}

TEST(Lines, ARunningHeadOverVerticalTextStaysHorizontal) {
  Canvas c = TwoColumns(40, 70, true);
  Canvas page(c.w, c.h + 100);
  for (int32_t y = 0; y < c.h; ++y)
    for (int32_t x = 0; x < c.w; ++x) page.px[static_cast<size_t>(y + 100) * c.w + x] = c.px[static_cast<size_t>(y) * c.w + x];
  for (int g = 0; g < 5; ++g) page.Glyph(40 + g * 34, 30, 30);
  const PageLayout layout = FindLines(page.Ink(), LineWriting::kAuto);
  EXPECT_TRUE(layout.vertical);
  int horizontal = 0;
  for (const TextLine& l : layout.lines)
    if (!l.vertical) {
      ++horizontal;
      EXPECT_EQ(l.box, (Box{40, 30, 40 + 4 * 34 + 30, 60}));
    }
  EXPECT_EQ(horizontal, 1);
  EXPECT_EQ(layout.lines.size(), 7u);
}

TEST(Lines, RulesAndPicturesAreNoText) {
  Canvas c(800, 400);
  for (int g = 0; g < 10; ++g) c.Glyph(40 + g * 45, 40, 40);
  c.Fill(40, 100, 760, 104);  // a rule
  c.Fill(40, 150, 600, 380);  // a picture, with marks inside
  const PageLayout layout = FindLines(c.Ink(), LineWriting::kHorizontal);
  ASSERT_EQ(layout.lines.size(), 1u);
  ASSERT_EQ(layout.rules.size(), 1u);
  EXPECT_EQ(layout.rules[0], (Box{40, 100, 760, 104}));
  ASSERT_EQ(layout.pictures.size(), 1u);
}

TEST(Cut, GlyphsInPartsGetOneInkBoxEach) {
  Canvas c(400, 80);
  // Full-width glyphs in two strokes, then a narrow mark (a full stop).
  for (int g = 0; g < 5; ++g) c.Glyph(10 + g * 44, 20, 40);
  c.Fill(232, 54, 238, 60);
  const InkPage ink = c.Ink();
  const PageLayout layout = FindLines(ink, LineWriting::kHorizontal);
  ASSERT_EQ(layout.lines.size(), 1u);
  const TextLine& line = layout.lines[0];
  EXPECT_EQ(InkPieces(ink, line).size(), 11u);
  std::vector<CharClass> want(5, CharClass::kFull);
  want.push_back(CharClass::kNarrow);
  const std::vector<Box> boxes = CutCharacters(ink, line, want);
  ASSERT_EQ(boxes.size(), 6u);
  for (int g = 0; g < 5; ++g) EXPECT_EQ(boxes[g], (Box{10 + g * 44, 20, 50 + g * 44, 60})) << g;
  EXPECT_EQ(boxes[5], (Box{232, 54, 238, 60}));
  // More characters than ink pieces: no cut, the caller falls back.
  EXPECT_TRUE(CutCharacters(ink, line, std::vector<CharClass>(12, CharClass::kHalf)).empty());
  // Between two glyphs only the ink there.
  EXPECT_EQ(InkBetween(ink, line, 54, 98), (Box{54, 20, 94, 60}));
}

TEST(Cut, VerticalLinesAreCutTopToBottom) {
  Canvas c(80, 400);
  for (int g = 0; g < 6; ++g) c.Fill(20, 10 + g * 44, 60, 50 + g * 44);
  const InkPage ink = c.Ink();
  const PageLayout layout = FindLines(ink, LineWriting::kVertical);
  ASSERT_EQ(layout.lines.size(), 1u);
  ASSERT_TRUE(layout.lines[0].vertical);
  const std::vector<Box> boxes = CutCharacters(ink, layout.lines[0], std::vector<CharClass>(6, CharClass::kFull));
  ASSERT_EQ(boxes.size(), 6u);
  EXPECT_EQ(boxes[3], (Box{20, 142, 60, 182}));
}

TEST(Order, RegionsAreReadBandByBandAndColumnByColumn) {
  // A head and page number, a title, two columns (the right one in two
  // blocks), a foot line.
  const std::vector<Box> boxes = {{100, 2000, 900, 2030}, {1000, 300, 1800, 1900}, {100, 300, 900, 1900},
                                  {100, 50, 600, 80},     {1700, 50, 1800, 80},    {100, 150, 1200, 250},
                                  {1000, 1950, 1800, 1990}};
  EXPECT_EQ(ReadingOrder(boxes, false), (std::vector<size_t>{3, 4, 5, 2, 1, 6, 0}));
  // Vertical: tiers top to bottom, columns right to left.
  const std::vector<Box> tiers = {{100, 100, 400, 900}, {500, 100, 900, 900}, {100, 1000, 900, 1800}};
  EXPECT_EQ(ReadingOrder(tiers, true), (std::vector<size_t>{1, 0, 2}));
}

TEST(Cut, ABoxWithoutInkTakesTheLineBandNotTheLineBox) {
  // A skewed vertical line drifting 2 px right per glyph: the line's box
  // is wide, its glyphs are not.
  std::vector<Box> boxes;
  for (int k = 0; k < 6; ++k) boxes.push_back({100 + 2 * k, 10 + 44 * k, 140 + 2 * k, 50 + 44 * k});
  std::vector<bool> inked(6, true);
  boxes[3] = {100, 142, 150, 182};  // the fallback: the whole line box across
  inked[3] = false;
  FitEmptyAcross(boxes, inked, true);
  EXPECT_EQ(boxes[3], (Box{106, 142, 146, 182}));
}

TEST(Cut, AVerticalPartHoldsNoMoreThanAGlyphAndAQuarter) {
  // Six glyphs, of which Tesseract read three: each equal part holds the
  // ink of two (84 px); it keeps 1.25 glyph sizes (50 px) about its middle.
  Canvas c(80, 400);
  for (int g = 0; g < 6; ++g) c.Fill(20, 10 + g * 44, 60, 50 + g * 44);
  const InkPage ink = c.Ink();
  const PageLayout layout = FindLines(ink, LineWriting::kVertical);
  ASSERT_EQ(layout.lines.size(), 1u);
  const std::vector<Box> boxes = FallbackBoxes(ink, layout.lines[0], std::vector<Box>(3));
  ASSERT_EQ(boxes.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(boxes[k], (Box{20, 27 + 88 * k, 60, 77 + 88 * k})) << k;
}

// ------------------------------------------------------------ line breaks

// A page of one text region on a grid of 40 px cells, glyphs 36 px: each
// line is its text (U'\u3000' an empty cell, ' ' a space) from cell 0.
pagestruct::PageInput GridPage(const std::vector<std::u32string>& lines, bool vertical,
                               const std::vector<std::pair<size_t, Box>>& boxOverrides = {}) {
  pagestruct::PageInput in;
  in.pageWidth = 2000;
  in.pageHeight = 2000;
  auto rec = [](uint16_t type) {
    IodRecord r{};
    r.type = type;
    return r;
  };
  in.records.push_back(rec(kNodePage));
  IodRecord region = rec(kNodeRegion);
  region.region.regionKind = vertical ? kRegionVerticalText : kRegionHorizontalText;
  region.region.rect = {0, 0, 2000, 2000};
  in.records.push_back(region);
  size_t charIndex = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    in.records.push_back(rec(kNodeLine));
    int32_t cell = 0;
    for (char32_t c : lines[i]) {
      if (c == U'\u3000') {
        ++cell;
        continue;
      }
      IodRecord ch = rec(kNodeChar);
      ch.chr.code = static_cast<uint16_t>(c);
      if (c != U' ') {
        const int32_t along = 100 + 40 * cell, across = vertical ? 1800 - 80 * static_cast<int32_t>(i)
                                                                 : 100 + 80 * static_cast<int32_t>(i);
        Box b = vertical ? Box{across, along, across + 36, along + 36} : Box{along, across, along + 36, across + 36};
        for (const auto& [k, o] : boxOverrides)
          if (k == charIndex) b = o;
        ch.chr.rect = {b.left, b.top, b.right, b.bottom};
        ++charIndex;
      }
      in.records.push_back(ch);
      ++cell;
    }
  }
  return in;
}

// The end along the line of each line's last character.
std::vector<int32_t> LineEnds(const pagestruct::PageInput& in, bool vertical) {
  std::vector<int32_t> ends;
  for (const IodRecord& r : in.records) {
    if (r.type == kNodeLine) ends.push_back(0);
    if (r.type == kNodeChar && r.chr.code != ' ') ends.back() = vertical ? r.chr.rect.bottom : r.chr.rect.right;
  }
  return ends;
}

TEST(LineBreaks, ALineIsFullWhenTheNextLinesFirstUnitWouldNotHaveFitted) {
  // Ten cells to a line, which ends at 100 + 9 * 40 + 36 = 496.
  const std::u32string full = U"亜亜亜亜亜亜亜亜亜亜";
  const std::u32string oneShort = U"亜亜亜亜亜亜亜亜亜";
  struct Case {
    const char* what;
    std::u32string next;
    bool vertical;
    bool filled;
  };
  const Case cases[] = {
      {"a character and a full stop do not fit one cell", U"す。亜亜亜亜亜亜亜亜", true, true},
      {"a small kana goes with the character before it", U"シャ亜亜亜亜亜亜亜亜", true, true},
      {"one plain character fits: the paragraph ends", U"亜亜亜亜亜亜亜亜亜亜", true, false},
      {"an indented line begins a paragraph", U"\u3000す。亜亜亜亜亜亜亜", true, false},
      {"the same across a horizontal page", U"す。亜亜亜亜亜亜亜亜", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pagestruct::PageInput in = GridPage({full, oneShort, c.next, full}, c.vertical);
    EXPECT_EQ(FillBrokenLines(in), c.filled ? 1 : 0);
    EXPECT_EQ(LineEnds(in, c.vertical)[1], c.filled ? 496 : 456);
  }
  // Tesseract read a small kana as its full-size form: the ink decides.
  // Line 2's second character (after 10 + 9 + 1) has a small glyph.
  pagestruct::PageInput in = GridPage({full, oneShort, U"シヨ亜亜亜亜亜亜亜亜", full}, true,
                                      {{20, Box{1646, 144, 1666, 164}}});
  EXPECT_EQ(FillBrokenLines(in), 1);
  // Spaced text (Korean): a word of three syllables and its space do not
  // fit two cells; a word of one syllable does.
  const std::u32string twoShort = U"가가가 가가가가";
  for (const auto& [next, filled] : {std::pair{std::u32string(U"나나나 가가가가가가"), true},
                                     std::pair{std::u32string(U"나 가가가가가가가가"), false}}) {
    pagestruct::PageInput k = GridPage({U"가가가가 가가가가가", twoShort, next, U"가가가가 가가가가가"}, true);
    EXPECT_EQ(FillBrokenLines(k), filled ? 1 : 0);
  }
  // The paragraph runs on in the analysis.
  const std::vector<std::u32string> page = {U"\u3000亜亜亜亜亜亜亜亜亜", full, oneShort, U"す。亜亜亜亜亜亜亜亜",
                                            full, U"亜亜亜"};
  pagestruct::PageInput broken = GridPage(page, true);
  // The short line ends in a character outside the BMP (two records).
  size_t lastOfShort = 0;
  for (size_t i = 0, line = 0; i < broken.records.size(); ++i) {
    line += broken.records[i].type == kNodeLine;
    if (line == 3 && broken.records[i].type == kNodeChar) lastOfShort = i;
  }
  broken.records[lastOfShort].chr.code = 0xD840;  // U+2000B
  IodRecord low = broken.records[lastOfShort];
  low.chr.code = 0xDC0B;
  broken.records.insert(broken.records.begin() + static_cast<ptrdiff_t>(lastOfShort) + 1, low);
  const pagestruct::PageInput original = broken;
  EXPECT_EQ(pagestruct::Analyze(broken).Paragraphs().size(), 2u);
  FillBrokenLines(broken);
  ASSERT_EQ(broken.trueBoxes.size(), 2u);
  EXPECT_EQ(broken.trueBoxes[0].record, lastOfShort);
  EXPECT_GT(broken.records[lastOfShort].chr.rect.bottom, original.records[lastOfShort].chr.rect.bottom);
  const pagestruct::Document doc = pagestruct::Analyze(broken);
  EXPECT_EQ(doc.Paragraphs().size(), 1u);
  // Every output shows the true boxes.
  auto chars = [](const auto& records) {
    std::vector<std::string> v;
    for (const auto& r : records)
      if (r.type == kNodeChar)
        v.push_back(std::to_string(r.chr.code) + BoxStr({r.chr.rect.left, r.chr.rect.top, r.chr.rect.right,
                                                         r.chr.rect.bottom}));
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(chars(doc.records), chars(original.records));
  const std::vector<const pagestruct::Node*> lines = doc.All(pagestruct::NodeKind::kLine);
  ASSERT_EQ(lines.size(), page.size());
  const PsRect& t = original.records[lastOfShort].chr.rect;
  EXPECT_EQ(lines[2]->box.bottom, t.bottom);
  EXPECT_EQ(lines[2]->children.back().box, (Box{t.left, t.top, t.right, t.bottom}));
  EXPECT_EQ(lines[2]->children.back().code, U'\U0002000B');
}

// ------------------------------------------------------------ Tesseract

const std::filesystem::path kDev = "../shared/realworld-dev/pages";

struct GtChar {
  char32_t code;
  Box box;
};

// The characters of a dev page's ground truth (code and box only).
std::vector<GtChar> ReadGt(const std::filesystem::path& path) {
  std::ifstream f(path);
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<GtChar> out;
  const size_t start = s.find("\"chars\"");
  size_t i = s.find('[', start) + 1;
  while (true) {
    const size_t open = s.find('[', i);
    const size_t close = s.find(']', i);
    if (open == std::string::npos || close < open) break;
    long v[5];
    const char* p = s.c_str() + open + 1;
    char* end = nullptr;
    for (long& x : v) {
      x = std::strtol(p, &end, 10);
      p = end + 1;
    }
    out.push_back({static_cast<char32_t>(v[0]), {static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                                                   static_cast<int32_t>(v[3]), static_cast<int32_t>(v[4])}});
    i = s.find(']', open) + 1;
  }
  return out;
}

// Share of ground-truth characters whose centre lies in an output box.
double Matched(const pagestruct::PageInput& page, const std::vector<GtChar>& gt, double* sameCode) {
  std::vector<std::pair<char32_t, Box>> got;
  for (const IodRecord& r : page.records)
    if (r.type == kNodeChar && r.chr.rect.right > r.chr.rect.left)
      got.push_back({r.chr.code, {r.chr.rect.left, r.chr.rect.top, r.chr.rect.right, r.chr.rect.bottom}});
  int matched = 0, same = 0;
  for (const GtChar& g : gt) {
    const int32_t cx = (g.box.left + g.box.right) / 2, cy = (g.box.top + g.box.bottom) / 2;
    for (const auto& [code, b] : got)
      if (cx >= b.left && cx < b.right && cy >= b.top && cy < b.bottom) {
        ++matched;
        same += code == g.code;
        break;
      }
  }
  *sameCode = gt.empty() ? 0 : static_cast<double>(same) / gt.size();
  return gt.empty() ? 0 : static_cast<double>(matched) / gt.size();
}

TEST(Tesseract, DevPagesAreReadLineByLine) {
  if (!std::filesystem::exists(kDev)) GTEST_SKIP() << kDev << " is missing";
  struct Case {
    const char* page;
    const char* lang;
    bool vertical;
  };
  // A Korean two-column page (where Tesseract's own layout loses text)
  // and a Japanese vertical page with its horizontal running head.
  for (const Case& c : {Case{"dev_ko_h2_02", "kor", false}, Case{"dev_ja_v1_02", "jpn", true}}) {
    SCOPED_TRACE(c.page);
    pagestruct::OcrOptions o;
    o.languages = c.lang;
    const pagestruct::OcrResult r = pagestruct::Recognise((kDev / (std::string(c.page) + ".png")).string(), o);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.pages.size(), 1u);
    const pagestruct::OcrPage& p = r.pages[0];
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.stats.vertical, c.vertical);
    EXPECT_EQ(p.page.resolution, 300);
    double same = 0;
    const double matched = Matched(p.page, ReadGt(kDev / (std::string(c.page) + ".gt.json")), &same);
    EXPECT_GE(matched, 0.97);
    EXPECT_GE(same, 0.90);
    EXPECT_GE(p.stats.inkBoxChars, p.stats.chars * 9 / 10);
    // Confidences in charData1, symbol indices in charData2, in order.
    int32_t next = 0;
    for (const IodRecord& rec : p.page.records) {
      if (rec.type != kNodeChar || rec.chr.code == ' ') continue;
      EXPECT_LE(rec.chr.charData1, 10000);
      EXPECT_EQ(rec.chr.charData2, next++);
    }
    const pagestruct::Document doc = pagestruct::Analyze(p.page);
    EXPECT_EQ(doc.result, kDocOk);
    EXPECT_FALSE(doc.All(pagestruct::NodeKind::kHeader).empty());
  }
}

// ------------------------------------------------------------ bad input

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    path = std::filesystem::temp_directory_path() /
           ("pagestruct_ocr_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

void WriteWhite(const std::string& path, int format, int pages = 1) {
  Pix* pix = pixCreate(300, 200, 8);
  pixSetAll(pix);
  pixSetResolution(pix, 300, 300);
  if (format == IFF_TIFF_ZIP) {
    for (int i = 0; i < pages; ++i) pixWriteTiff(path.c_str(), pix, IFF_TIFF_ZIP, i == 0 ? "w" : "a");
  } else {
    pixWrite(path.c_str(), pix, format);
  }
  pixDestroy(&pix);
}

TEST(BadInput, EachFaultIsNamedWithItsStatus) {
  TempDir dir;
  const std::string notImage = (dir.path / "notes.png").string();
  std::ofstream(notImage) << "not an image\n";
  const std::string truncated = (dir.path / "cut.png").string();
  {
    std::ofstream f(truncated, std::ios::binary);
    f << "\x89PNG\r\n\x1a\n";  // a PNG signature and nothing after it
  }
  const std::string white = (dir.path / "white.png").string();
  WriteWhite(white, IFF_PNG);
  const std::string tiff = (dir.path / "two.tif").string();
  WriteWhite(tiff, IFF_TIFF_ZIP, 2);

  pagestruct::Recogniser rec;
  struct Case {
    std::string path;
    bool fileOk;
    pagestruct::OcrStatus status;
    const char* says;
  };
  for (const Case& c : {Case{(dir.path / "missing.png").string(), false, pagestruct::OcrStatus::kUnreadable,
                             "cannot open"},
                        Case{notImage, false, pagestruct::OcrStatus::kUnreadable, "not an image"},
                        Case{truncated, false, pagestruct::OcrStatus::kUnreadable, "cut.png"},
                        Case{dir.path.string(), false, pagestruct::OcrStatus::kUnreadable, "not a file"},
                        Case{white, true, pagestruct::OcrStatus::kEmptyPage, "no text"}}) {
    SCOPED_TRACE(c.path);
    const pagestruct::OcrResult r = rec.Recognise(c.path);
    EXPECT_EQ(r.ok, c.fileOk);
    const std::string& error = c.fileOk ? (r.pages.empty() ? r.error : r.pages[0].error) : r.error;
    const pagestruct::OcrStatus status = c.fileOk && !r.pages.empty() ? r.pages[0].status : r.status;
    EXPECT_EQ(status, c.status);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
  }
  // Every page of a TIFF is read, each with its own verdict.
  const pagestruct::OcrResult r = rec.Recognise(tiff);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.pages.size(), 2u);
  EXPECT_EQ(r.pages[1].index, 1);
  EXPECT_NE(r.pages[1].error.find("page 2"), std::string::npos) << r.pages[1].error;
}

TEST(BadInput, AMissingLanguageNamesItsDebianPackage) {
  EXPECT_EQ(pagestruct::TesseractLanguagePackage("chi_sim_vert"), "tesseract-ocr-chi-sim-vert");
  Canvas c(400, 100);
  for (int g = 0; g < 5; ++g) c.Glyph(20 + g * 44, 30, 40);
  TempDir dir;
  const std::string path = (dir.path / "glyphs.png").string();
  Pix* pix = pixCreate(c.w, c.h, 8);
  for (int32_t y = 0; y < c.h; ++y)
    for (int32_t x = 0; x < c.w; ++x) pixSetPixel(pix, x, y, c.px[static_cast<size_t>(y) * c.w + x]);
  pixWrite(path.c_str(), pix, IFF_PNG);  // no resolution in the file
  pixDestroy(&pix);
  pagestruct::OcrOptions o;
  o.languages = "kor+xx_nonesuch";
  const pagestruct::OcrResult r = pagestruct::Recognise(path, o);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.pages.size(), 1u);
  EXPECT_EQ(r.pages[0].status, pagestruct::OcrStatus::kMissingLanguage);
  EXPECT_NE(r.pages[0].error.find("tesseract-ocr-xx-nonesuch"), std::string::npos) << r.pages[0].error;
  ASSERT_FALSE(r.pages[0].warnings.empty());
  EXPECT_NE(r.pages[0].warnings[0].find("300 dpi assumed"), std::string::npos);
}

}  // namespace
