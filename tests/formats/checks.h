// What a schema cannot check in the three formats: IDs unique and every
// reference resolved, every box inside its parent's and on the page, the
// text of each level equal to its children's and to the model's, and the
// reading order naming every block once. Each check returns the problems
// it finds (at most a few dozen), empty when the file is sound.
#pragma once

#include <pugixml.hpp>

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pagestruct/document.h"

namespace fmtcheck {

using pagestruct::Box;
using pagestruct::Document;
using pagestruct::Node;
using pagestruct::NodeKind;

// Collects the messages of one check run. It is passed by reference through the helpers, so they
// all add to the same list in the order the checks run.
struct Problems {
  std::vector<std::string> list;
  void Add(const std::string& s) {
    // Messages after the fortieth are dropped silently, so one systematic error cannot flood the
    // test output, and a full list means 40 or more problems.
    if (list.size() < 40) list.push_back(s);
  }
};

inline std::string Show(const Box& b) {
  return "[" + std::to_string(b.left) + "," + std::to_string(b.top) + "," + std::to_string(b.right) + "," +
         std::to_string(b.bottom) + "]";
}

// Empty pieces are dropped, so repeated, leading or trailing separators do no harm: "a  b " gives
// "a" and "b". Only the given character separates; a tab or newline stays inside its piece.
inline std::vector<std::string> Split(const std::string& s, char sep = ' ') {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last piece has no separator after it and must be added here.
  if (!cur.empty()) out.push_back(cur);
  return out;
}

inline std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  // A string that is empty or all spaces has no first non-space character and gives "". Otherwise
  // both ends are included, hence the + 1: "  bbox 1 2 " has a = 2 and b = 9, which takes 8
  // characters.
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Tries both spellings because ALTO writes ID and the other two formats id. A missing attribute
// reads as "" in pugixml, so an element without either is shown by its tag name alone, and one
// with an ID as in "TextLine#line_3".
inline std::string NameOf(pugi::xml_node e) {
  std::string id = e.attribute("id").value();
  if (id.empty()) id = e.attribute("ID").value();
  return std::string(e.name()) + (id.empty() ? "" : "#" + id);
}

// The text of every line of the model, by the line's ID ("line_n").
inline std::map<std::string, std::string> ModelLines(const Document& doc) {
  std::map<std::string, std::string> lines;
  int n = 0;
  // Numbers start at 1 and follow the order in which All returns the lines. A writer has to number
  // its lines the same way, or the text comparisons will pair the wrong ones.
  for (const Node* l : doc.All(NodeKind::kLine)) lines["line_" + std::to_string(++n)] = l->Text();
  return lines;
}

// Children's boxes inside their nearest boxed ancestor, every box on the
// page (empty boxes, the blanks' all-zero ones, are not placed anywhere).
template <typename BoxOf>
void CheckBoxes(pugi::xml_node e, const std::optional<Box>& outer, const std::string& outerName, BoxOf boxOf,
                const Document& doc, Problems& p) {
  // Until this element turns out to have a box of its own, its children are measured against the
  // box it was given, so unboxed wrappers are transparent.
  std::optional<Box> here = outer;
  std::string hereName = outerName;
  if (std::optional<Box> b = boxOf(e)) {
    if (!b->Empty()) {
      // The right and bottom edges may equal the page size; only going beyond it is a problem.
      if (b->left < 0 || b->top < 0 || b->right > doc.page.width || b->bottom > doc.page.height) {
        p.Add(NameOf(e) + " " + Show(*b) + " leaves the page");
      }
      if (outer && !outer->Contains(*b)) p.Add(NameOf(e) + " " + Show(*b) + " outside " + outerName + " " + Show(*outer));
      // The box becomes the reference for the children even when it was just reported, so each
      // element is judged against its nearest boxed ancestor and not against a more distant one.
      here = b;
      hereName = NameOf(e);
    }
  }
  for (pugi::xml_node c : e.children()) {
    if (c.type() == pugi::node_element) CheckBoxes(c, here, hereName, boxOf, doc, p);
  }
}

// IDs unique; every name in the given reference attributes resolves.
inline void CheckIds(const pugi::xml_document& xml, const char* idAttr, std::initializer_list<const char*> refAttrs,
                     Problems& p) {
  // The set must be complete before any reference is looked up, since a reference may name an
  // element that comes later in the file.
  std::set<std::string> ids;
  for (pugi::xpath_node n : xml.select_nodes((std::string("//*[@") + idAttr + "]").c_str())) {
    const std::string id = n.node().attribute(idAttr).value();
    // insert reports false for an ID already present, so an ID used three times gives two
    // messages.
    if (!ids.insert(id).second) p.Add("duplicate ID " + id);
  }
  for (const char* attr : refAttrs) {
    for (pugi::xpath_node n : xml.select_nodes((std::string("//@") + attr).c_str())) {
      // One attribute can hold several IDs separated by spaces, and each must resolve by itself.
      for (const std::string& ref : Split(n.attribute().value())) {
        if (!ids.count(ref)) p.Add(NameOf(n.parent()) + " " + attr + " names no element: " + ref);
      }
    }
  }
}

inline bool Parse(const std::string& text, pugi::xml_document& xml, Problems& p) {
  // By default pugixml drops text nodes made only of white space. Keeping them matters because a
  // blank character in hOCR is such a node and would otherwise vanish from the line's text.
  pugi::xml_parse_result r = xml.load_string(text.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
  if (!r) p.Add(std::string("not well-formed: ") + r.description() + " at " + std::to_string(r.offset));
  return static_cast<bool>(r);
}

inline std::optional<Box> FourNumbers(const std::string& s) {
  std::istringstream in(s);
  Box b;
  // Needs four integers in the order left, top, right, bottom. Anything after the fourth is
  // ignored, and fewer than four give no box.
  if (!(in >> b.left >> b.top >> b.right >> b.bottom)) return std::nullopt;
  return b;
}

// --- hOCR -------------------------------------------------------------------

// The properties of a title attribute, by name.
inline std::map<std::string, std::string> HocrProperties(pugi::xml_node e) {
  // For example, "bbox 1 2 3 4; x_wconf 90" gives bbox → "1 2 3 4" and x_wconf → "90". If a name
  // occurs twice, the later value replaces the earlier.
  std::map<std::string, std::string> props;
  for (const std::string& part : Split(e.attribute("title").value(), ';')) {
    const std::string t = Trim(part);
    const size_t sp = t.find(' ');
    // A property without a space has no value: substr then takes the whole part as the name, and
    // the value is empty.
    props[t.substr(0, sp)] = sp == std::string::npos ? "" : t.substr(sp + 1);
  }
  return props;
}

inline std::optional<Box> HocrBox(pugi::xml_node e) {
  auto props = HocrProperties(e);
  // bbox wins when both are present. From x_bboxes only the first four numbers are used.
  if (props.count("bbox")) return FourNumbers(props["bbox"]);
  if (props.count("x_bboxes")) return FourNumbers(props["x_bboxes"]);
  return std::nullopt;
}

// Joins the text nodes below e in document order, descending into child elements where they stand,
// so mixed text and markup keep their sequence.
inline std::string HocrText(pugi::xml_node e) {
  std::string s;
  for (pugi::xml_node c : e.children()) {
    if (c.type() == pugi::node_pcdata) s += c.value();
    if (c.type() == pugi::node_element) s += HocrText(c);
  }
  return s;
}

inline std::vector<std::string> CheckHocr(const std::string& text, const Document& doc) {
  Problems p;
  pugi::xml_document xml;
  // A failed parse ends the check with that one message, since the later checks would only report
  // the consequences of a broken tree.
  if (!Parse(text, xml, p)) return p.list;
  pugi::xml_node html = xml.child("html");
  CheckBoxes(html, std::nullopt, "", HocrBox, doc, p);
  // The list of reference attributes is empty, so for hOCR only uniqueness is tested.
  CheckIds(xml, "id", {}, p);

  // The capability rule: whatever is written is declared.
  std::set<std::string> caps;
  for (pugi::xml_node m : html.child("head").children("meta")) {
    if (std::string(m.attribute("name").value()) == "ocr-capabilities") {
      // Several meta elements of this name add up to one set.
      for (const std::string& c : Split(m.attribute("content").value())) caps.insert(c);
    }
  }
  if (caps.empty()) p.Add("no ocr-capabilities");
  for (pugi::xpath_node n : xml.select_nodes("//body//*")) {
    pugi::xml_node e = n.node();
    const std::string cls = e.attribute("class").value();
    if (!cls.empty() && !caps.count(cls)) p.Add(NameOf(e) + ": class " + cls + " not in ocr-capabilities");
    if (e.attribute("lang") && !caps.count("ocrp_lang")) p.Add(NameOf(e) + ": lang without ocrp_lang");
    for (const auto& [name, value] : HocrProperties(e)) {
      // The prefix x_ is not part of the declared name: x_wconf needs ocrp_wconf, while bbox needs
      // ocrp_bbox. rfind with position 0 matches only at the start of the name.
      std::string token = name.rfind("x_", 0) == 0 ? name.substr(2) : name;
      if (!caps.count("ocrp_" + token)) p.Add(NameOf(e) + ": property " + name + " not in ocr-capabilities");
      if (name == "cflow") {
        // Read as unsigned, the bytes of a multi-byte UTF-8 character are 0x80 or more and fail
        // the upper limit. Each such byte adds its own message.
        for (unsigned char c : value) {
          if (c < 0x20 || c > 0x7E) p.Add(NameOf(e) + ": cflow not printable ASCII");
        }
      }
    }
    // Nesting: page > ... > par > line > word > cinfo.
    const std::string parent = e.parent().attribute("class").value();
    if (cls == "ocr_line" && parent != "ocr_par") p.Add(NameOf(e) + " in " + parent);
    if (cls == "ocrx_word" && parent != "ocr_line") p.Add(NameOf(e) + " in " + parent);
    // A character may also stand directly in the line, outside any word.
    if (cls == "ocrx_cinfo" && parent != "ocrx_word" && parent != "ocr_line") p.Add(NameOf(e) + " in " + parent);
    if ((cls == "ocr_carea" || cls == "ocr_par" || cls == "ocr_line" || cls == "ocrx_word" || cls == "ocr_page") &&
        !HocrProperties(e).count("bbox")) {
      p.Add(NameOf(e) + " without bbox");
    }
  }
  // A line's text is exactly its characters, and the model's.
  const std::map<std::string, std::string> lines = ModelLines(doc);
  size_t seen = 0;
  for (pugi::xpath_node n : xml.select_nodes("//*[@class='ocr_line']")) {
    pugi::xml_node l = n.node();
    std::string chars;
    // Characters are gathered at any depth, both inside words and directly in the line.
    for (pugi::xpath_node c : l.select_nodes(".//*[@class='ocrx_cinfo']")) chars += HocrText(c.node());
    const std::string all = HocrText(l);
    // White space between elements counts as text here because the parser keeps it, so line breaks
    // or indentation inside a line element make this fail.
    if (all != chars) p.Add(NameOf(l) + ": text outside the characters");
    // hOCR consumers look for words: every line with a visible character
    // has one.
    if (all.find_first_not_of(" \t") != std::string::npos && all != "\xE3\x80\x80" &&
        l.select_nodes("*[@class='ocrx_word']").empty())
      p.Add(NameOf(l) + ": no ocrx_word");
    auto it = lines.find(l.attribute("id").value());
    if (it == lines.end()) {
      p.Add(NameOf(l) + " is no line of the model");
    } else if (it->second != all) {
      p.Add(NameOf(l) + ": text '" + all + "' where the model has '" + it->second + "'");
    }
    ++seen;
  }
  // IDs are known to be unique or reported, and each one was looked up in the model, so with no
  // other message an equal count means that no model line is absent.
  if (seen != lines.size()) p.Add(std::to_string(seen) + " lines of " + std::to_string(lines.size()));
  return p.list;
}

// --- ALTO -------------------------------------------------------------------

inline std::optional<Box> AltoBox(pugi::xml_node e) {
  if (std::string(e.name()) == "Page") {
    // Page has a size but no position, so its box starts at the origin.
    return Box{0, 0, e.attribute("WIDTH").as_int(), e.attribute("HEIGHT").as_int()};
  }
  // Elements without a position get no box, and their children are then measured against the next
  // boxed ancestor.
  if (!e.attribute("HPOS") || !e.attribute("WIDTH")) return std::nullopt;
  const int x = e.attribute("HPOS").as_int(), y = e.attribute("VPOS").as_int();
  // ALTO stores a size where Box wants edges: HPOS 100 with WIDTH 40 gives right = 140. A missing
  // attribute reads as 0.
  return Box{x, y, x + e.attribute("WIDTH").as_int(), y + e.attribute("HEIGHT").as_int()};
}

inline std::vector<std::string> CheckAlto(const std::string& text, const Document& doc) {
  Problems p;
  pugi::xml_document xml;
  if (!Parse(text, xml, p)) return p.list;
  pugi::xml_node alto = xml.child("alto");
  // SP carries no height, so it has no box to place.
  CheckBoxes(
      alto.child("Layout"), std::nullopt, "",
      [](pugi::xml_node e) { return std::string(e.name()) == "SP" ? std::nullopt : AltoBox(e); }, doc, p);
  // This covers the whole document, not only the layout, because the references can point at
  // styles and tags declared outside it.
  CheckIds(xml, "ID", {"IDNEXT", "REF", "TAGREFS", "STYLEREFS"}, p);

  // The predicate selects only strings that have glyphs; one without them has nothing to compare.
  for (pugi::xpath_node n : xml.select_nodes("//String[Glyph]")) {
    std::string glyphs;
    for (pugi::xml_node g : n.node().children("Glyph")) glyphs += g.attribute("CONTENT").value();
    if (glyphs != n.node().attribute("CONTENT").value()) p.Add(NameOf(n.node()) + ": CONTENT is not its glyphs");
  }
  const std::map<std::string, std::string> lines = ModelLines(doc);
  size_t seen = 0;
  for (pugi::xpath_node n : xml.select_nodes("//TextLine")) {
    std::string s;
    // The line is rebuilt from its direct children in order. Each SP stands for exactly one space
    // whatever its width, and children of other names add nothing.
    for (pugi::xml_node c : n.node().children()) {
      if (std::string(c.name()) == "String") s += c.attribute("CONTENT").value();
      if (std::string(c.name()) == "SP") s += ' ';
    }
    auto it = lines.find(n.node().attribute("ID").value());
    if (it == lines.end()) {
      p.Add(NameOf(n.node()) + " is no line of the model");
    } else if (it->second != s) {
      p.Add(NameOf(n.node()) + ": text '" + s + "' where the model has '" + it->second + "'");
    }
    ++seen;
  }
  if (seen != lines.size()) p.Add(std::to_string(seen) + " lines of " + std::to_string(lines.size()));

  // The reading order names every block once.
  std::map<std::string, int> named;
  for (pugi::xpath_node n : xml.select_nodes("//ReadingOrder//@REF")) ++named[n.attribute().value()];
  for (pugi::xpath_node n :
       xml.select_nodes("//Layout//*[self::TextBlock or self::ComposedBlock or self::Illustration or "
                        "self::GraphicalElement]")) {
    const std::string id = n.node().attribute("ID").value();
    // Looking up an absent ID creates it with 0, so a block left out is reported as 0 times and a
    // repeated one with its count.
    if (named[id] != 1) p.Add(id + " is in the reading order " + std::to_string(named[id]) + " times");
  }
  return p.list;
}

// --- PAGE -------------------------------------------------------------------

inline std::optional<Box> PageBox(pugi::xml_node e) {
  if (std::string(e.name()) == "Page") {
    return Box{0, 0, e.attribute("imageWidth").as_int(), e.attribute("imageHeight").as_int()};
  }
  pugi::xml_node c = e.child("Coords");
  // No Coords child means no box, so the element is passed over and its children are checked
  // against what surrounds it.
  if (!c) return std::nullopt;
  bool any = false;
  Box b;
  for (const std::string& pt : Split(c.attribute("points").value())) {
    int x = 0, y = 0;
    if (std::sscanf(pt.c_str(), "%d,%d", &x, &y) != 2) return std::nullopt;
    // The first point seeds all four edges. Starting from a zero box would pull left and top to 0.
    // The points "100,50 300,50 300,90 100,90" give [100,50,300,90].
    if (!any) b = Box{x, y, x, y};
    b.left = std::min(b.left, x);
    b.top = std::min(b.top, y);
    b.right = std::max(b.right, x);
    b.bottom = std::max(b.bottom, y);
    any = true;
  }
  // An empty points attribute yields no box rather than a zero one.
  if (!any) return std::nullopt;
  return b;
}

// Takes the first TextEquiv directly under e, not one of a nested element. Missing children are
// null handles in pugixml and read as "", so an element without text compares as empty.
inline std::string Unicode(pugi::xml_node e) { return e.child("TextEquiv").child("Unicode").text().get(); }

inline std::vector<std::string> CheckPage(const std::string& text, const Document& doc) {
  Problems p;
  pugi::xml_document xml;
  if (!Parse(text, xml, p)) return p.list;
  pugi::xml_node page = xml.child("PcGts").child("Page");
  CheckBoxes(page, std::nullopt, "", PageBox, doc, p);
  CheckIds(xml, "id", {"regionRef"}, p);

  // Glyphs make the word; the words, without the blanks between them,
  // make the line; lines joined by newlines make the region.
  for (pugi::xpath_node n : xml.select_nodes("//Word")) {
    std::string glyphs;
    for (pugi::xml_node g : n.node().children("Glyph")) glyphs += Unicode(g);
    if (glyphs != Unicode(n.node())) p.Add(NameOf(n.node()) + ": text is not its glyphs");
  }
  const std::map<std::string, std::string> lines = ModelLines(doc);
  size_t seen = 0;
  for (pugi::xpath_node n : xml.select_nodes("//TextLine")) {
    std::string words, line = Unicode(n.node()), squeezed;
    for (pugi::xml_node w : n.node().children("Word")) words += Unicode(w);
    for (char c : line) {
      // Only the space and the tab are removed, so the line "ab cd" must have words that join to
      // "abcd". Any other blank, such as an ideographic space, has to belong to a word.
      if (c != ' ' && c != '\t') squeezed += c;
    }
    // Words are joined in document order, so this also catches words that are complete but out of
    // sequence.
    if (squeezed != words) p.Add(NameOf(n.node()) + ": words '" + words + "' are not the line '" + line + "'");
    auto it = lines.find(n.node().attribute("id").value());
    if (it == lines.end()) {
      p.Add(NameOf(n.node()) + " is no line of the model");
    } else if (it->second != line) {
      p.Add(NameOf(n.node()) + ": text '" + line + "' where the model has '" + it->second + "'");
    }
    ++seen;
  }
  if (seen != lines.size()) p.Add(std::to_string(seen) + " lines of " + std::to_string(lines.size()));
  for (pugi::xpath_node n : xml.select_nodes("//TextRegion[TextLine]")) {
    std::string joined;
    // Only direct child lines count. Lines "ab" and "cd" must give the region text "ab\ncd", with
    // no newline at the end.
    for (pugi::xml_node l : n.node().children("TextLine")) joined += (joined.empty() ? "" : "\n") + Unicode(l);
    if (joined != Unicode(n.node())) p.Add(NameOf(n.node()) + ": text is not its lines");
  }

  // The reading order names every region on the page and every cell once.
  std::map<std::string, int> named;
  for (pugi::xpath_node n : xml.select_nodes("//ReadingOrder//@regionRef")) ++named[n.attribute().value()];
  // The first path takes regions directly under Page, whatever their kind; the second adds table
  // cells, which lie deeper.
  for (pugi::xpath_node n : xml.select_nodes("/PcGts/Page/*[contains(name(), 'Region')] | //TableRegion/TextRegion")) {
    const std::string id = n.node().attribute("id").value();
    if (named[id] != 1) p.Add(id + " is in the reading order " + std::to_string(named[id]) + " times");
  }
  // Indices count from 0 in every group.
  for (pugi::xpath_node n : xml.select_nodes("//ReadingOrder//*[RegionRefIndexed or OrderedGroupIndexed]")) {
    int expect = 0;
    for (pugi::xml_node c : n.node().children()) {
      // Children without an index are passed over and do not advance the expected number.
      if (!c.attribute("index")) continue;
      // The expected number advances even after a mismatch, so the sequence 0, 2, 3 is reported
      // twice: 2 against 1, then 3 against 2.
      if (c.attribute("index").as_int() != expect++) p.Add(NameOf(n.node()) + ": indices out of sequence");
    }
  }
  return p.list;
}

}  // namespace fmtcheck
