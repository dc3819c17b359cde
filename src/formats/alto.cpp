// ALTO 4.4.
//
// header/footer  ComposedBlock TYPE="header"/"footer" in TopMargin/BottomMargin
// article        ComposedBlock TYPE="article"
// column set     ComposedBlock TYPE="column-set", columns TYPE="column"
// text block     TextBlock when it holds lines; ComposedBlock TYPE="block"
//                holding one TextBlock per paragraph when it holds paragraphs
// title          the same, TYPE="title", every TextBlock tagged "title"
// table, cell    ComposedBlock TYPE="table"; a cell is a TextBlock tagged
//                "cell", or a ComposedBlock TYPE="cell" when it holds blocks
// picture, rule  Illustration, GraphicalElement tagged "rule"
// line, word     TextLine, String; characters are Glyphs; a character outside
//                every word is a String of its own tagged "char", a blank
//                one after a String an SP
//
// The margins come before PrintSpace in the schema, so the reading order
// is the ReadingOrder element, which mirrors the block nesting.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "formats/common.h"
#include "formats/xml_out.h"
#include "pagestruct/formats.h"

namespace pagestruct {

namespace {

using formats::Attr;
using formats::Child;

// Builds the ALTO tree in one walk over the document. Write lays out the top-level elements, then
// Block recurses through the nodes and adds each element and its reading-order entry together.
// Styles and tags are created on demand during the same walk, so the text functions return an ID
// to refer to and leave the shared elements to StyleOf, Tag and ValuesTag.
class AltoWriter {
 public:
  AltoWriter(const Document& doc, const FormatOptions& options)
      : doc_(doc), options_(options), ids_(doc), pieces_(doc) {}

  // Meant to run once per writer: xml_, the counters and the tag maps are never reset, so a second
  // call would start from the first call's tree.
  std::string Write() {
    formats::Declaration(xml_);
    pugi::xml_node alto = Child(xml_, "alto");
    Attr(alto, "xmlns", "http://www.loc.gov/standards/alto/ns-v4#");
    Attr(alto, "xmlns:xlink", "http://www.w3.org/1999/xlink");
    Attr(alto, "xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    Attr(alto, "xsi:schemaLocation",
         "http://www.loc.gov/standards/alto/ns-v4# http://www.loc.gov/standards/alto/v4/alto-4-4.xsd");
    Attr(alto, "SCHEMAVERSION", "4.4");
    Description(Child(alto, "Description"));
    // Styles, Tags and ReadingOrder are created empty here to hold their place ahead of Layout.
    // The walk below fills them through the kept handles, and those still empty at the end are
    // removed.
    styles_ = Child(alto, "Styles");
    tags_ = Child(alto, "Tags");
    pugi::xml_node order = Child(alto, "ReadingOrder");
    // The outermost group stands for the page as a whole and gets no REF. Being the first one
    // made, it is ro_1.
    pugi::xml_node ro = Group(order, "OrderedGroup", "");
    pugi::xml_node layout = Child(alto, "Layout");

    pugi::xml_node page = Child(layout, "Page");
    Attr(page, "ID", ids_[doc_.root]);
    Attr(page, "PHYSICAL_IMG_NR", "1");
    Attr(page, "WIDTH", formats::Num(doc_.page.width));
    Attr(page, "HEIGHT", formats::Num(doc_.page.height));
    const std::string lang = formats::LanguageOf(doc_.root);
    if (!lang.empty()) Attr(page, "LANG", lang);

    // Margins and print space, in the schema's order; each spans what it holds.
    Box top{0, 0, doc_.page.width, 0}, bottom{0, doc_.page.height, doc_.page.width, doc_.page.height}, print;
    // The flags tell whether a zone has any content. A margin without content is left out, while
    // PrintSpace is written in either case.
    bool anyTop = false, anyBottom = false, anyPrint = false;
    for (const Node& c : doc_.root.children) {
      const Box b = formats::Clamp(c.box, doc_.page);
      if (c.kind == NodeKind::kHeader) {
        // The top margin starts as a strip of zero height at the page's top edge and grows down to
        // the lowest header: header bottoms of 120 and 150 give a margin from 0 to 150. The bottom
        // margin grows upwards from the page's lower edge in the same way.
        top.bottom = std::max(top.bottom, b.bottom);
        anyTop = true;
      } else if (c.kind == NodeKind::kFooter) {
        bottom.top = std::min(bottom.top, b.top);
        anyBottom = true;
      } else {
        Unite(print, anyPrint, b);
      }
    }
    // A null handle is harmless here: Block is given topMargin only for a header child, and one
    // header is enough to set anyTop. The same holds for the footers.
    pugi::xml_node topMargin = anyTop ? Space(page, "TopMargin", top) : pugi::xml_node();
    pugi::xml_node bottomMargin = anyBottom ? Space(page, "BottomMargin", bottom) : pugi::xml_node();
    // With nothing but headers and footers on the page, or nothing at all, the print space covers
    // the whole page.
    pugi::xml_node printSpace =
        Space(page, "PrintSpace", anyPrint ? print : Box{0, 0, doc_.page.width, doc_.page.height});
    for (const Node& c : doc_.root.children) {
      pugi::xml_node into = c.kind == NodeKind::kHeader   ? topMargin
                            : c.kind == NodeKind::kFooter ? bottomMargin
                                                          : printSpace;
      // All top-level nodes share the group ro and are visited in document order, so the reading
      // order follows the document even where the element lands in a margin written earlier or
      // later.
      Block(c, into, ro, "");
    }

    // This has to wait until the walk is over, because Block is what fills these elements.
    if (!styles_.first_child()) alto.remove_child(styles_);
    if (!tags_.first_child()) alto.remove_child(tags_);
    // The test is on the inner group: ReadingOrder itself always holds that group and so is never
    // empty.
    if (!ro.first_child()) alto.remove_child(order);
    formats::StringWriter w;
    xml_.save(w, " ", pugi::format_indent, pugi::encoding_utf8);
    return w.out;
  }

 private:
  // The first box replaces the initial value of into instead of being united with it, so the
  // starting coordinates cannot stretch the result.
  static void Unite(Box& into, bool& any, const Box& b) {
    if (!any) {
      into = b;
      any = true;
      return;
    }
    into.left = std::min(into.left, b.left);
    into.top = std::min(into.top, b.top);
    into.right = std::max(into.right, b.right);
    into.bottom = std::max(into.bottom, b.bottom);
  }

  void Description(pugi::xml_node d) {
    formats::Text(Child(d, "MeasurementUnit"), "pixel");
    if (!options_.imageFile.empty()) {
      formats::Text(Child(Child(d, "sourceImageInformation"), "fileName"), options_.imageFile.c_str());
    }
    pugi::xml_node p = Child(d, "Processing");
    Attr(p, "ID", "processing_1");
    formats::Text(Child(p, "processingCategory"), "contentGeneration");
    formats::Text(Child(p, "processingStepDescription"), "page structure");
    // The page values that ALTO has no attribute for.
    std::string settings = "resolution " + formats::Num(doc_.page.resolution);
    // Skew is mentioned only when it is not zero; the resolution is always there, so the settings
    // text is never empty.
    if (doc_.page.skewDegrees != 0) settings += "; skew " + formats::Fraction(doc_.page.skewDegrees);
    const std::string values = formats::JoinValues(formats::RecordValues(doc_, doc_.root));
    if (!values.empty()) settings += "; " + values;
    formats::Text(Child(p, "processingStepSettings"), settings.c_str());
    pugi::xml_node sw = Child(p, "processingSoftware");
    formats::Text(Child(sw, "softwareName"), options_.producer.c_str());
    formats::Text(Child(sw, "softwareVersion"), Version());
  }

  pugi::xml_node Space(pugi::xml_node page, const char* name, const Box& b) {
    pugi::xml_node s = Child(page, name);
    Coords(s, b);
    return s;
  }

  // Writes position and size from a box given by its edges. The sizes are held at zero or more, so
  // a box whose right edge lies left of its left edge, say left 50 and right 40, gets width 0 and
  // not -10.
  void Coords(pugi::xml_node e, const Box& box) {
    const Box b = formats::Clamp(box, doc_.page);
    Attr(e, "HPOS", formats::Num(b.left));
    Attr(e, "VPOS", formats::Num(b.top));
    Attr(e, "WIDTH", formats::Num(std::max(0, b.right - b.left)));
    Attr(e, "HEIGHT", formats::Num(std::max(0, b.bottom - b.top)));
  }

  // Adds a reading-order entry with the next ro_ number. Ref goes through here as well, so groups
  // and element references draw on one counter and their IDs cannot collide.
  pugi::xml_node Group(pugi::xml_node parent, const char* name, const std::string& ref) {
    pugi::xml_node g = Child(parent, name);
    Attr(g, "ID", "ro_" + std::to_string(++roCount_));
    if (!ref.empty()) Attr(g, "REF", ref);
    return g;
  }
  void Ref(pugi::xml_node ro, const std::string& ref) { Group(ro, "ElementRef", ref); }

  // The ID of a tag, made on first use.
  std::string Tag(const char* element, const std::string& id, const std::string& type, const std::string& label,
                  const std::string& description = "") {
    // The ID alone decides whether a tag exists. A later call with the same ID but another type,
    // label or description returns the ID and leaves the first tag as it was.
    if (made_.insert(id).second) {
      pugi::xml_node t = Child(tags_, element);
      Attr(t, "ID", id);
      Attr(t, "TYPE", type);
      Attr(t, "LABEL", label);
      if (!description.empty()) Attr(t, "DESCRIPTION", description);
    }
    return id;
  }

  // An OtherTag holding record values, one per distinct text.
  std::string ValuesTag(const std::string& text) {
    // Having no values yields an empty ID, which Refs skips, so callers can pass the result on
    // unchecked.
    if (text.empty()) return "";
    // The candidate name is built from the size before insertion and dropped if the text is
    // already known. The first distinct text becomes values_1, the second values_2, and repeats
    // leave no gaps.
    auto [it, added] = valueTags_.try_emplace(text, "values_" + std::to_string(valueTags_.size() + 1));
    if (added) {
      pugi::xml_node t = Child(tags_, "OtherTag");
      Attr(t, "ID", it->second);
      Attr(t, "TYPE", "pagestruct");
      Attr(t, "LABEL", text);
    }
    return it->second;
  }

  // Title is tagged as structure, other roles as layout: "header" gives tag_header of type zone,
  // "cell" gives tag_cell of type block. An empty role gives an empty ID.
  std::string RoleTag(const std::string& role) {
    if (role == "title") return Tag("StructureTag", "tag_title", "block", "title");
    if (role.empty()) return "";
    return Tag("LayoutTag", "tag_" + role, role == "cell" ? "block" : "zone", role);
  }

  // Joins the non-empty IDs with spaces and drops the attribute if none is left: "tag_title", ""
  // and "values_3" become "tag_title values_3".
  static void Refs(pugi::xml_node e, const char* name, std::initializer_list<std::string> refs) {
    std::string s;
    for (const std::string& r : refs) {
      if (r.empty()) continue;
      if (!s.empty()) s += ' ';
      s += r;
    }
    if (!s.empty()) Attr(e, name, s);
  }

  // Paragraphs with the same alignment, gaps and first indent share one ParagraphStyle. An
  // alignment of kOther is keyed as empty text and its style carries no ALIGN.
  std::string StyleOf(const Node& p) {
    const char* align = nullptr;
    switch (p.alignment) {
      case Alignment::kStart: align = "Left"; break;
      case Alignment::kEnd: align = "Right"; break;
      case Alignment::kCentre: align = "Center"; break;
      case Alignment::kFull: align = "Block"; break;
      case Alignment::kOther: break;
    }
    const auto key = std::make_tuple(align ? align : "", p.startGap, p.endGap, p.firstIndent);
    auto [it, added] = styles_by_.try_emplace(key, "parstyle_" + std::to_string(styles_by_.size() + 1));
    if (added) {
      pugi::xml_node s = Child(styles_, "ParagraphStyle");
      Attr(s, "ID", it->second);
      if (align) Attr(s, "ALIGN", align);
      Attr(s, "LEFT", formats::Num(p.startGap));
      Attr(s, "RIGHT", formats::Num(p.endGap));
      Attr(s, "FIRSTLINE", formats::Num(p.firstIndent));
    }
    return it->second;
  }

  // On return ro is the new element's own group, so that children added through it nest below this
  // block. A caller that still needs the outer group must pass a copy.
  pugi::xml_node Composed(pugi::xml_node parent, pugi::xml_node& ro, const Node& n, const char* type,
                          std::initializer_list<std::string> tags) {
    pugi::xml_node cb = Child(parent, "ComposedBlock");
    Attr(cb, "ID", ids_[n]);
    Attr(cb, "TYPE", type);
    Refs(cb, "TAGREFS", tags);
    Coords(cb, n.box);
    ro = Group(ro, "OrderedGroup", ids_[n]);
    return cb;
  }

  // The role is "header" or "footer" inside those zones and empty elsewhere; it is handed down so
  // that the text blocks at the bottom can be tagged with it. As ro is taken by value, the change
  // Composed makes to it stays within this call.
  void Block(const Node& n, pugi::xml_node parent, pugi::xml_node ro, const std::string& role) {
    const std::string values = ValuesTag(formats::JoinValues(formats::RecordValues(doc_, n)));
    switch (n.kind) {
      case NodeKind::kHeader:
      case NodeKind::kFooter: {
        const std::string r = n.kind == NodeKind::kHeader ? "header" : "footer";
        pugi::xml_node cb = Composed(parent, ro, n, r.c_str(), {RoleTag(r), values});
        for (const Node& c : n.children) Block(c, cb, ro, r);
        return;
      }
      case NodeKind::kColumn:
        if (role.empty()) {
          pugi::xml_node cb = Composed(parent, ro, n, "column", {values});
          for (const Node& c : n.children) Block(c, cb, ro, role);
        } else {  // the columns of a header or footer have no element
          // The children go straight into the zone's element and its reading-order group.
          for (const Node& c : n.children) Block(c, parent, ro, role);
        }
        return;
      case NodeKind::kArticle:
      case NodeKind::kColumnSet: {
        pugi::xml_node cb =
            Composed(parent, ro, n, n.kind == NodeKind::kArticle ? "article" : "column-set", {values});
        for (const Node& c : n.children) Block(c, cb, ro, role);
        return;
      }
      case NodeKind::kTitle:
      case NodeKind::kTextBlock:
        Text(n, parent, ro, n.kind == NodeKind::kTitle ? "title" : role, values);
        return;
      case NodeKind::kTable: {
        pugi::xml_node cb = Composed(parent, ro, n, "table", {values});
        for (const Node& cell : n.children) {
          const std::string cv = ValuesTag(formats::JoinValues(formats::RecordValues(doc_, cell)));
          bool blocks = false;
          // One child that is not a line makes the cell a ComposedBlock. A cell without children
          // stays a TextBlock with no lines.
          for (const Node& c : cell.children) blocks = blocks || c.kind != NodeKind::kLine;
          if (!blocks) {
            TextBlock(cb, ro, cell, {RoleTag("cell"), cv}, cell.children);
          } else {
            // A copy, because Composed moves it to the cell's group; with ro itself the next cell
            // would be nested inside this one in the reading order.
            pugi::xml_node cc = ro;
            pugi::xml_node ce = Composed(cb, cc, cell, "cell", {RoleTag("cell"), cv});
            // The role starts afresh inside a cell, so blocks there do not carry the header or
            // footer tag of a table in such a zone.
            for (const Node& c : cell.children) Block(c, ce, cc, "");
          }
        }
        return;
      }
      case NodeKind::kPicture:
      case NodeKind::kRule: {
        pugi::xml_node e = Child(parent, n.kind == NodeKind::kPicture ? "Illustration" : "GraphicalElement");
        Attr(e, "ID", ids_[n]);
        Refs(e, "TAGREFS", {n.kind == NodeKind::kRule ? RoleTag("rule") : "", values});
        Coords(e, n.box);
        Ref(ro, ids_[n]);
        return;
      }
      default:
        // Other kinds get no element; their children are placed as if they belonged to the parent
        // directly.
        for (const Node& c : n.children) Block(c, parent, ro, role);
        return;
    }
  }

  // A title or text block: one TextBlock for its lines, or a ComposedBlock
  // with one TextBlock per paragraph.
  void Text(const Node& n, pugi::xml_node parent, pugi::xml_node ro, const std::string& role,
            const std::string& values) {
    bool paragraphs = false;
    for (const Node& c : n.children) paragraphs = paragraphs || c.kind == NodeKind::kParagraph;
    if (!paragraphs) {
      pugi::xml_node tb = TextBlock(parent, ro, n, {RoleTag(role), values}, n.children);
      Direction(tb, n);
      return;
    }
    pugi::xml_node cro = ro;
    pugi::xml_node cb = Composed(parent, cro, n, n.kind == NodeKind::kTitle ? "title" : "block", {values});
    for (size_t i = 0; i < n.children.size(); ++i) {
      const Node& p = n.children[i];
      if (p.kind == NodeKind::kLine) {  // lines beside the paragraphs: a TextBlock with no Para record
        const std::vector<const Node*> run = formats::LineRun(n, i);
        // The run has no node of its own, so its ID comes from its first line. The suffix keeps it
        // apart from that line's TextLine, which uses the plain ID.
        pugi::xml_node tb =
            TextBlock(cb, cro, ids_[p] + "_par", formats::UnionOf(run), {RoleTag(role)}, run);
        Direction(tb, n);
        // Moves to the last line of the run, and the loop's own step then passes it: a run of 3
        // from index 2 sets i to 4, and the loop goes on at 5. The run must hold at least one
        // line.
        i += run.size() - 1;
        continue;
      }
      if (p.kind != NodeKind::kParagraph) continue;
      // Group 0 means the paragraph is not split. Pieces with the same number ask for the same tag
      // ID and so end up sharing one tag.
      const int g = pieces_.Group(p);
      const std::string group =
          g ? Tag("StructureTag", "pargroup_" + std::to_string(g), "paragraph", "pargroup_" + std::to_string(g),
                  "one paragraph in several blocks")
            : "";
      pugi::xml_node tb =
          TextBlock(cb, cro, p, {RoleTag(role), group, ValuesTag(formats::JoinValues(formats::RecordValues(doc_, p)))},
                    p.children);
      Attr(tb, "STYLEREFS", StyleOf(p));
      // The next piece may be written later; the reference still fits because its TextBlock takes
      // its ID from the same node.
      if (const Node* next = pieces_.Next(p)) Attr(tb, "IDNEXT", ids_[*next]);
      // Language and writing direction are read from the enclosing block, not from the paragraph.
      Direction(tb, n);
    }
  }

  void Direction(pugi::xml_node tb, const Node& n) {
    const std::string lang = formats::LanguageOf(n);
    if (!lang.empty()) Attr(tb, "LANG", lang);
    if (n.writing == Writing::kVertical) Attr(tb, "BASEDIRECTION", "ttb");
  }

  pugi::xml_node TextBlock(pugi::xml_node parent, pugi::xml_node ro, const Node& n,
                           std::initializer_list<std::string> tags, const std::vector<Node>& lines) {
    std::vector<const Node*> ls;
    for (const Node& l : lines) ls.push_back(&l);
    return TextBlock(parent, ro, ids_[n], n.box, tags, ls);
  }

  pugi::xml_node TextBlock(pugi::xml_node parent, pugi::xml_node ro, const std::string& id, const Box& box,
                           std::initializer_list<std::string> tags, const std::vector<const Node*>& lines) {
    pugi::xml_node tb = Child(parent, "TextBlock");
    Attr(tb, "ID", id);
    Refs(tb, "TAGREFS", tags);
    Coords(tb, box);
    // The block enters the reading order as a plain reference, since the order goes no deeper than
    // text blocks.
    Ref(ro, id);
    for (const Node* l : lines) {
      if (l->kind == NodeKind::kLine) Line(tb, *l);
    }
    return tb;
  }

  void Line(pugi::xml_node tb, const Node& l) {
    pugi::xml_node tl = Child(tb, "TextLine");
    Attr(tl, "ID", ids_[l]);
    // The line's values, then the host values of its characters in order
    // (a Glyph has no attribute for them, an SP no room at all).
    std::vector<formats::Value> values = formats::RecordValues(doc_, l);
    // Two numbers per character, zeros included, so that position tells which character a pair
    // belongs to: (0,0), (5,1), (0,0) gives 0 0 5 1 0 0. The list is dropped if all of them are
    // zero.
    formats::Value chars{"chars", {}};
    bool anyHost = false;
    int index = 0;
    auto note = [&](const Node& c) {
      chars.numbers.push_back(c.charData1);
      chars.numbers.push_back(c.charData2);
      anyHost = anyHost || c.charData1 || c.charData2;
      for (const formats::Value& v : formats::RecordValues(doc_, c)) {
        if (v.key == "host") continue;
        // Any other value gets the prefix "char" and starts with the character's 0-based index in
        // the line, counted across words and the characters between them.
        formats::Value per{"char" + v.key, {index}};
        per.numbers.insert(per.numbers.end(), v.numbers.begin(), v.numbers.end());
        values.push_back(per);
      }
      ++index;
    };
    for (const Node& c : l.children) {
      if (c.kind == NodeKind::kWord) {
        for (const Node& ch : c.children) note(ch);
      } else {
        note(c);
      }
    }
    if (anyHost) values.push_back(chars);
    Refs(tl, "TAGREFS", {ValuesTag(formats::JoinValues(values))});
    Coords(tl, l.box);
    formats::Baseline bl;
    if (formats::BaselineOf(l, doc_.page, bl)) {
      Attr(tl, "BASELINE", formats::Num(bl.x1) + "," + formats::Num(bl.y1) + " " + formats::Num(bl.x2) + "," +
                               formats::Num(bl.y2));
    }

    // afterString allows an SP only directly after a String, so a leading blank or the second of
    // two blanks is written as a String of its own. any records whether the line has a String at
    // all.
    bool afterString = false, any = false;
    for (const Node& c : l.children) {
      if (c.kind == NodeKind::kWord) {
        pugi::xml_node s = Child(tl, "String");
        Attr(s, "ID", ids_[c]);
        const std::string wv = ValuesTag(formats::JoinValues(formats::RecordValues(doc_, c)));
        Refs(s, "TAGREFS", {wv});
        Coords(s, c.box);
        Attr(s, "CONTENT", formats::TextOf(c));
        if (options_.confidences) {
          const double conf = formats::WordConfidence(c);
          // A negative confidence means the word has none to report, and WC is left out.
          if (conf >= 0) Attr(s, "WC", formats::Fraction(conf));
        }
        for (const Node& ch : c.children) Glyph(s, ch);
        afterString = any = true;
      } else if (c.kind == NodeKind::kChar) {
        if (c.code == U' ' && formats::IsBlank(c) && afterString) {
          Child(tl, "SP");
          afterString = false;
          continue;
        }
        pugi::xml_node s = Child(tl, "String");
        // The String and the Glyph inside it come from the same node, so the String takes a prefix
        // to keep the IDs unique.
        Attr(s, "ID", "s_" + ids_[c]);
        Refs(s, "TAGREFS", {Tag("OtherTag", "tag_char", "pagestruct", "char", "a character outside every word")});
        Coords(s, c.box);
        Attr(s, "CONTENT", formats::TextOf(c));
        if (options_.confidences) Attr(s, "WC", formats::Fraction(formats::CharConfidence(c)));
        Glyph(s, c);
        afterString = any = true;
      }
    }
    if (!any) {  // a TextLine needs a String
      Attr(Child(tl, "String"), "CONTENT", "");
    }
  }

  void Glyph(pugi::xml_node s, const Node& c) {
    if (c.kind != NodeKind::kChar) return;
    pugi::xml_node g = Child(s, "Glyph");
    Attr(g, "ID", ids_[c]);
    Attr(g, "CONTENT", formats::TextOf(c));
    if (options_.confidences) Attr(g, "GC", formats::Fraction(formats::CharConfidence(c)));
    Coords(g, c.box);
  }

  // The writer keeps references only, so the document and the options must outlive it.
  const Document& doc_;
  const FormatOptions& options_;
  formats::Ids ids_;
  formats::Continuations pieces_;
  pugi::xml_document xml_;
  // Handles into xml_, set by Write before the first Block call; StyleOf, Tag and ValuesTag append
  // through them.
  pugi::xml_node styles_, tags_;
  int roCount_ = 0;
  std::set<std::string> made_;
  std::map<std::string, std::string> valueTags_;
  std::map<std::tuple<std::string, uint16_t, uint16_t, uint16_t>, std::string> styles_by_;
};

}  // namespace

// A fresh writer per call, so numbering starts at 1 for each document.
std::string ToAlto(const Document& doc, const FormatOptions& options) { return AltoWriter(doc, options).Write(); }

}  // namespace pagestruct
