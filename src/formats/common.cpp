/*
 * Helpers that turn a page's node tree into what the output formats write: IDs, boxes held within
 * the page, text, confidences, baselines and table grids. Ids and Continuations walk the document
 * once when built and then answer by node address, so its nodes must stay in place while they are
 * used. RecordValues compares the box a format writes with the stored rectangle, and JoinValues or
 * JoinValuesCustom spell out what it returns. PlaceCells clusters cell edges first, then reads
 * rows, columns and spans from the clusters.
 */
#include "formats/common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pagestruct::formats {

namespace {

// Cell edges closer than this share a row or column line. Cells come from
// the host's table grid, so their edges agree to a few pixels.
constexpr int32_t kGridTolerance = 4;

// The prefixes must differ from one another: Ids counts per kind, so two kinds sharing one would
// both produce, say, "line_1".
const char* IdPrefix(NodeKind k) {
  switch (k) {
    case NodeKind::kPage: return "page";
    case NodeKind::kHeader: return "header";
    case NodeKind::kFooter: return "footer";
    case NodeKind::kArticle: return "article";
    case NodeKind::kTitle: return "title";
    case NodeKind::kColumnSet: return "colset";
    case NodeKind::kColumn: return "column";
    case NodeKind::kTextBlock: return "block";
    case NodeKind::kTable: return "table";
    case NodeKind::kCell: return "cell";
    case NodeKind::kPicture: return "picture";
    case NodeKind::kRule: return "rule";
    case NodeKind::kParagraph: return "par";
    case NodeKind::kLine: return "line";
    case NodeKind::kWord: return "word";
    case NodeKind::kChar: return "glyph";
  }
  return "node";
}

// A limit of 0 or less means no upper bound. With hi 100, -5 gives 0 and 120 gives 100; with hi 0,
// 120 stays 120.
int32_t ClampTo(int32_t v, int32_t hi) { return v < 0 ? 0 : (hi > 0 && v > hi ? hi : v); }

// kOpenBoth passes this test and IsOpenStart, which lets a middle piece link to both neighbours.
bool IsOpenEnd(const Node& p) {
  return p.continuity == Continuity::kOpenEnd || p.continuity == Continuity::kOpenBoth;
}
bool IsOpenStart(const Node& p) {
  return p.continuity == Continuity::kOpenStart || p.continuity == Continuity::kOpenBoth;
}

void Add(std::vector<Value>& out, const char* key, std::vector<int64_t> numbers) {
  out.push_back(Value{key, std::move(numbers)});
}
void AddRect(std::vector<Value>& out, const char* key, const Box& b) {
  Add(out, key, {b.left, b.top, b.right, b.bottom});
}

// Lines and words append straight into s, so nothing separates their characters. Other containers
// fetch each child's text on its own and join the non-empty ones: lines "ab", "" and "cd" give
// "ab\ncd", with no blank line.
void CollectText(const Node& n, std::string& s) {
  if (n.kind == NodeKind::kChar) {
    AppendUtf8(s, n.code);
    return;
  }
  if (n.kind == NodeKind::kLine || n.kind == NodeKind::kWord) {
    for (const Node& c : n.children) CollectText(c, s);
    return;
  }
  for (const Node& c : n.children) {
    std::string t = TextOf(c);
    if (t.empty()) continue;
    if (!s.empty()) s += '\n';
    s += t;
  }
}

// Returns true as soon as Hangul turns up, which ends the whole walk. Kana cannot end it, since
// Hangul further on would still decide the language.
bool Scan(const Node& n, bool& hangul, bool& kana) {
  if (n.kind == NodeKind::kChar) {
    const char32_t c = n.code;
    if ((c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F)) hangul = true;
    if (c >= 0x3040 && c <= 0x30FF) kana = true;
    return hangul;
  }
  for (const Node& c : n.children) {
    if (Scan(c, hangul, kana)) return true;
  }
  return false;
}

// Sorted starts of clusters of values that lie within the tolerance of
// the one before.
std::vector<int32_t> Clusters(std::vector<int32_t> v) {
  std::sort(v.begin(), v.end());
  std::vector<int32_t> starts;
  for (size_t i = 0; i < v.size(); ++i) {
    // Compares with the sorted neighbour, not the cluster's start, so 10, 14, 18 form one cluster
    // starting at 10, while 10, 15 form two. The 64-bit difference cannot overflow.
    if (i == 0 || int64_t{v[i]} - v[i - 1] > kGridTolerance) starts.push_back(v[i]);
  }
  return starts;
}

// Picks the last start at or below v plus the tolerance. For a value that went into Clusters this
// is its own cluster, because the next start lies more than the tolerance above it.
int IndexOf(const std::vector<int32_t>& starts, int32_t v) {
  int k = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    if (starts[i] <= int64_t{v} + kGridTolerance) k = static_cast<int>(i);
  }
  return k;
}

// Counts up to the last start that lies clearly before the end. With starts 0, 100, 200 and first
// 0, an end of 202 gives 2, since 200 is not below 198; an end of 205 gives 3. The result is at
// least 1.
int SpanOf(const std::vector<int32_t>& starts, int first, int32_t end) {
  int span = 1;
  for (size_t i = static_cast<size_t>(first) + 1; i < starts.size(); ++i) {
    if (starts[i] < int64_t{end} - kGridTolerance) span = static_cast<int>(i) - first + 1;
  }
  return span;
}

// The Zone record before a node's Region (titles, rules, and tables and
// pictures outside any column set), or nullptr.
const UdaNode* ZoneOf(const Document& doc, const Node& n) {
  // The record type must be tested as well as the count, because a character can also stand for
  // two records.
  if (n.recordCount != 2 || n.record < 0 || static_cast<size_t>(n.record) >= doc.records.size()) return nullptr;
  const UdaNode& z = doc.records[static_cast<size_t>(n.record)];
  return z.type == kNodeZone ? &z : nullptr;
}

// A title's or rule's Zone has a rectangle of its own, which the
// model does not keep; it is written when it differs from the Region's.
void AddZoneRect(const Document& doc, const Node& n, std::vector<Value>& out) {
  const UdaNode* z = ZoneOf(doc, n);
  // A Zone of the columns kind carries column figures in u, so its rectangle must not be read.
  if (!z || z->zone.zoneKind == kZoneColumns) return;
  const PsRect& r = z->zone.u.rect;
  const Box b{r.left, r.top, r.right, r.bottom};
  if (!(b == n.libraryBox)) AddRect(out, "zonerect", b);
}

}  // namespace

Ids::Ids(const Document& doc) {
  std::unordered_map<int, int> counts;
  Assign(doc.root, counts);
}

// Numbers a node before its children, which gives document order. The counts are shared by the
// whole walk, so numbering runs on across containers instead of restarting in each.
void Ids::Assign(const Node& n, std::unordered_map<int, int>& counts) {
  const int k = ++counts[static_cast<int>(n.kind)];
  ids_[&n] = std::string(IdPrefix(n.kind)) + "_" + std::to_string(k);
  for (const Node& c : n.children) Assign(c, counts);
}

// Each edge is clamped alone, so a box wholly off the page collapses onto its edge: on a page 1000
// wide, 1100 to 1200 becomes 1000 to 1000. Swapped edges are not put in order.
Box Clamp(const Box& b, const PageInfo& page) {
  return Box{ClampTo(b.left, page.width), ClampTo(b.top, page.height), ClampTo(b.right, page.width),
             ClampTo(b.bottom, page.height)};
}

bool XmlSafe(char32_t c) {
  if (c == 0x09 || c == 0x0A || c == 0x0D) return true;
  if (c < 0x20) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c == 0xFFFE || c == 0xFFFF) return false;
  return c <= 0x10FFFF;
}

// The qualified call matters: the bare name would find this function again and recurse without
// end.
void AppendUtf8(std::string& s, char32_t c) { pagestruct::AppendUtf8(s, XmlSafe(c) ? c : 0xFFFD); }

std::string TextOf(const Node& n) {
  std::string s;
  CollectText(n, s);
  return s;
}

bool IsBlank(const Node& c) {
  return c.kind == NodeKind::kChar && (c.code == U' ' || c.code == U'\t') && c.box == Box{};
}

// Stored rectangles are compared with the clamped box, not with n.box. On a page 1000 wide, a
// right edge of 1010 is written as 1000, so "rect" is added to keep the 1010.
std::vector<Value> RecordValues(const Document& doc, const Node& n) {
  std::vector<Value> out;
  const Box written = Clamp(n.box, doc.page);
  // ALTO states a size, never a negative one: an inverted box is kept whole.
  const bool inverted = written.right < written.left || written.bottom < written.top;
  switch (n.kind) {
    case NodeKind::kPage:
      // The three go out together when one is nonzero, so a missing "host" means all are zero.
      if (doc.page.pageData1 || doc.page.pageData2 || doc.page.pageData3) {
        Add(out, "host", {doc.page.pageData1, doc.page.pageData2, doc.page.pageData3});
      }
      if (doc.page.mode) Add(out, "mode", {doc.page.mode});
      break;
    case NodeKind::kColumnSet:
      Add(out, "colset", {n.columnCount, n.columnWidth, n.columnGap});
      if ((inverted || !(n.libraryBox == written))) AddRect(out, "rect", n.libraryBox);
      break;
    case NodeKind::kHeader:
    case NodeKind::kFooter:
    case NodeKind::kTitle:
    case NodeKind::kTextBlock:
    case NodeKind::kCell:
      // A node without records has no stored rectangle to preserve.
      if (n.recordCount > 0 && (inverted || !(n.libraryBox == written))) AddRect(out, "rect", n.libraryBox);
      if (n.kind == NodeKind::kCell && n.cellData) Add(out, "host", {n.cellData});
      if (n.kind == NodeKind::kTitle) AddZoneRect(doc, n, out);
      break;
    case NodeKind::kTable:
    case NodeKind::kPicture:
    case NodeKind::kRule:
      if ((inverted || !(n.libraryBox == written))) AddRect(out, "rect", n.libraryBox);
      // A table or picture standing outside any column set has a
      // one-column band of its own before its region.
      if (n.kind == NodeKind::kRule) AddZoneRect(doc, n, out);
      if (const UdaNode* z = ZoneOf(doc, n)) {
        if (z->zone.zoneKind == kZoneColumns) {
          // The cast makes the gap signed: the 16 bits 0xFFFE come out as -2.
          Add(out, "zone",
              {z->zone.u.columns.columnCount, z->zone.u.columns.columnWidth,
               static_cast<int16_t>(z->zone.u.columns.columnGap)});
        }
      }
      break;
    case NodeKind::kParagraph:
      // Written even when all zero, since its presence tells a paragraph record from loose lines
      // that were merely grouped.
      Add(out, "par", {n.continuityCode, n.alignmentCode, n.startGap, n.endGap, n.firstIndent});
      break;
    case NodeKind::kLine:
      if (n.lineData[0] || n.lineData[1] || n.lineData[2] || n.lineData[3]) {
        Add(out, "host", {n.lineData[0], n.lineData[1], n.lineData[2], n.lineData[3]});
      }
      if (n.columnEnd) Add(out, "colend", {1});
      break;
    case NodeKind::kWord:
      if ((inverted || !(n.libraryBox == written))) AddRect(out, "rect", n.libraryBox);
      break;
    case NodeKind::kChar: {
      if (n.charData1 || n.charData2) Add(out, "host", {n.charData1, n.charData2});
      // A character outside the BMP stands for two records: the box is
      // their union, the host values the first's; the second's are kept
      // whole.
      const bool pair = n.recordCount == 2 && n.record >= 0 && static_cast<size_t>(n.record) + 1 < doc.records.size();
      Box own = n.box;
      if (pair) {
        const PsRect& r = doc.records[static_cast<size_t>(n.record)].chr.rect;
        own = Box{r.left, r.top, r.right, r.bottom};
      }
      // For a pair spanning 10 to 18 and 18 to 26, the written box is 10 to 26, so "rect" keeps
      // the first half and "low" the second.
      if ((inverted || !(own == written))) AddRect(out, "rect", own);
      if (!XmlSafe(n.code)) Add(out, "code", {static_cast<int64_t>(n.code)});
      if (pair) {
        const UdaCharRec& low = doc.records[static_cast<size_t>(n.record) + 1].chr;
        Add(out, "low", {low.charData1, low.charData2, low.rect.left, low.rect.top, low.rect.right, low.rect.bottom});
      }
      break;
    }
    case NodeKind::kArticle:
    case NodeKind::kColumn:
      break;
  }
  return out;
}

std::string JoinValues(const std::vector<Value>& values) {
  std::string s;
  for (const Value& v : values) {
    if (!s.empty()) s += "; ";
    s += v.key;
    for (int64_t x : v.numbers) s += ' ' + Num(x);
  }
  return s;
}

// Here the semicolon closes each entry, the last included, whereas JoinValues puts it only between
// entries.
std::string JoinValuesCustom(const std::vector<Value>& values) {
  std::string s;
  for (const Value& v : values) {
    if (!s.empty()) s += ' ';
    s += v.key + ':';
    for (size_t i = 0; i < v.numbers.size(); ++i) s += (i ? "," : "") + Num(v.numbers[i]);
    s += ';';
  }
  return s;
}

Continuations::Continuations(const Document& doc) {
  const std::vector<const Node*> pars = doc.Paragraphs();
  int groups = 0;
  // Adding to i rather than subtracting from size() keeps an empty list from wrapping around.
  for (size_t i = 0; i + 1 < pars.size(); ++i) {
    if (!IsOpenEnd(*pars[i]) || !IsOpenStart(*pars[i + 1])) continue;
    next[pars[i]] = pars[i + 1];
    previous[pars[i + 1]] = pars[i];
    // A piece already linked to its predecessor passes its number on. For open-end A, open-both B
    // and open-start C, the first step gives A and B group 1, and the second finds B's 1 and gives
    // it to C.
    auto it = group.find(pars[i]);
    const int g = it != group.end() ? it->second : ++groups;
    group[pars[i]] = g;
    group[pars[i + 1]] = g;
  }
}

int Continuations::Group(const Node& par) const {
  auto it = group.find(&par);
  return it == group.end() ? 0 : it->second;
}

const Node* Continuations::Next(const Node& par) const {
  auto it = next.find(&par);
  return it == next.end() ? nullptr : it->second;
}

bool Continuations::ContinuesAnother(const Node& par) const { return previous.count(&par) != 0; }

Grid PlaceCells(const Node& table) {
  Grid g;
  std::vector<Box> boxes;
  for (const Node& c : table.children) {
    if (c.kind != NodeKind::kCell) continue;
    // Falls back to the node's box when the stored rectangle is empty.
    boxes.push_back(c.libraryBox.Empty() ? c.box : c.libraryBox);
  }
  std::vector<int32_t> lefts, tops;
  for (const Box& b : boxes) {
    lefts.push_back(b.left);
    tops.push_back(b.top);
  }
  // All edges must be clustered before a cell is placed. Lefts 0, 102 and 1 give columns at 0 and
  // 102; the cell from 1 to 200 starts in column 0 and spans 2, as 102 is below 196.
  const std::vector<int32_t> cols = Clusters(lefts), rows = Clusters(tops);
  g.rows = static_cast<int>(rows.size());
  g.columns = static_cast<int>(cols.size());
  for (const Box& b : boxes) {
    CellPlace p;
    p.row = IndexOf(rows, b.top);
    p.column = IndexOf(cols, b.left);
    p.rowSpan = SpanOf(rows, p.row, b.bottom);
    p.colSpan = SpanOf(cols, p.column, b.right);
    g.cells.push_back(p);
  }
  return g;
}

// Hangul outranks kana in mixed text, and Han characters alone set neither flag.
const char* LanguageOf(const Node& n) {
  bool hangul = false, kana = false;
  Scan(n, hangul, kana);
  return hangul ? "ko" : kana ? "ja" : "";
}

double CharConfidence(const Node& c) {
  const int32_t v = std::clamp<int32_t>(c.charData1, 0, 10000);
  return v / 10000.0;
}

double WordConfidence(const Node& w) {
  double low = -1;
  for (const Node& c : w.children) {
    if (c.kind != NodeKind::kChar) continue;
    const double v = CharConfidence(c);
    // A negative low marks that no character was seen yet; confidences are clamped to 0 or more,
    // so the two cannot be confused.
    if (low < 0 || v < low) low = v;
  }
  return low;
}

std::string Num(int64_t v) { return std::to_string(v); }

// The decimal point stops the zero stripping, so 100 goes from "100.0000" to "100." to "100". A
// tiny negative such as -0.00001 ends as "-0", which becomes "0".
std::string Fraction(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

// On false, out is left untouched.
bool BaselineOf(const Node& line, const PageInfo& page, Baseline& out) {
  // Steeper than this is no skew a page has (about 11 degrees).
  constexpr double kMaxSlope = 0.2;
  if (line.kind != NodeKind::kLine || line.writing != Writing::kHorizontal) return false;
  std::vector<std::pair<double, double>> points;
  auto take = [&](const Node& c) {
    if (c.kind == NodeKind::kChar && !c.box.Empty()) {
      points.emplace_back((static_cast<double>(c.box.left) + c.box.right) / 2.0, static_cast<double>(c.box.bottom));
    }
  };
  for (const Node& c : line.children) {
    if (c.kind == NodeKind::kWord) {
      for (const Node& ch : c.children) take(ch);
    } else {
      take(c);
    }
  }
  if (points.empty()) return false;
  double mx = 0, my = 0;
  for (const auto& [x, y] : points) {
    mx += x;
    my += y;
  }
  mx /= points.size();
  my /= points.size();
  double sxy = 0, sxx = 0;
  for (const auto& [x, y] : points) {
    sxy += (x - mx) * (y - my);
    sxx += (x - mx) * (x - mx);
  }
  // With one character, or all centres at the same x, there is no spread to fit and the line is
  // taken as flat.
  const double slope = sxx > 0 ? sxy / sxx : 0;
  if (slope > kMaxSlope || slope < -kMaxSlope) return false;
  const Box b = Clamp(line.box, page);
  if (b.Empty()) return false;
  auto at = [&](int32_t x) {
    const double y = std::round(my + slope * (x - mx));
    return static_cast<int32_t>(std::clamp<double>(y, b.top, b.bottom));
  };
  out.x1 = b.left;
  out.x2 = b.right;
  out.y1 = at(b.left);
  out.y2 = at(b.right);
  // Recomputed from the rounded, clamped ends so that it agrees with them. Bottoms 100 and 102 at
  // centres 10 and 110 in a box from 0 to 120 with bottom 102 give y1 100 and y2 102, hence slope
  // 2/120 and offset -2.
  out.slope = out.x2 > out.x1 ? static_cast<double>(out.y2 - out.y1) / (out.x2 - out.x1) : 0;
  out.offset = out.y1 - b.bottom;
  return true;
}

std::vector<const Node*> LineRun(const Node& container, size_t first) {
  std::vector<const Node*> run;
  for (size_t i = first; i < container.children.size() && container.children[i].kind == NodeKind::kLine; ++i) {
    run.push_back(&container.children[i]);
  }
  return run;
}

Box UnionOf(const std::vector<const Node*>& nodes) {
  Box b;
  bool any = false;
  for (const Node* n : nodes) {
    // Empty boxes are skipped, and the first real one is copied, because a minimum taken against
    // zeros would drag the union to the page corner.
    if (n->box.Empty()) continue;
    if (!any) {
      b = n->box;
      any = true;
      continue;
    }
    b.left = std::min(b.left, n->box.left);
    b.top = std::min(b.top, n->box.top);
    b.right = std::max(b.right, n->box.right);
    b.bottom = std::max(b.bottom, n->box.bottom);
  }
  return b;
}

// Looks at direct children only, not at lines inside paragraphs.
bool HasLines(const Node& n) {
  for (const Node& c : n.children) {
    if (c.kind == NodeKind::kLine) return true;
  }
  return false;
}

}  // namespace pagestruct::formats
