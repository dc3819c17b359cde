// PAGE XML 2019-07-15, with the OCR-D conventions.
//
// header/footer  TextRegion type="header"/"footer", one per block or
//                paragraph; grouped in the reading order
// article        OrderedGroupIndexed type="article" caption="article_n"
// column set     OrderedGroupIndexed caption "column_1_N" (N columns side by
//                side) or "column_N_1" (N tiers); columns "column_1_k"/"column_k_1"
// title          TextRegion type="heading"
// text block     one TextRegion type="paragraph" per paragraph (a block
//                without paragraphs is one region); custom "block:n" ties
//                the paragraphs of one block together
// table, cell    TableRegion rows/columns; each cell a TextRegion with a
//                TableCellRole placed from the cell rectangles
// picture, rule  ImageRegion, SeparatorRegion
// line, word     TextLine, Word; characters are Glyphs. A character outside
//                every word is a Word of its own (custom "stray:1"); a blank
//                one is only in the line's text
//
// Regions are written in reading order too, for readers that ignore
// ReadingOrder. A paragraph continued in another block is a Relation of
// type "link" and continuation="true" on the continuing region.
#include <cstdlib>
#include <ctime>
#include <string>

#include "formats/common.h"
#include "formats/xml_out.h"
#include "pagestruct/formats.h"

namespace pagestruct {

namespace {

using formats::Attr;
using formats::Child;

// t as an xsd:dateTime in UTC; empty when t is beyond what gmtime gives.
std::string DateTime(std::time_t t) {
  // Zeroed first; gmtime_r fills it or returns null when the year does not fit in tm_year.
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return "";
  // A four-digit year gives 20 characters and the terminator, and even a ten-digit year stays
  // under 32.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string Now() { return DateTime(std::time(nullptr)); }

// Walks the document tree once and builds two structures side by side: region elements under Page
// and entries under ReadingOrder, tied by the ids from ids_. Write() appends to xml_, so an
// instance serves a single call. The document and options are held by reference and must outlive
// it.
class PageWriter {
 public:
  PageWriter(const Document& doc, const FormatOptions& options)
      : doc_(doc), options_(options), ids_(doc), pieces_(doc) {}

  std::string Write() {
    formats::Declaration(xml_);
    pugi::xml_node root = Child(xml_, "PcGts");
    Attr(root, "xmlns", "http://schema.primaresearch.org/PAGE/gts/pagecontent/2019-07-15");
    Attr(root, "xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    Attr(root, "xsi:schemaLocation",
         "http://schema.primaresearch.org/PAGE/gts/pagecontent/2019-07-15 "
         "http://schema.primaresearch.org/PAGE/gts/pagecontent/2019-07-15/pagecontent.xsd");
    Attr(root, "pcGtsId", "pc_" + ids_[doc_.root]);
    pugi::xml_node meta = Child(root, "Metadata");
    formats::Text(Child(meta, "Creator"), (options_.producer + " " + Version()).c_str());
    // One string serves both Created and LastChange, so they agree even if the clock ticks in
    // between. A preset options_.created keeps the clock out of the output.
    const std::string when = options_.created.empty() ? Now() : options_.created;
    formats::Text(Child(meta, "Created"), when.c_str());
    formats::Text(Child(meta, "LastChange"), when.c_str());

    page_ = Child(root, "Page");
    Attr(page_, "imageFilename", options_.imageFile);
    Attr(page_, "imageWidth", formats::Num(doc_.page.width));
    Attr(page_, "imageHeight", formats::Num(doc_.page.height));
    // Without a known resolution all three attributes stay out, the unit included.
    if (doc_.page.resolution > 0) {
      Attr(page_, "imageXResolution", formats::Num(doc_.page.resolution));
      Attr(page_, "imageYResolution", formats::Num(doc_.page.resolution));
      Attr(page_, "imageResolutionUnit", "PPI");
    }
    const std::string values = formats::JoinValuesCustom(formats::RecordValues(doc_, doc_.root));
    if (!values.empty()) Attr(page_, "custom", "pagestruct {" + values + "}");
    // The clockwise turn that would undo the measured skew.
    if (doc_.page.skewDegrees != 0) Attr(page_, "orientation", formats::Fraction(-doc_.page.skewDegrees));
    Language(page_, doc_.root);
    Direction(page_, MostlyVertical());

    // ReadingOrder and Relations are created before any region because the schema places them
    // ahead of the regions in Page. Both are then filled while Region() walks the tree, so their
    // content is known only after the loop.
    pugi::xml_node order = Child(page_, "ReadingOrder");
    pugi::xml_node ro = Child(order, "OrderedGroup");
    Attr(ro, "id", "ro_" + ids_[doc_.root]);
    Attr(ro, "caption", "page");
    relations_ = Child(page_, "Relations");
    for (const Node& c : doc_.root.children) Region(c, page_, ro, "paragraph");
    // Whatever the walk left without an entry is dropped. For the reading order the test is on the
    // inner group but the outer element goes, since the group itself always exists.
    if (!relations_.first_child()) page_.remove_child(relations_);
    if (!ro.first_child()) page_.remove_child(order);

    formats::StringWriter w;
    xml_.save(w, " ", pugi::format_indent, pugi::encoding_utf8);
    return w.out;
  }

 private:
  // The page's default direction: that of most of its characters (a
  // vertical page often has a horizontal running header first).
  bool MostlyVertical() const {
    // Sums characters per writing direction over the lines. A 20-character horizontal header above
    // 300 vertical characters gives 300 > 20, so vertical; a tie or a page without text counts as
    // horizontal.
    size_t vertical = 0, horizontal = 0;
    for (const Node* l : doc_.All(NodeKind::kLine)) {
      size_t chars = 0;
      // A word weighs as many characters as it has children; anything directly in the line, blanks
      // included, weighs one.
      for (const Node& c : l->children) chars += c.kind == NodeKind::kWord ? c.children.size() : 1;
      (l->writing == Writing::kVertical ? vertical : horizontal) += chars;
    }
    return vertical > horizontal;
  }

  // The four corners clockwise from the top left, after clamping to the page. A box inside the
  // page with left 10, top 20, right 110, bottom 50 gives "10,20 110,20 110,50 10,50".
  std::string Points(const Box& box) const {
    const Box b = formats::Clamp(box, doc_.page);
    const std::string l = formats::Num(b.left), t = formats::Num(b.top), r = formats::Num(b.right),
                      d = formats::Num(b.bottom);
    return l + "," + t + " " + r + "," + t + " " + r + "," + d + " " + l + "," + d;
  }

  void Coords(pugi::xml_node e, const Box& b) { Attr(Child(e, "Coords"), "points", Points(b)); }

  static void Custom(pugi::xml_node e, const std::vector<formats::Value>& values) {
    const std::string s = formats::JoinValuesCustom(values);
    if (!s.empty()) Attr(e, "custom", "pagestruct {" + s + "}");
  }

  // PAGE takes language names, not codes. Any language other than these two leaves the attribute
  // out.
  static void Language(pugi::xml_node e, const Node& n) {
    const std::string lang = formats::LanguageOf(n);
    if (lang == "ko") Attr(e, "primaryLanguage", "Korean");
    if (lang == "ja") Attr(e, "primaryLanguage", "Japanese");
  }

  static void Direction(pugi::xml_node e, bool vertical) {
    Attr(e, "readingDirection", vertical ? "top-to-bottom" : "left-to-right");
    Attr(e, "textLineOrder", vertical ? "right-to-left" : "top-to-bottom");
  }

  // A negative conf means no confidence and omits the attribute; 0 is a real value and is written.
  void TextEquiv(pugi::xml_node e, const std::string& text, double conf = -1) {
    pugi::xml_node t = Child(e, "TextEquiv");
    if (conf >= 0) Attr(t, "conf", formats::Fraction(conf));
    formats::Text(Child(t, "Unicode"), text.c_str());
  }

  // A reading-order entry, indexed from 0 within its group.
  static int NextIndex(pugi::xml_node group) {
    // Counts the entries already in the group, leaving out the two element kinds that carry no
    // index. A group holding two references gives 2 for the third.
    int n = 0;
    for (pugi::xml_node c = group.first_child(); c; c = c.next_sibling()) {
      if (std::string(c.name()) != "UserDefined" && std::string(c.name()) != "Labels") ++n;
    }
    return n;
  }
  static void Ref(pugi::xml_node group, const std::string& id) {
    // Taken before the new element is added; afterwards the entry would count itself and the
    // numbering would start at 1.
    const int index = NextIndex(group);
    pugi::xml_node r = Child(group, "RegionRefIndexed");
    Attr(r, "index", formats::Num(index));
    Attr(r, "regionRef", id);
  }
  static pugi::xml_node SubGroup(pugi::xml_node group, const std::string& id, const std::string& caption) {
    const int index = NextIndex(group);
    pugi::xml_node g = Child(group, "OrderedGroupIndexed");
    Attr(g, "id", id);
    Attr(g, "index", formats::Num(index));
    Attr(g, "caption", caption);
    return g;
  }

  // Recursive dispatch over the layout tree. parent receives region elements and passes down
  // unchanged, so regions stay flat however deep the groups nest; ro receives the matching order
  // entries and is replaced by each new subgroup. type is the TextRegion type that text blocks
  // below will get.
  void Region(const Node& n, pugi::xml_node parent, pugi::xml_node ro, const char* type) {
    switch (n.kind) {
      case NodeKind::kHeader:
      case NodeKind::kFooter: {
        const char* t = n.kind == NodeKind::kHeader ? "header" : "footer";
        pugi::xml_node g = SubGroup(ro, ids_[n], t);
        Custom(g, formats::RecordValues(doc_, n));
        // Passing t instead of type marks the text blocks inside as header or footer; a title in
        // there still becomes "heading".
        for (const Node& c : n.children) Region(c, parent, g, t);
        return;
      }
      case NodeKind::kArticle: {
        pugi::xml_node g = SubGroup(ro, ids_[n], ids_[n]);
        Attr(g, "type", "article");
        for (const Node& c : n.children) Region(c, parent, g, type);
        return;
      }
      case NodeKind::kColumnSet: {
        const bool vertical = n.writing == Writing::kVertical;
        // Only real columns are counted and numbered. Children column, rule, column in horizontal
        // writing give the set "column_1_2" and columns "column_1_1" and "column_1_2", with the
        // rule as an entry between them in the set's own group.
        int count = 0;
        for (const Node& c : n.children) count += c.kind == NodeKind::kColumn;
        const std::string N = std::to_string(count);
        pugi::xml_node g = SubGroup(ro, ids_[n], vertical ? "column_" + N + "_1" : "column_1_" + N);
        Custom(g, formats::RecordValues(doc_, n));
        int k = 0;
        for (const Node& col : n.children) {
          if (col.kind != NodeKind::kColumn) {
            Region(col, parent, g, type);
            continue;
          }
          const std::string K = std::to_string(++k);
          pugi::xml_node cg = SubGroup(g, ids_[col], vertical ? "column_" + K + "_1" : "column_1_" + K);
          for (const Node& c : col.children) Region(c, parent, cg, type);
        }
        return;
      }
      case NodeKind::kColumn:  // in a header or footer: no group of its own
        for (const Node& c : n.children) Region(c, parent, ro, type);
        return;
      case NodeKind::kTitle:
        TextRegions(n, parent, ro, "heading");
        return;
      case NodeKind::kTextBlock:
        TextRegions(n, parent, ro, type);
        return;
      case NodeKind::kTable: {
        const formats::Grid grid = formats::PlaceCells(n);
        pugi::xml_node t = Child(parent, "TableRegion");
        Attr(t, "id", ids_[n]);
        Custom(t, formats::RecordValues(doc_, n));
        Attr(t, "rows", formats::Num(grid.rows));
        Attr(t, "columns", formats::Num(grid.columns));
        Coords(t, n.box);
        // The table region already uses the plain id, and ids must be unique in the file, hence
        // the suffix. regionRef leads from the group back to the region.
        pugi::xml_node g = SubGroup(ro, ids_[n] + "_cells", "table");
        Attr(g, "regionRef", ids_[n]);
        // grid.cells is indexed by cell, not by child, so k advances only for a kCell. Counting
        // skipped children too would shift every later cell to a wrong place.
        size_t k = 0;
        for (const Node& cell : n.children) {
          if (cell.kind != NodeKind::kCell) continue;
          Cell(cell, t, grid.cells[k++]);
          Ref(g, ids_[cell]);
        }
        return;
      }
      case NodeKind::kPicture:
      case NodeKind::kRule: {
        pugi::xml_node r = Child(parent, n.kind == NodeKind::kPicture ? "ImageRegion" : "SeparatorRegion");
        Attr(r, "id", ids_[n]);
        Custom(r, formats::RecordValues(doc_, n));
        Coords(r, n.box);
        Ref(ro, ids_[n]);
        return;
      }
      // Other kinds are transparent: they write nothing themselves and their children join the
      // current parent and group.
      default:
        for (const Node& c : n.children) Region(c, parent, ro, type);
        return;
    }
  }

  // Children are added in the order the schema gives a region: Coords, Roles, nested regions,
  // lines, then text.
  void Cell(const Node& cell, pugi::xml_node table, const formats::CellPlace& place) {
    pugi::xml_node r = Child(table, "TextRegion");
    Attr(r, "id", ids_[cell]);
    Custom(r, formats::RecordValues(doc_, cell));
    Coords(r, cell.box);
    pugi::xml_node role = Child(Child(r, "Roles"), "TableCellRole");
    Attr(role, "rowIndex", formats::Num(place.row));
    Attr(role, "columnIndex", formats::Num(place.column));
    // A span of 1 is the default in PAGE and is left out.
    if (place.rowSpan > 1) Attr(role, "rowSpan", formats::Num(place.rowSpan));
    if (place.colSpan > 1) Attr(role, "colSpan", formats::Num(place.colSpan));
    // Blocks inside the cell are regions nested in it, before its lines.
    for (const Node& c : cell.children) {
      if (c.kind != NodeKind::kLine) NestedRegions(c, r);
    }
    for (const Node& l : cell.children) {
      if (l.kind == NodeKind::kLine) Line(r, l);
    }
    TextEquiv(r, formats::TextOf(cell));
  }

  void NestedRegions(const Node& n, pugi::xml_node parent) {
    // Regions nested in a cell are ordered by the document, not the
    // reading order, which lists the cells.
    pugi::xml_document sink;
    // Region() needs a group to write entries into, so it gets a throwaway one. sink must live
    // until Region() returns because ro points into it. Paragraph links found on the way still
    // reach relations_.
    pugi::xml_node ro = Child(sink, "OrderedGroup");
    Region(n, parent, ro, "paragraph");
  }

  // The regions of a title or text block: one per paragraph, or one for
  // the lines of a block without paragraphs.
  void TextRegions(const Node& block, pugi::xml_node parent, pugi::xml_node ro, const char* type) {
    bool paragraphs = false;
    for (const Node& c : block.children) paragraphs = paragraphs || c.kind == NodeKind::kParagraph;
    // Each region made from this block repeats these values, which is how a reader regroups them:
    // a block of order 4 with three paragraphs yields three regions, all carrying block 4.
    std::vector<formats::Value> blockValues{{"block", {block.order}}};
    for (const formats::Value& v : formats::RecordValues(doc_, block)) blockValues.push_back(v);
    const bool vertical = block.writing == Writing::kVertical;
    if (!paragraphs) {
      pugi::xml_node r = TextRegion(parent, ids_[block], type, vertical, block, blockValues);
      Coords(r, block.box);
      // Line() ignores children that are not lines, so no filter is needed here.
      for (const Node& l : block.children) Line(r, l);
      TextEquiv(r, formats::TextOf(block));
      Ref(ro, ids_[block]);
      return;
    }
    for (size_t i = 0; i < block.children.size(); ++i) {
      const Node& p = block.children[i];
      if (p.kind == NodeKind::kLine) {  // lines beside the paragraphs: a region with no Para record
        const std::vector<const Node*> run = formats::LineRun(block, i);
        // The first line's id with a suffix, because the TextLine inside the region takes the
        // plain id.
        const std::string id = ids_[p] + "_par";
        pugi::xml_node r = TextRegion(parent, id, type, vertical, block, blockValues);
        Coords(r, formats::UnionOf(run));
        std::string text;
        for (const Node* l : run) {
          Line(r, *l);
          // The newline goes in only once there is some text, so the result never starts with a
          // separator.
          text += (text.empty() ? "" : "\n") + formats::TextOf(*l);
        }
        TextEquiv(r, text);
        Ref(ro, id);
        // Skips the lines just written, less one for the loop's own increment: a run of 3 starting
        // at 2 sets i to 4, and the loop goes on at 5. This relies on the run holding at least the
        // line at i.
        i += run.size() - 1;
        continue;
      }
      if (p.kind != NodeKind::kParagraph) continue;
      // A copy, since blockValues is needed unchanged for the next paragraph.
      std::vector<formats::Value> values = blockValues;
      for (const formats::Value& v : formats::RecordValues(doc_, p)) values.push_back(v);
      pugi::xml_node r = TextRegion(parent, ids_[p], type, vertical, p, values);
      switch (p.alignment) {
        case Alignment::kStart: Attr(r, "align", "left"); break;
        case Alignment::kEnd: Attr(r, "align", "right"); break;
        case Alignment::kCentre: Attr(r, "align", "centre"); break;
        case Alignment::kFull: Attr(r, "align", "justify"); break;
        case Alignment::kOther: break;
      }
      // Zero and negative (hanging) first-line indents both give "false".
      Attr(r, "indented", p.firstIndent > 0 ? "true" : "false");
      if (pieces_.ContinuesAnother(p)) Attr(r, "continuation", "true");
      // The link runs from the earlier piece to the later one. The target region may not be
      // written yet, which is fine because its id comes from ids_, not from the XML. Naming the
      // relation after its source keeps the id unique, as a paragraph has one successor at most.
      if (const Node* next = pieces_.Next(p)) {
        pugi::xml_node rel = Child(relations_, "Relation");
        Attr(rel, "id", "link_" + ids_[p]);
        Attr(rel, "type", "link");
        Attr(rel, "custom", "paragraphContinuation");
        Attr(Child(rel, "SourceRegionRef"), "regionRef", ids_[p]);
        Attr(Child(rel, "TargetRegionRef"), "regionRef", ids_[*next]);
      }
      Coords(r, p.box);
      for (const Node& l : p.children) Line(r, l);
      TextEquiv(r, formats::TextOf(p));
      Ref(ro, ids_[p]);
    }
  }

  // Creates the element with its attributes only. The caller then adds Coords, lines and
  // TextEquiv, in that order. n supplies the language: the paragraph, or the block when there is
  // none.
  pugi::xml_node TextRegion(pugi::xml_node parent, const std::string& id, const char* type, bool vertical,
                            const Node& n, const std::vector<formats::Value>& values) {
    pugi::xml_node r = Child(parent, "TextRegion");
    Attr(r, "id", id);
    Custom(r, values);
    Attr(r, "type", type);
    Direction(r, vertical);
    if (vertical) Attr(r, "orientation", "0");
    Language(r, n);
    return r;
  }

  void Line(pugi::xml_node region, const Node& l) {
    if (l.kind != NodeKind::kLine) return;
    pugi::xml_node tl = Child(region, "TextLine");
    Attr(tl, "id", ids_[l]);
    if (l.writing == Writing::kVertical) Attr(tl, "readingDirection", "top-to-bottom");
    // Blanks are collected before Custom() is called because all of a line's values share one
    // attribute.
    std::vector<formats::Value> values = formats::RecordValues(doc_, l);
    // A blank character has no Word; its place among the line's items,
    // its code and its host values stay here.
    for (size_t i = 0; i < l.children.size(); ++i) {
      const Node& c = l.children[i];
      if (c.kind == NodeKind::kChar && formats::IsBlank(c)) {
        // The position counts all children of the line: in word, space, word the space is recorded
        // with 1 and code 32, followed by its two host values.
        values.push_back({"blank", {static_cast<int64_t>(i), static_cast<int64_t>(c.code), c.charData1, c.charData2}});
      }
    }
    Custom(tl, values);
    Coords(tl, l.box);
    formats::Baseline bl;
    // A line for which no baseline can be worked out simply has no Baseline element.
    if (formats::BaselineOf(l, doc_.page, bl)) {
      Attr(Child(tl, "Baseline"), "points",
           formats::Num(bl.x1) + "," + formats::Num(bl.y1) + " " + formats::Num(bl.x2) + "," + formats::Num(bl.y2));
    }
    for (const Node& c : l.children) {
      if (c.kind == NodeKind::kWord) {
        pugi::xml_node w = Child(tl, "Word");
        Attr(w, "id", ids_[c]);
        Custom(w, formats::RecordValues(doc_, c));
        Coords(w, c.box);
        for (const Node& ch : c.children) Glyph(w, ch);
        TextEquiv(w, formats::TextOf(c), options_.confidences ? formats::WordConfidence(c) : -1);
      } else if (c.kind == NodeKind::kChar && !formats::IsBlank(c)) {
        pugi::xml_node w = Child(tl, "Word");
        // The Glyph inside takes the character's own id, so the wrapping Word needs a prefixed
        // one.
        Attr(w, "id", "w_" + ids_[c]);
        Attr(w, "custom", "pagestruct {stray:1;}");
        Coords(w, c.box);
        Glyph(w, c);
        TextEquiv(w, formats::TextOf(c), options_.confidences ? formats::CharConfidence(c) : -1);
      }
    }
    TextEquiv(tl, formats::TextOf(l));
  }

  void Glyph(pugi::xml_node w, const Node& c) {
    if (c.kind != NodeKind::kChar) return;
    pugi::xml_node g = Child(w, "Glyph");
    Attr(g, "id", ids_[c]);
    Custom(g, formats::RecordValues(doc_, c));
    Coords(g, c.box);
    TextEquiv(g, formats::TextOf(c), options_.confidences ? formats::CharConfidence(c) : -1);
  }

  const Document& doc_;
  const FormatOptions& options_;
  formats::Ids ids_;
  formats::Continuations pieces_;
  pugi::xml_document xml_;
  // Handles into xml_, set in Write() before the first Region() call; TextRegions() depends on
  // relations_ being there.
  pugi::xml_node page_, relations_;
};

}  // namespace

// SOURCE_DATE_EPOCH is the reproducible-builds convention: seconds since 1970 in UTC. "86400"
// gives "1970-01-02T00:00:00Z"; unset, empty, negative or non-numeric input gives an empty string,
// which as options.created makes Write() use the current time.
std::string CreatedFromEnvironment() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr || *epoch == '\0') return "";
  char* end = nullptr;
  const long long v = std::strtoll(epoch, &end, 10);
  // strtoll stops at the first character it cannot use, so anything left over, as in "12x",
  // rejects the whole value.
  if (*end != '\0' || v < 0) return "";
  return DateTime(static_cast<std::time_t>(v));
}

std::string ToPageXml(const Document& doc, const FormatOptions& options) { return PageWriter(doc, options).Write(); }

}  // namespace pagestruct
