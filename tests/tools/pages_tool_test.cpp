// The tool on whole pages: a JSON page document in, the JSON records, the
// nested tree and the plain text out.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "batch.h"
#include "page_json.h"

using namespace pstool;
using json = nlohmann::ordered_json;

namespace {

// A page document built line by line; every line carries the tags
// lineData1 = its number and lineData2..4 derived from it, every character
// charData1 = its number and charData2 a negative value, so that the
// output can be matched against the input.
struct Doc {
  json records = json::array({{{"type", "Page"}, {"pageData1", 3}, {"pageData2", 4}, {"pageData3", -5}}});
  int line = 0;
  int chr = 0;

  void Region(const char* kind, int32_t l, int32_t t, int32_t r, int32_t b) {
    records.push_back({{"type", "Region"}, {"rect", {l, t, r, b}}, {"regionKind", kind}});
  }
  void Cell(int32_t l, int32_t t, int32_t r, int32_t b, int data) {
    records.push_back({{"type", "Cell"}, {"rect", {l, t, r, b}}, {"cellData", data}});
  }
  // The characters of text (one UTF-8 character each, given as strings,
  // or code numbers where asked), w × w with gap w / 8, from (x, y).
  void Line(int32_t x, int32_t y, int32_t w, const std::u16string& text, bool numericCodes = false) {
    ++line;
    records.push_back({{"type", "Line"},
                       {"lineData1", line},
                       {"lineData2", 1000 + line},
                       {"lineData3", 65535 - line},
                       {"lineData4", line * 7}});
    for (size_t i = 0; i < text.size(); ++i) {
      ++chr;
      const int32_t l = x + static_cast<int32_t>(i) * (w + w / 8);
      json c = {{"type", "Char"}};
      c["code"] = numericCodes ? json(static_cast<int>(text[i])) : json(Utf8(text[i]));
      c["rect"] = {l, y, l + w, y + w};
      c["charData1"] = chr;
      c["charData2"] = -chr * 3;
      records.push_back(c);
    }
  }
  json Page(int mode = 0) const {
    return {{"resolution", 300}, {"pageWidth", 2480}, {"pageHeight", 3508}, {"mode", mode}, {"records", records}};
  }
};

std::u16string Repeat(char16_t c, int n) { return std::u16string(static_cast<size_t>(n), c); }

// A running head and page number, a Hangul title over two columns of ten
// lines, a foot line. Column lines are runs of one letter, "a".."j" on the
// left, "k".."t" on the right; the first column's last paragraph runs on
// into the second.
Doc TwoColumnDoc() {
  Doc d;
  d.Region("horizontalText", 200, 100, 600, 130);
  d.Line(200, 100, 32, u"RUNNING");
  d.Region("horizontalText", 2200, 100, 2280, 130);
  d.Line(2200, 100, 32, u"12", true);
  d.Region("horizontalText", 885, 250, 1595, 330);
  d.Line(885, 250, 80, u"\uAC00\uAC01\uAC02\uAC03\uAC04\uAC05\uAC06\uAC07");
  for (int col = 0; col < 2; ++col) {
    const int32_t x = col == 0 ? 200 : 1295;
    d.Region("horizontalText", x, 450, x + 985, 1030);
    for (int i = 0; i < 10; ++i) {
      const bool start = (col == 0 && (i == 0 || i == 6)) || (col == 1 && i == 5);
      const bool close = (col == 0 && i == 5) || (col == 1 && (i == 4 || i == 9));
      const char16_t letter = static_cast<char16_t>('a' + col * 10 + i);
      d.Line(start ? x + 90 : x, 450 + i * 60, 40, Repeat(letter, 22 - (start ? 2 : 0) - (close ? 10 : 0)));
    }
  }
  d.Region("horizontalText", 200, 3350, 600, 3380);
  d.Line(200, 3350, 32, u"FOOTLINE");
  return d;
}

// A text line, then a table of a one-line cell and a three-line cell.
Doc TableDoc() {
  Doc d;
  d.Region("horizontalText", 200, 200, 1200, 300);
  d.Line(200, 200, 40, u"\uAC00\uAC01\uAC02\uAC03\uAC04\uAC05\uAC06\uAC07\uAC08\uAC09");
  d.Region("table", 200, 400, 1200, 800);
  d.Cell(200, 400, 700, 800, 7);
  d.Line(210, 410, 40, u"ABCDE");
  d.Cell(700, 400, 1200, 800, 250);
  d.Line(710, 410, 40, u"fghij");
  d.Line(710, 460, 40, u"klmno");
  d.Line(710, 510, 40, u"pqrst");
  return d;
}

json Analyze(const json& doc, Format f, std::string* raw = nullptr) {
  PageInput page;
  std::string error;
  EXPECT_TRUE(PageFromJson(doc, page, error)) << error;
  std::string out;
  EXPECT_EQ(AnalyzePage(page, f, out), kDocOk);
  if (raw != nullptr) *raw = out;
  return f == Format::kJson || f == Format::kTree ? json::parse(out) : json();
}

// "Type(children ...)", with the text of a character standing for it.
std::string Shape(const json& node) {
  std::string s = node["type"].get<std::string>();
  if (s == "Char") return node["text"].get<std::string>();
  if (s == "Zone") s += ":" + node["zoneKindName"].get<std::string>();
  if (node.contains("children")) {
    s += "(";
    for (size_t i = 0; i < node["children"].size(); ++i) s += (i ? " " : "") + Shape(node["children"][i]);
    s += ")";
  }
  return s;
}

}  // namespace

// Records in, "--format json" out: every line, character and cell of the
// input comes back with the values it went in with.
TEST(PagesTool, JsonRoundTripKeepsInputValues) {
  for (const Doc& d : {TwoColumnDoc(), TableDoc()}) {
    for (int mode : {0, 1, 3}) {
      SCOPED_TRACE(mode);
      const json out = Analyze(d.Page(mode), Format::kJson);
      std::map<int, json> lines, chars;
      std::vector<json> cells;
      for (const json& r : d.records) {
        if (r["type"] == "Line") lines[r["lineData1"].get<int>()] = r;
        if (r["type"] == "Char") chars[r["charData1"].get<int>()] = r;
        if (r["type"] == "Cell") cells.push_back(r);
      }
      size_t seenLines = 0, seenChars = 0, seenCells = 0;
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(out[0]["pageData1"], 3);
      EXPECT_EQ(out[0]["pageData2"], 4);
      EXPECT_EQ(out[0]["pageData3"], -5);
      for (const json& r : out) {
        if (r["type"] == "Line") {
          const json& in = lines.at(r["lineData1"].get<int>());
          for (const char* f : {"lineData2", "lineData3", "lineData4"}) EXPECT_EQ(r[f], in[f]) << r.dump();
          ++seenLines;
        } else if (r["type"] == "Char") {
          const json& in = chars.at(r["charData1"].get<int>());
          EXPECT_EQ(r["rect"], in["rect"]) << r.dump();
          EXPECT_EQ(r["charData2"], in["charData2"]) << r.dump();
          if (in["code"].is_string()) {
            EXPECT_EQ(r["text"], in["code"]) << r.dump();
          } else {
            EXPECT_EQ(r["code"], in["code"]) << r.dump();
          }
          ++seenChars;
        } else if (r["type"] == "Cell") {
          ASSERT_LT(seenCells, cells.size());
          EXPECT_EQ(r["rect"], cells[seenCells]["rect"]);
          EXPECT_EQ(r["cellData"], cells[seenCells]["cellData"]);
          ++seenCells;
        }
      }
      EXPECT_EQ(seenLines, lines.size());
      EXPECT_EQ(seenChars, chars.size());
      EXPECT_EQ(seenCells, cells.size());
    }
  }
}

// "--format tree": header, title, a two-column zone and footer under the
// page; regions under their zones, paragraphs under their regions, lines
// under the paragraphs; words hold exactly their characters, the page
// title's Hangul outside any word (the alphanumeric rule).
TEST(PagesTool, TreeNestsEveryRecordUnderItsParent) {
  const json tree = Analyze(TwoColumnDoc().Page(), Format::kTree);
  // A line of n letters c: one word of them all.
  auto line = [](char c, int n) {
    std::string s = "Line(Word(";
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::string(1, c);
    return s + "))";
  };
  std::string col1 = "Region(Para(" + line('a', 20);
  for (char c = 'b'; c <= 'e'; ++c) col1 += " " + line(c, 22);
  col1 += " " + line('f', 12) + ") Para(" + line('g', 20);
  for (char c = 'h'; c <= 'j'; ++c) col1 += " " + line(c, 22);
  col1 += "))";
  std::string col2 = "Region(Para(";
  for (char c = 'k'; c <= 'n'; ++c) col2 += line(c, 22) + " ";
  col2 += line('o', 12) + ") Para(" + line('p', 20);
  for (char c = 'q'; c <= 's'; ++c) col2 += " " + line(c, 22);
  col2 += " " + line('t', 12) + "))";
  EXPECT_EQ(Shape(tree),
            "Page(Zone:header(Region(Line(Word(R U N N I N G))) Region(Line(Word(1 2)))) "
            "Zone:title(Region(Line(가 각 갂 갃 간 갅 갆 갇))) "
            "Zone:columns(" + col1 + " " + col2 + ") "
            "Zone:footer(Region(Line(Word(F O O T L I N E)))))");
}

// "--format plain": the page's text in reading order, the header marked
// first and the footer last, a blank line between regions, paragraphs and
// zones, one line per text line; the paragraph running on from the first
// column into the second is split where the column (and its region) ends.
TEST(PagesTool, PlainTextInReadingOrder) {
  std::string plain;
  Analyze(TwoColumnDoc().Page(), Format::kPlain, &plain);
  auto line = [](char c, int n) { return std::string(static_cast<size_t>(n), c) + "\n"; };
  std::string want = "[header]\nRUNNING\n\n12\n\n가각갂갃간갅갆갇\n\n";
  want += line('a', 20);
  for (char c = 'b'; c <= 'e'; ++c) want += line(c, 22);
  want += line('f', 12) + "\n" + line('g', 20);
  for (char c = 'h'; c <= 'j'; ++c) want += line(c, 22);
  want += "\n";
  for (char c = 'k'; c <= 'n'; ++c) want += line(c, 22);
  want += line('o', 12) + "\n" + line('p', 20);
  for (char c = 'q'; c <= 's'; ++c) want += line(c, 22);
  want += line('t', 12) + "\n[footer]\nFOOTLINE\n";
  EXPECT_EQ(plain, want);
}

// Kept regions on a page whose only text is one line (a title) above a
// table: the title and the table start one column; lifting the title out
// of it takes the table, then the column's only child, to the front of the
// article, and the emptied column and set go. The cell block, which has no
// input region, keeps its lines under the cell in the tree.
TEST(PagesTool, TreeOfATableAfterATitle) {
  const std::string cells = "Region(Cell(Line(Word(A B C D E))) "
                            "Cell(Region(Line(Word(f g h i j)) Line(Word(k l m n o)) Line(Word(p q r s t)))))";
  const std::string title = "Zone:title(Region(Line(가 각 갂 갃 간 갅 갆 갇 갈 갉)))";
  EXPECT_EQ(Shape(Analyze(TableDoc().Page(0), Format::kTree)),
            "Page(" + title + " Zone:columns(" + cells + "))");
  // The title was in a column set when paragraphs were built, so it keeps
  // the paragraph made there.
  EXPECT_EQ(Shape(Analyze(TableDoc().Page(kModeKeepInputRegions), Format::kTree)),
            "Page(Zone:columns(" + cells + ") Zone:title(Region(Para(Line(가 각 갂 갃 간 갅 갆 갇 갈 갉)))))");
}
