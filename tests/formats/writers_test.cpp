// The hOCR, ALTO and PAGE writers: a small hand-built page whose every
// mapping is asserted, then synthetic pages of every kind, both writing
// directions and a skewed page, checked for what the schemas cannot see
// (references, boxes inside their parents, text at each level) and
// validated by xmllint against the official schemas in ../shared/schemas.
#include "pagestruct/formats.h"
#include "pagestruct/import.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "formats/checks.h"
#include "page_io.h"
#include "synth.h"

namespace {

namespace fs = std::filesystem;
using pagestruct::Box;
using pagestruct::Document;
using pagestruct::Format;
using pagestruct::FormatOptions;
using pagestruct::Node;
using pagestruct::NodeKind;
using pagestruct::Writing;

const Format kFormats[] = {Format::kHocr, Format::kAlto, Format::kPage};

// --- a hand-built page -------------------------------------------------------

Node Make(NodeKind kind, std::vector<Node> children = {}, Writing w = Writing::kHorizontal) {
  Node n;
  n.kind = kind;
  n.writing = w;
  n.children = std::move(children);
  return n;
}

Node Char(char32_t code, Box box, uint16_t d1 = 0, int32_t d2 = 0) {
  Node c = Make(NodeKind::kChar);
  c.code = code;
  c.box = c.libraryBox = box;
  c.charData1 = d1;
  c.charData2 = d2;
  c.recordCount = 1;
  return c;
}

// Characters in a row (or a column) of 20-pixel cells from (x, y).
std::vector<Node> Row(const std::u32string& text, int x, int y, bool vertical = false, uint16_t conf = 9000) {
  std::vector<Node> out;
  for (char32_t c : text) {
    if (c == U' ') {
      out.push_back(Char(c, Box{}));
    } else {
      out.push_back(Char(c, Box{x, y, x + 20, y + 20}, conf));
    }
    (vertical ? y : x) += 22;
  }
  return out;
}

Node Word(std::vector<Node> chars) {
  Node w = Make(NodeKind::kWord, std::move(chars));
  w.recordCount = 1;
  return w;
}

Node Line(std::vector<Node> items, Writing w = Writing::kHorizontal) {
  Node l = Make(NodeKind::kLine, std::move(items), w);
  l.recordCount = 1;
  return l;
}

Node Par(pagestruct::Continuity c, std::vector<Node> lines, Writing w = Writing::kHorizontal) {
  Node p = Make(NodeKind::kParagraph, std::move(lines), w);
  p.continuity = c;
  p.continuityCode = static_cast<uint16_t>(2 + static_cast<int>(c));
  p.alignment = pagestruct::Alignment::kFull;
  p.alignmentCode = 3;
  p.firstIndent = 22;
  p.recordCount = 1;
  return p;
}

Node WithRect(Node n, Box rect, int records = 1) {
  n.libraryBox = rect;
  n.recordCount = records;
  return n;
}

// Boxes as the model makes them: the union of the children's, else the
// node's own rectangle; words keep theirs.
void Finish(Node& n, int& blockOrder, int& parOrder) {
  if (n.kind == NodeKind::kTitle || n.kind == NodeKind::kTextBlock || n.kind == NodeKind::kTable ||
      n.kind == NodeKind::kPicture || n.kind == NodeKind::kRule) {
    n.order = blockOrder++;
  }
  if (n.kind == NodeKind::kParagraph) n.order = parOrder++;
  if (n.kind == NodeKind::kChar) return;
  bool any = false;
  Box b;
  for (Node& c : n.children) {
    Finish(c, blockOrder, parOrder);
    if (c.box.Empty()) continue;
    if (!any) {
      b = c.box;
      any = true;
    }
    b.left = std::min(b.left, c.box.left);
    b.top = std::min(b.top, c.box.top);
    b.right = std::max(b.right, c.box.right);
    b.bottom = std::max(b.bottom, c.box.bottom);
  }
  n.box = any ? b : n.libraryBox;
  if (n.kind == NodeKind::kWord) n.libraryBox = n.box;
}

// A header; an article of a title and two columns, a paragraph running on
// from the first into the second; a 2x2 table whose last row is one cell;
// a picture, a rule, a vertical block of a paragraph and a line beside it,
// and a footer. One
// character sticks out of the page, one is outside the BMP, one is a lone
// surrogate.
Document HandPage() {
  using pagestruct::Continuity;
  Document doc;
  doc.page.width = 1000;
  doc.page.height = 1400;
  doc.page.resolution = 300;
  doc.page.pageData1 = 7;
  Node& root = doc.root;
  root.kind = NodeKind::kPage;
  root.libraryBox = Box{0, 0, 1000, 1400};

  Node header = WithRect(Make(NodeKind::kHeader, {Make(NodeKind::kColumn, {WithRect(
                                                     Make(NodeKind::kTextBlock, {Line(Row(U"머리말", 100, 20))}),
                                                     Box{100, 20, 166, 40})})}),
                         Box{100, 20, 166, 40});
  Node title = WithRect(Make(NodeKind::kTitle, {Line(Row(U"제목", 100, 80))}), Box{100, 80, 142, 100}, 2);
  std::vector<Node> first = Row(U"가나", 100, 140);
  std::vector<Node> l1;
  l1.push_back(Word(first));
  l1.push_back(Char(U' ', Box{}));
  l1.push_back(Word(Row(U"다", 166, 140)));
  Node col1 = Make(NodeKind::kColumn,
                   {WithRect(Make(NodeKind::kTextBlock, {Par(Continuity::kOpenEnd, {Line(l1)})}), Box{90, 130, 480, 170})});
  std::vector<Node> l2 = Row(U"라마", 520, 140);
  l2.push_back(Char(0x20000, Box{564, 140, 584, 160}, 5000));  // outside the BMP
  l2.push_back(Char(0xD800, Box{586, 140, 606, 160}));         // a lone surrogate
  Node col2 = Make(NodeKind::kColumn,
                   {WithRect(Make(NodeKind::kTextBlock, {Par(Continuity::kOpenStart, {Line(l2)})}), Box{510, 130, 900, 170})});
  Node set = Make(NodeKind::kColumnSet, {col1, col2});
  set.columnCount = 2;
  set.columnWidth = 390;
  set.columnGap = 30;
  set.recordCount = 1;
  set.libraryBox = Box{90, 130, 900, 170};
  Node article = Make(NodeKind::kArticle, {title, set});

  auto cell = [](Box r, std::u32string text, int x, int y) {
    Node c = WithRect(Make(NodeKind::kCell, {Line(Row(text, x, y))}), r);
    c.cellData = 3;
    return c;
  };
  Node table = WithRect(Make(NodeKind::kTable, {cell(Box{100, 300, 300, 350}, U"갑", 110, 310),
                                                 cell(Box{300, 300, 500, 350}, U"을", 310, 310),
                                                 cell(Box{100, 350, 500, 400}, U"병정", 110, 360)}),
                        Box{100, 300, 500, 400}, 2);
  Node picture = WithRect(Make(NodeKind::kPicture), Box{-50, 500, 400, 800}, 2);  // partly off the page
  Node rule = WithRect(Make(NodeKind::kRule), Box{100, 820, 900, 824}, 2);
  const Writing v = Writing::kVertical;
  Node vertical = WithRect(
      Make(NodeKind::kTextBlock,
           {Par(Continuity::kWhole, {Line(Row(U"縦書きの", 860, 900, true), v), Line(Row(U"次の行", 830, 900, true), v)}, v),
            Line(Row(U"終", 830, 970, true), v)},  // a line beside the paragraph
           v),
      Box{820, 890, 890, 1000});
  std::vector<Node> off = Row(U"꼬리", 980, 1360);  // the second character leaves the page
  off.push_back(Char(U'、', Box{990, 1365, 990, 1380}));  // a box of no width, as recognisers give
  Node footer = WithRect(Make(NodeKind::kFooter, {Make(NodeKind::kColumn, {WithRect(
                                                     Make(NodeKind::kTextBlock, {Line(off)}), Box{980, 1360, 1024, 1380})})}),
                         Box{980, 1360, 1024, 1380});
  root.children = {header, article, table, picture, rule, vertical, footer};
  int blocks = 0, pars = 0;
  Finish(root, blocks, pars);
  return doc;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- validation with xmllint ---------------------------------------------------

fs::path Schemas() { return fs::absolute("../shared/schemas"); }

bool HaveXmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

const char* kXhtmlDtd = "/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-xhtml1-20020801/xhtml1-transitional.dtd";

// xmllint over the files; its exit status and what it printed.
std::pair<int, std::string> Xmllint(Format f, const std::vector<fs::path>& files) {
  const fs::path s = Schemas();
  std::string cmd;
  if (f == Format::kHocr) {
    cmd = "env -u XML_CATALOG_FILES xmllint --nonet --noout --valid";
  } else {
    cmd = "XML_CATALOG_FILES='" + (s / "catalog.xml").string() + "' xmllint --nonet --noout --schema '" +
          (s / (f == Format::kAlto ? "alto-4-4.xsd" : "pagecontent-2019-07-15.xsd")).string() + "'";
  }
  for (const fs::path& p : files) cmd += " '" + p.string() + "'";
  cmd += " 2>&1";
  std::string out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return {-1, "popen failed"};
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Skips the test unless xmllint and the schemas (and, for hOCR, the XHTML
// DTD) are at hand.
#define SKIP_WITHOUT_VALIDATOR()                                                           \
  do {                                                                                     \
    if (!fs::exists(Schemas() / "catalog.xml")) GTEST_SKIP() << "no ../shared/schemas";  \
    if (!HaveXmllint()) GTEST_SKIP() << "no xmllint (Debian libxml2-utils)";              \
    if (!fs::exists(kXhtmlDtd)) GTEST_SKIP() << "no XHTML DTD (Debian w3c-sgml-lib)";     \
  } while (0)

class TempDir {
 public:
  TempDir() {
    std::string t = (fs::temp_directory_path() / "pagestruct-formats-XXXXXX").string();
    if (mkdtemp(t.data())) path_ = t;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Writes every document in every format and validates each format's files
// with one xmllint run.
void ExpectValid(const std::vector<std::pair<std::string, Document>>& docs, const FormatOptions& options) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (Format f : kFormats) {
    std::vector<fs::path> files;
    for (const auto& [name, doc] : docs) {
      fs::path p = dir.path() / (name + pagestruct::FormatExtension(f));
      std::ofstream(p) << pagestruct::Write(doc, f, options);
      files.push_back(p);
    }
    auto [rc, out] = Xmllint(f, files);
    EXPECT_EQ(rc, 0) << pagestruct::FormatName(f) << ":\n" << out.substr(0, 4000);
  }
}

void ExpectSound(const Document& doc, const FormatOptions& options) {
  for (Format f : kFormats) {
    const std::string text = pagestruct::Write(doc, f, options);
    std::vector<std::string> problems = f == Format::kHocr   ? fmtcheck::CheckHocr(text, doc)
                                        : f == Format::kAlto ? fmtcheck::CheckAlto(text, doc)
                                                             : fmtcheck::CheckPage(text, doc);
    std::string all;
    for (const std::string& p : problems) all += "\n  " + p;
    EXPECT_TRUE(problems.empty()) << pagestruct::FormatName(f) << ":" << all;
  }
}

// --- synthetic pages -----------------------------------------------------------

struct Page {
  std::string name;
  Document doc;
};

// Every kind straight and skewed; horizontal and vertical columns in the
// other modes too; the worst-case kinds in mode 3.
std::vector<std::pair<std::string, Document>> SyntheticPages() {
  std::vector<std::pair<std::string, Document>> pages;
  uint64_t seed = 11;
  for (const std::string& kind : pstool::SynthKinds()) {
    for (double skew : {0.0, 1.5}) {
      for (uint16_t mode : {0, 1, 2}) {
        if (mode != 0 && (skew != 0 || (kind != "columns" && kind != "vertical" && kind != "mixed"))) continue;
        pstool::SynthOptions opt;
        opt.kind = kind;
        opt.seed = seed++;
        opt.columns = mode == 0 ? 2 : 3;
        opt.skewDegrees = skew;
        pstool::SynthPage sp;
        std::string error;
        EXPECT_TRUE(pstool::Synthesize(opt, sp, error)) << error;
        pagestruct::PageInput in;
        in.records = sp.records;
        in.resolution = sp.resolution;
        in.pageWidth = sp.pageWidth;
        in.pageHeight = sp.pageHeight;
        in.mode = mode;
        Document doc = pagestruct::Analyze(in);
        EXPECT_EQ(doc.result, kDocOk) << kind;
        pages.emplace_back(kind + "-skew" + std::to_string(static_cast<int>(skew * 10)) + "-mode" +
                               std::to_string(mode),
                           std::move(doc));
      }
    }
  }
  // The awkward ones: everything on one spot, one long line, a region per
  // character, coordinates far off the page (all clamped), huge characters,
  // and the search worst cases (far-apart pairs, staircases, crossing
  // lines, lines over the whole 32-bit plane, overlapping regions).
  std::vector<std::string> worst = pstool::WorstKinds();
  worst.insert(worst.end(), pstool::SearchWorstKinds().begin(), pstool::SearchWorstKinds().end());
  for (const std::string& kind : worst) {
    pstool::SynthOptions opt;
    opt.kind = kind;
    opt.targetChars = 200;
    pstool::SynthPage sp;
    std::string error;
    EXPECT_TRUE(pstool::Synthesize(opt, sp, error)) << error;
    Document doc = pagestruct::Analyze({sp.records, sp.resolution, sp.pageWidth, sp.pageHeight, 3});
    EXPECT_EQ(doc.result, kDocOk) << kind;
    pages.emplace_back(kind + "-mode3", std::move(doc));
  }
  return pages;
}

const std::vector<std::pair<std::string, Document>>& Pages() {
  static const std::vector<std::pair<std::string, Document>> pages = SyntheticPages();
  return pages;
}

FormatOptions Options() {
  FormatOptions o;
  o.imageFile = "0001.png";
  o.confidences = true;
  o.created = "2026-12-25T00:00:00Z";
  return o;
}

// --- tests ---------------------------------------------------------------------

TEST(Formats, NamesExtensionsAndTheDispatcher) {
  const Document doc = HandPage();
  for (Format f : kFormats) {
    Format back = Format::kHocr;
    ASSERT_TRUE(pagestruct::ParseFormat(pagestruct::FormatName(f), back));
    EXPECT_EQ(back, f);
  }
  Format f;
  EXPECT_FALSE(pagestruct::ParseFormat("xml", f));
  EXPECT_STREQ(pagestruct::FormatExtension(Format::kHocr), ".hocr");
  EXPECT_STREQ(pagestruct::FormatExtension(Format::kAlto), ".alto.xml");
  EXPECT_STREQ(pagestruct::FormatExtension(Format::kPage), ".page.xml");
  const FormatOptions o = Options();
  EXPECT_EQ(pagestruct::Write(doc, Format::kHocr, o), pagestruct::ToHocr(doc, o));
  EXPECT_EQ(pagestruct::Write(doc, Format::kAlto, o), pagestruct::ToAlto(doc, o));
  EXPECT_EQ(pagestruct::Write(doc, Format::kPage, o), pagestruct::ToPageXml(doc, o));
}

TEST(Formats, HocrMapsTheHandPage) {
  const std::string h = pagestruct::ToHocr(HandPage(), Options());
  // Both columns and the title belong to the article's flow; the set's
  // figures ride on the first column.
  EXPECT_TRUE(Has(h, R"(id="title_1" title="bbox 100 80 142 100; cflow &quot;article_1&quot;)")) << h;
  EXPECT_TRUE(Has(h, R"(id="column_2" title="bbox 100 140 186 160; cflow &quot;article_1&quot;; x_colset 2 390 30; x_setrect 90 130 900 170")"));
  EXPECT_TRUE(Has(h, R"(id="column_3" title="bbox 520 140 606 160; cflow &quot;article_1&quot;")"));
  // The paragraph split over the columns: one group, two pieces.
  EXPECT_TRUE(Has(h, R"(id="par_1" title="bbox 100 140 186 160; groupid pargroup_1; x_par 3 3 0 0 22")"));
  EXPECT_TRUE(Has(h, R"(id="par_2" title="bbox 520 140 606 160; groupid pargroup_1; x_par 4 3 0 0 22")"));
  EXPECT_TRUE(Has(h, R"(style="text-align: justify; text-indent: 22px")"));
  EXPECT_TRUE(Has(h, R"(<h2 class="ocr_par")"));
  EXPECT_TRUE(Has(h, R"(id="line_3" title="bbox 100 140 186 160; baseline 0 0">)"));
  EXPECT_TRUE(Has(h, R"(style="writing-mode: vertical-rl")"));
  EXPECT_TRUE(Has(h, R"(class="ocr_header" id="header_1")"));
  EXPECT_TRUE(Has(h, R"(class="ocr_footer" id="footer_1")"));
  // Words, a blank outside them, confidences, the page's host values.
  EXPECT_TRUE(Has(h, R"(<span class="ocrx_word" id="word_1" title="bbox 100 140 142 160; x_wconf 90">)"));
  EXPECT_TRUE(Has(h, R"(<span class="ocrx_cinfo" title="x_bboxes 0 0 0 0; x_confs 0"> </span>)"));
  EXPECT_TRUE(Has(h, "x_host 7 0 0"));
  // The character outside the BMP is one cinfo; the lone surrogate is
  // U+FFFD with its code kept; the box off the page is clamped and kept.
  EXPECT_TRUE(Has(h, "title=\"x_bboxes 564 140 584 160; x_confs 50; x_host 5000 0\">\xF0\xA0\x80\x80</span>"));
  EXPECT_TRUE(Has(h, "x_code 55296\">\xEF\xBF\xBD</span>"));
  EXPECT_TRUE(Has(h, "x_bboxes 1000 1360 1000 1380; x_confs 90; x_host 9000 0; x_rect 1002 1360 1022 1380"));
  EXPECT_TRUE(Has(h, R"(class="ocr_photo" id="picture_1" title="bbox 0 500 400 800; x_rect -50 500 400 800")"));
  EXPECT_TRUE(Has(h, R"(class="ocr_separator" id="rule_1")"));
  EXPECT_TRUE(Has(h, R"(<p class="ocr_par" id="line_10_par" title="bbox 830 970 850 990">)"));
  EXPECT_TRUE(Has(h, R"(class="ocrx_block" id="cell_3" title="bbox 110 360 152 380; x_rect 100 350 500 400; x_host 3")"));
}

// Loose characters (Korean text in mode 0 has no Word records) come as
// x_synthetic words, a run between spaces and words each, with the union
// of their boxes; the spaces stay in the line, and pagestruct's reader
// makes no Word record of them, so the records come back exactly.
TEST(Formats, HocrLooseCharactersGetWordsAtTheirSpaces) {
  const std::string h = pagestruct::ToHocr(HandPage(), Options());
  EXPECT_TRUE(Has(h, R"(<span class="ocrx_word" id="line_1_word_1" title="bbox 100 20 164 40; x_wconf 90; x_synthetic 1">)")) << h;
  // A line's own words are kept, and the loose characters beside them
  // are words of their own.
  EXPECT_TRUE(Has(h, R"(<span class="ocrx_word" id="word_1" title="bbox 100 140 142 160; x_wconf 90">)"));
  EXPECT_FALSE(Has(h, R"(id="line_3_word_1")"));

  const Document article = pagestruct::Analyze([] {
    pstool::PageInput in;
    std::string error;
    EXPECT_TRUE(pstool::LoadPage("examples/article.json", {}, in, error)) << error;
    return pagestruct::PageInput{in.records, in.resolution, in.pageWidth, in.pageHeight, 0};
  }());
  ASSERT_EQ(article.result, kDocOk);
  const std::string a = pagestruct::ToHocr(article, Options());
  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_string(a.c_str()));
  size_t lines = 0, synthetic = 0;
  for (pugi::xpath_node l : xml.select_nodes("//*[@class='ocr_line']")) {
    ++lines;
    // Words split at spaces: a space is never inside one, and the line's
    // text is unchanged (the checks compare it with the model's).
    for (pugi::xpath_node w : l.node().select_nodes("*[@class='ocrx_word']")) {
      const std::string id = w.node().attribute("id").value();
      const bool made = std::string(w.node().attribute("title").value()).find("x_synthetic 1") != std::string::npos;
      EXPECT_EQ(made, id.rfind("line_", 0) == 0) << id;  // the library's words are word_n
      synthetic += made;
      for (pugi::xpath_node c : w.node().select_nodes("*[@class='ocrx_cinfo']"))
        EXPECT_STRNE(c.node().child_value(), " ");
    }
  }
  EXPECT_GT(synthetic, lines);  // the sample's lines hold spaces
  ExpectSound(article, Options());  // every line has a word
  const pagestruct::ImportResult back = pagestruct::ImportBuffer(a, "article.hocr");
  ASSERT_TRUE(back.ok) << back.error;
  ASSERT_EQ(back.records.size(), article.records.size());
  EXPECT_EQ(std::memcmp(back.records.data(), article.records.data(), article.records.size() * sizeof(UdaNode)), 0);
}

TEST(Formats, AltoMapsTheHandPage) {
  const std::string a = pagestruct::ToAlto(HandPage(), Options());
  const size_t top = a.find("<TopMargin"), bottom = a.find("<BottomMargin"), print = a.find("<PrintSpace");
  ASSERT_NE(top, std::string::npos);
  EXPECT_LT(top, a.find(R"(<ComposedBlock ID="header_1" TYPE="header")"));
  EXPECT_LT(bottom, a.find(R"(<ComposedBlock ID="footer_1" TYPE="footer")"));
  EXPECT_LT(a.find(R"(ID="footer_1")"), print);
  // The reading order puts the header first and the footer last.
  const size_t ro = a.find("<ReadingOrder");
  EXPECT_LT(a.find(R"(REF="header_1")", ro), a.find(R"(REF="article_1")", ro));
  EXPECT_LT(a.find(R"(REF="block_4")", ro), a.find(R"(REF="footer_1")", ro));
  EXPECT_TRUE(Has(a, R"(<ComposedBlock ID="article_1" TYPE="article")"));
  EXPECT_TRUE(Has(a, R"(<ComposedBlock ID="colset_1" TYPE="column-set")"));
  EXPECT_TRUE(Has(a, R"(<ComposedBlock ID="column_2" TYPE="column")"));
  EXPECT_TRUE(Has(a, R"(<TextBlock ID="title_1" TAGREFS="tag_title")"));
  EXPECT_TRUE(Has(a, R"(<ComposedBlock ID="table_1" TYPE="table")"));
  EXPECT_TRUE(Has(a, R"(<Illustration ID="picture_1")"));
  EXPECT_TRUE(Has(a, R"(<GraphicalElement ID="rule_1" TAGREFS="tag_rule")"));
  // The continued paragraph: a shared tag, and IDNEXT to the next piece.
  EXPECT_TRUE(Has(a, R"(<TextBlock ID="par_1" TAGREFS="pargroup_1 values_)"));
  EXPECT_TRUE(Has(a, R"(STYLEREFS="parstyle_1" IDNEXT="par_2")"));
  EXPECT_TRUE(Has(a, R"(<ParagraphStyle ID="parstyle_1" ALIGN="Block" LEFT="0" RIGHT="0" FIRSTLINE="22" />)"));
  EXPECT_TRUE(Has(a, R"(BASEDIRECTION="ttb")"));
  EXPECT_TRUE(Has(a, R"(HPOS="100" VPOS="140" WIDTH="86" HEIGHT="20" BASELINE="100,160 186,160">)"));
  EXPECT_TRUE(Has(a, R"(<TextBlock ID="line_10_par" HPOS="830" VPOS="970" WIDTH="20" HEIGHT="20" LANG="ja" BASEDIRECTION="ttb">)"));
  // A space between words is an SP; glyphs and word confidences.
  EXPECT_TRUE(Has(a, "</String>\n          <SP />\n          <String ID=\"word_2\""));
  EXPECT_TRUE(Has(a, R"(<String ID="word_1" HPOS="100" VPOS="140" WIDTH="42" HEIGHT="20" CONTENT="가나" WC="0.9">)"));
  EXPECT_TRUE(Has(a, "<Glyph ID=\"glyph_12\" CONTENT=\"\xF0\xA0\x80\x80\" GC=\"0.5\""));
  // What ALTO has no attribute for rides in tags: page values, the line's
  // and its characters' host values, a lone surrogate's code.
  EXPECT_TRUE(Has(a, "<processingStepSettings>resolution 300; host 7 0 0</processingStepSettings>"));
  EXPECT_TRUE(Has(a, R"(LABEL="charcode 3 55296; chars 9000 0 9000 0 5000 0 0 0")"));
}

TEST(Formats, PageMapsTheHandPage) {
  const std::string p = pagestruct::ToPageXml(HandPage(), Options());
  EXPECT_TRUE(Has(p, R"(<OrderedGroupIndexed id="header_1" index="0" caption="header" custom="pagestruct {rect:100,20,166,40;}">)")) << p;
  EXPECT_TRUE(Has(p, R"(<OrderedGroupIndexed id="article_1" index="1" caption="article_1" type="article">)"));
  EXPECT_TRUE(Has(p, R"(<OrderedGroupIndexed id="colset_1" index="1" caption="column_1_2" custom="pagestruct {colset:2,390,30; rect:90,130,900,170;}">)"));
  EXPECT_TRUE(Has(p, R"(<OrderedGroupIndexed id="column_3" index="1" caption="column_1_2">)"));
  EXPECT_TRUE(Has(p, R"(<TextRegion id="block_1" custom="pagestruct {block:0; rect:100,20,166,40;}" type="header")"));
  EXPECT_TRUE(Has(p, R"(type="heading")"));
  EXPECT_TRUE(Has(p, R"(type="footer")"));
  // The continued paragraph.
  EXPECT_TRUE(Has(p, R"(<SourceRegionRef regionRef="par_1" />)"));
  EXPECT_TRUE(Has(p, R"(<TargetRegionRef regionRef="par_2" />)"));
  EXPECT_TRUE(Has(p, R"(<TextRegion id="par_2" custom="pagestruct {block:3; rect:510,130,900,170; par:4,3,0,0,22;}" type="paragraph" readingDirection="left-to-right" textLineOrder="top-to-bottom" primaryLanguage="Korean" align="justify" indented="true" continuation="true">)"));
  // The table grid from the cell rectangles: the last row is one cell
  // over both columns.
  EXPECT_TRUE(Has(p, R"(rows="2" columns="2")"));
  EXPECT_TRUE(Has(p, R"(<TableCellRole rowIndex="0" columnIndex="1" />)"));
  EXPECT_TRUE(Has(p, R"(<TableCellRole rowIndex="1" columnIndex="0" colSpan="2" />)"));
  // Vertical writing, said fully.
  EXPECT_TRUE(Has(p, R"(readingDirection="top-to-bottom" textLineOrder="right-to-left" orientation="0" primaryLanguage="Japanese")"));
  EXPECT_TRUE(Has(p, R"(<TextLine id="line_8" readingDirection="top-to-bottom">)"));
  EXPECT_TRUE(Has(p, R"(<Baseline points="100,160 186,160" />)"));
  EXPECT_FALSE(Has(p, R"(<Baseline points="830,)"));  // none on vertical lines
  EXPECT_TRUE(Has(p, R"(<TextRegion id="line_10_par" custom="pagestruct {block:7; rect:820,890,890,1000;}" type="paragraph" readingDirection="top-to-bottom")"));
  EXPECT_TRUE(Has(p, R"(<ImageRegion id="picture_1" custom="pagestruct {rect:-50,500,400,800;}">)"));
  EXPECT_TRUE(Has(p, R"(<SeparatorRegion id="rule_1")"));
  // The blank between the words is only in the line's text, its place
  // and values in the line's custom.
  EXPECT_TRUE(Has(p, R"(<TextLine id="line_3" custom="pagestruct {blank:1,32,0,0;}">)"));
  EXPECT_TRUE(Has(p, "<Unicode>가나 다</Unicode>"));
  EXPECT_TRUE(Has(p, R"(<TextEquiv conf="0.9">)"));
  // A visible character keeps its Word even with an empty box.
  EXPECT_TRUE(Has(p, "<Coords points=\"990,1365 990,1365 990,1380 990,1380\" />"));
  EXPECT_TRUE(Has(p, "<Unicode>꼬리、</Unicode>"));
}

TEST(Formats, HandPageIsSoundAndValid) {
  const Document doc = HandPage();
  ExpectSound(doc, Options());
  FormatOptions plain;  // no image name, no confidences
  ExpectSound(doc, plain);
  SKIP_WITHOUT_VALIDATOR();
  ExpectValid({{"hand", doc}}, Options());
  ExpectValid({{"hand-plain", doc}}, plain);
}

// The checks themselves: each fault planted in a sound file is reported.
TEST(Formats, TheChecksCatchPlantedFaults) {
  struct Fault {
    Format format;
    std::string from, to, report;
  };
  const Fault faults[] = {
      {Format::kHocr, "ocrx_cinfo ocr_table", "ocr_table", "class ocrx_cinfo not in ocr-capabilities"},
      {Format::kHocr, R"(id="line_3" title="bbox 100 140 186 160; baseline 0 0">)",
       R"(id="line_3" title="bbox 100 140 186 160; baseline 0 0"> )",
       "text outside the characters"},
      {Format::kHocr, "x_bboxes 100 140 120 160", "x_bboxes 100 140 120 170", "outside span#word_1"},
      {Format::kHocr, "; x_par 3 3 0 0 22", "; x_par 3 3 0 0 22; x_new 1", "property x_new not in"},
      {Format::kAlto, R"(IDNEXT="par_2")", R"(IDNEXT="par_9")", "IDNEXT names no element: par_9"},
      {Format::kAlto, R"(<Glyph ID="glyph_6" CONTENT="가")", R"(<Glyph ID="glyph_6" CONTENT="거")",
       "CONTENT is not its glyphs"},
      {Format::kAlto, R"(<Glyph ID="glyph_6" CONTENT="가" GC="0.9" HPOS="100")",
       R"(<Glyph ID="glyph_6" CONTENT="가" GC="0.9" HPOS="90")", "Glyph#glyph_6 [90,140,110,160] outside"},
      {Format::kAlto, R"(<ElementRef ID="ro_3" REF="block_1" />)", "", "block_1 is in the reading order 0 times"},
      {Format::kPage, R"(<RegionRefIndexed index="0" regionRef="par_2" />)",
       R"(<RegionRefIndexed index="0" regionRef="par_9" />)", "regionRef names no element: par_9"},
      {Format::kPage, "<Coords points=\"100,140 120,140 120,160 100,160\" />",
       "<Coords points=\"100,140 120,140 120,161 100,161\" />", "Glyph#glyph_6 [100,140,120,161] outside"},
      {Format::kPage, "<Unicode>가나 다</Unicode>", "<Unicode>가나다</Unicode>", "where the model has"},
      {Format::kPage, R"(<TextLine id="line_3")", R"(<TextLine id="line_33")", "is no line of the model"},
  };
  const Document doc = HandPage();
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.report);
    std::string text = pagestruct::Write(doc, f.format, Options());
    const size_t at = text.find(f.from);
    ASSERT_NE(at, std::string::npos) << f.from;
    text.replace(at, f.from.size(), f.to);
    std::vector<std::string> problems = f.format == Format::kHocr   ? fmtcheck::CheckHocr(text, doc)
                                        : f.format == Format::kAlto ? fmtcheck::CheckAlto(text, doc)
                                                                    : fmtcheck::CheckPage(text, doc);
    std::string all;
    for (const std::string& p : problems) all += "\n  " + p;
    EXPECT_TRUE(Has(all, f.report)) << all;
  }
}

TEST(Formats, AFailedPageGivesAValidEmptyPage) {
  Document doc;
  doc.result = kDocBadNesting;
  doc.page.width = 2480;
  doc.page.height = 3508;
  doc.page.resolution = 300;
  ExpectSound(doc, Options());
  SKIP_WITHOUT_VALIDATOR();
  ExpectValid({{"failed", doc}}, Options());
}

// Every kind, both directions, a skewed page of each kind: references
// resolve, every box (block, paragraph, line, word) holds its characters
// and lies inside its parent and the page, the text agrees at every level.
TEST(Formats, SyntheticPagesAreSound) {
  for (const auto& [name, doc] : Pages()) {
    SCOPED_TRACE(name);
    ExpectSound(doc, Options());
  }
}

// The bundled sample pages: record files with their page values, or page
// documents.
std::vector<std::pair<std::string, Document>> ExamplePages() {
  std::vector<std::pair<std::string, Document>> pages;
  for (const fs::directory_entry& e : fs::directory_iterator("examples")) {
    const fs::path p = e.path();
    const std::string name = p.filename().string();
    const bool records = p.extension() == ".iod";
    const bool document = p.extension() == ".json" && name.find(".iod.") == std::string::npos &&
                          !fs::exists(fs::path(p).replace_extension(".iod"));
    if (!records && !document) continue;
    pstool::PageInput in;
    std::string error;
    if (!pstool::LoadPage(p.string(), {}, in, error)) {
      ADD_FAILURE() << error;
      continue;
    }
    pagestruct::PageInput page{in.records, in.resolution, in.pageWidth, in.pageHeight, in.mode};
    pages.emplace_back(p.stem().string(), pagestruct::Analyze(page));
    EXPECT_EQ(pages.back().second.result, kDocOk) << name;
  }
  return pages;
}

TEST(Formats, ExamplePagesAreSoundAndValid) {
  const std::vector<std::pair<std::string, Document>> pages = ExamplePages();
  ASSERT_FALSE(pages.empty());
  for (const auto& [name, doc] : pages) {
    SCOPED_TRACE(name);
    ExpectSound(doc, Options());
  }
  SKIP_WITHOUT_VALIDATOR();
  ExpectValid(pages, Options());
}

// Every vertical line is said to be vertical in each format's idiom, and
// no horizontal one is; PAGE's page default follows most characters.
TEST(Formats, VerticalWritingIsMarkedLineByLine) {
  for (const auto& [name, doc] : Pages()) {
    SCOPED_TRACE(name);
    size_t vertical = 0, lines = 0;
    for (const Node* l : doc.All(NodeKind::kLine)) {
      vertical += l->writing == Writing::kVertical;
      ++lines;
    }
    auto count = [](const std::string& text, const char* xpath) {
      pugi::xml_document xml;
      xml.load_string(text.c_str());
      return xml.select_nodes(xpath).size();
    };
    const FormatOptions o = Options();
    EXPECT_EQ(count(pagestruct::ToHocr(doc, o),
                    "//*[@class='ocr_line'][ancestor::*[@style='writing-mode: vertical-rl']]"),
              vertical);
    EXPECT_EQ(count(pagestruct::ToAlto(doc, o), "//TextLine[ancestor::TextBlock[@BASEDIRECTION='ttb']]"), vertical);
    const std::string page = pagestruct::ToPageXml(doc, o);
    EXPECT_EQ(count(page, "//TextLine[@readingDirection='top-to-bottom']"), vertical);
    EXPECT_EQ(count(page, "//TextLine[../@textLineOrder='right-to-left']"), vertical);
    if (name.rfind("vertical", 0) == 0) {
      EXPECT_GT(vertical, lines / 2);
      EXPECT_EQ(count(page, "/PcGts/Page[@readingDirection='top-to-bottom'][@textLineOrder='right-to-left']"), 1u);
    }
  }
}

// On a skewed page the baselines follow the skew.
TEST(Formats, BaselinesFollowTheSkew) {
  int seen = 0;
  for (const auto& [name, doc] : Pages()) {
    if (name != "columns-skew15-mode0" && name != "mixed-skew15-mode0") continue;
    ++seen;
    SCOPED_TRACE(name);
    pugi::xml_document xml;
    xml.load_string(pagestruct::ToPageXml(doc, Options()).c_str());
    std::vector<double> slopes;
    for (pugi::xpath_node n : xml.select_nodes("//TextLine/Baseline")) {
      int x1, y1, x2, y2;
      ASSERT_EQ(std::sscanf(n.node().attribute("points").value(), "%d,%d %d,%d", &x1, &y1, &x2, &y2), 4);
      if (x2 - x1 > 300) slopes.push_back(static_cast<double>(y2 - y1) / (x2 - x1));
    }
    ASSERT_GT(slopes.size(), 10u);
    std::sort(slopes.begin(), slopes.end());
    EXPECT_NEAR(slopes[slopes.size() / 2], std::tan(1.5 * 3.14159265358979 / 180), 0.004);
  }
  EXPECT_EQ(seen, 2);
}

// Real pages: Tesseract's output for rendered Korean and Japanese pages,
// horizontal and vertical, straight and skewed, as input records
// (../shared/realworld-dev), in default mode and with kept input regions.
std::vector<std::pair<std::string, Document>> RealPages() {
  std::vector<std::pair<std::string, Document>> pages;
  const fs::path dir = "../shared/realworld-dev/tess";
  if (!fs::is_directory(dir)) return pages;
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".iod") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (size_t k = 0; k < files.size(); ++k) {
    const fs::path& p = files[k];
    pstool::PageInput in;
    std::string error;
    fs::path values = p;
    values.replace_extension(".page.json");
    if (!pstool::ReadRecordFile(p.string(), in.records, error)) {
      ADD_FAILURE() << error;
      continue;
    }
    std::ifstream f(values);
    const nlohmann::json j = nlohmann::json::parse(f, nullptr, false);
    if (j.is_discarded()) {
      ADD_FAILURE() << values << ": not JSON";
      continue;
    }
    // Every fourth page also with the recogniser's blocks kept.
    const bool both = k % 4 == 0;
    for (uint16_t mode : {uint16_t{0}, uint16_t{kModeKeepInputRegions}}) {
      if (mode != 0 && !both) continue;
      Document doc = pagestruct::Analyze(
          {in.records, j.value("resolution", 300), j.value("pageWidth", 0), j.value("pageHeight", 0), mode});
      EXPECT_EQ(doc.result, kDocOk) << p;
      pages.emplace_back(p.stem().string() + "-mode" + std::to_string(mode), std::move(doc));
    }
  }
  return pages;
}

TEST(Formats, RealPagesAreSound) {
  const std::vector<std::pair<std::string, Document>> pages = RealPages();
  if (pages.empty()) GTEST_SKIP() << "no ../shared/realworld-dev";
  for (const auto& [name, doc] : pages) {
    SCOPED_TRACE(name);
    ExpectSound(doc, Options());
  }
}

TEST(Formats, RealPagesValidateAgainstTheSchemas) {
  const std::vector<std::pair<std::string, Document>> pages = RealPages();
  if (pages.empty()) GTEST_SKIP() << "no ../shared/realworld-dev";
  SKIP_WITHOUT_VALIDATOR();
  ExpectValid(pages, Options());
}

TEST(Formats, SyntheticPagesValidateAgainstTheSchemas) {
  SKIP_WITHOUT_VALIDATOR();
  ExpectValid(Pages(), Options());
}

}  // namespace
