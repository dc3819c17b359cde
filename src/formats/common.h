// What the three writers share: IDs, clamped boxes, XML-safe text, the
// record values that no format's own markup carries, paragraph pieces that
// continue one another, and the row and column grid of a table.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "pagestruct/document.h"

namespace pagestruct::formats {

// One ID per node, the same in every format: "<kind>_<n>", n counting the
// nodes of that kind from 1 in document order ("par_3", "glyph_17").
// Characters are "glyph_n"; articles, column sets and columns get IDs too.
class Ids {
 public:
  explicit Ids(const Document& doc);
  const std::string& operator[](const Node& n) const { return ids_.at(&n); }

 private:
  void Assign(const Node& n, std::unordered_map<int, int>& counts);
  std::unordered_map<const Node*, std::string> ids_;
};

// A box as the formats write it: inside the page (all three forbid or
// misdraw negative and off-page coordinates). A page without a size
// clamps nothing but negative values.
Box Clamp(const Box& b, const PageInfo& page);

// True when the character can stand in an XML document as itself.
bool XmlSafe(char32_t c);
// The character as UTF-8, U+FFFD where it cannot stand in XML (a lone
// surrogate, a control character); the record value "code" then keeps
// the original.
void AppendUtf8(std::string& s, char32_t c);

// The text below a node, as the formats write it: characters in order,
// lines joined with "\n", paragraphs and blocks with "\n".
std::string TextOf(const Node& n);

// A space or tab with the all-zero box the library gives them: written as
// text only where a format has no element for it. Any other character
// keeps an element, even with an empty box.
bool IsBlank(const Node& c);

// Name and values of one record value, e.g. {"rect", "10 20 30 40"}.
struct Value {
  std::string key;
  std::vector<int64_t> numbers;
};
// The values of the node's records that the markup of the formats does
// not say: the library's own rectangle where it differs from the written
// box, host values, the raw paragraph codes, the column-set figures, the
// end-of-column flag, a character's code where XML cannot hold it.
// docs/formats.md lists them; the writers spell them in each format's idiom.
std::vector<Value> RecordValues(const Document& doc, const Node& n);
// "key n n n; key n" (hOCR-like) and "key:n,n,n; key:n;" (PAGE custom).
std::string JoinValues(const std::vector<Value>& values);
std::string JoinValuesCustom(const std::vector<Value>& values);

// Paragraph pieces: a paragraph that runs on (open end) and the next
// paragraph in reading order that continues it (open start) form one
// chain. Group numbers count chains of two or more pieces from 1; a
// paragraph that is in no chain has group 0.
struct Continuations {
  explicit Continuations(const Document& doc);
  int Group(const Node& par) const;
  // The piece that continues this one, or nullptr.
  const Node* Next(const Node& par) const;
  bool ContinuesAnother(const Node& par) const;

  std::unordered_map<const Node*, int> group;
  std::unordered_map<const Node*, const Node*> next;
  std::unordered_map<const Node*, const Node*> previous;
};

// A table's cells placed in rows and columns from their rectangles: the
// cell tops and lefts are clustered, each cell starts in the row and
// column of its top and left, and spans every row and column that starts
// inside it.
struct CellPlace {
  int row = 0, column = 0, rowSpan = 1, colSpan = 1;
};
struct Grid {
  int rows = 0, columns = 0;
  std::vector<CellPlace> cells;  // in the order of the table's cell children
};
Grid PlaceCells(const Node& table);

// "ko" when the text below holds Hangul, "ja" when it holds kana, else "".
const char* LanguageOf(const Node& n);

// A character's confidence in 0..1 from charData1 (confidence x 100);
// a word's is its lowest character's. -1 when the word has no characters.
double CharConfidence(const Node& c);
double WordConfidence(const Node& w);

// Numbers as the formats want them: integers plainly, fractions with at
// most four decimals and no trailing zeros.
std::string Num(int64_t v);
std::string Fraction(double v);

// A horizontal line's baseline, fitted by least squares through the
// bottoms of its characters' boxes and kept inside the line's box: from
// (x1, y1) at the line's left to (x2, y2) at its right. hOCR's form is
// slope and offset from the box's bottom-left corner. Vertical lines, and
// lines without boxed characters or slanting more than a page could,
// have none.
struct Baseline {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double slope = 0, offset = 0;
};
bool BaselineOf(const Node& line, const PageInfo& page, Baseline& out);

// The lines that stand in a row among a container's children from
// children[first] on (a text block's lines beside its paragraphs), and
// the union of their boxes.
std::vector<const Node*> LineRun(const Node& container, size_t first);
Box UnionOf(const std::vector<const Node*>& nodes);

bool HasLines(const Node& n);  // lines among the node's children

}  // namespace pagestruct::formats
