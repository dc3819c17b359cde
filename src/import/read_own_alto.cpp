// pagestruct's own ALTO back into the output records it was written from
// (docs/formats.md): the ReadingOrder gives the order of the top blocks
// (the margins stand before the print space), the element and its role tag
// the records, and the pagestruct OtherTags the values ALTO cannot say.
#include <cstring>
#include <unordered_map>

#include "own_reader.h"
#include "raw_page.h"
#include "xml_util.h"

namespace pagestruct::import {
namespace {

// Rebuilds the flat list of output records from an ALTO tree, in the order in which the records
// must stand. Page reads the page values, indexes the tags and top blocks by ID, then passes the
// blocks to Block in reading order. Block picks the records by element name and TYPE and descends
// through Children, Pars, Lines, Line and Char, each of which appends to out.records before its
// contents do. Values and HasRole look up tags, so the tag index must be filled before the first
// block. Methods return false on failure, and error keeps the reason.
struct OwnAlto {
  OwnRecords& out;
  std::string error;
  std::unordered_map<std::string, pugi::xml_node> tags;  // Tags children by ID
  // Above 0 while the blocks inside a table cell are read; Region passes that on to PushRegion. It
  // is a depth and not a flag because a cell may hold another table.
  int cellDepth = 0;

  bool Fail(const pugi::xml_node& n, const std::string& what) {
    // Keeps the first message, which names the innermost element. Returning false lets callers
    // write return Fail(...).
    if (error.empty()) error = std::string("<") + n.name() + " ID=\"" + n.attribute("ID").value() + "\">: " + what;
    return false;
  }

  // The element's record values (its pagestruct OtherTags) and roles (the
  // labels of its other tags).
  std::string Values(const pugi::xml_node& n) const {
    // Joins the labels with "; " so that Title can read them as one property list: "rect 1 2 3 4"
    // and "host 5" become "rect 1 2 3 4; host 5". tag_char is left out because it marks a role and
    // holds no values.
    std::string v;
    ForTags(n, [&](const pugi::xml_node& t) {
      if (Is(t, "OtherTag") && std::strcmp(t.attribute("TYPE").value(), "pagestruct") == 0 &&
          std::strcmp(t.attribute("ID").value(), "tag_char") != 0) {
        if (!v.empty()) v += "; ";
        v += t.attribute("LABEL").value();
      }
    });
    return v;
  }
  bool HasRole(const pugi::xml_node& n, const char* role) const {
    bool found = false;
    ForTags(n, [&](const pugi::xml_node& t) { found |= std::strcmp(t.attribute("LABEL").value(), role) == 0; });
    return found;
  }
  template <class F>
  void ForTags(const pugi::xml_node& n, F f) const {
    // TAGREFS is a list of IDs separated by blanks. Runs of blanks and a trailing blank give no
    // empty ID, and an ID without an entry in tags is skipped without an error.
    const std::string refs = n.attribute("TAGREFS").value();
    for (size_t i = 0; i < refs.size();) {
      while (i < refs.size() && refs[i] == ' ') ++i;
      size_t j = refs.find(' ', i);
      if (j == std::string::npos) j = refs.size();
      if (j > i) {
        auto it = tags.find(refs.substr(i, j - i));
        if (it != tags.end()) f(it->second);
      }
      i = j;
    }
  }

  // The written box, from HPOS, VPOS, WIDTH and HEIGHT.
  bool CoordsOf(const pugi::xml_node& n, Box& b) {
    double x, y, w, h;
    if (!AttrNumber(n, "HPOS", x) || !AttrNumber(n, "VPOS", y) || !AttrNumber(n, "WIDTH", w) ||
        !AttrNumber(n, "HEIGHT", h))
      return Fail(n, "no HPOS, VPOS, WIDTH and HEIGHT");
    // The sums are taken in 64 bits, so a large HPOS plus a large WIDTH cannot overflow before
    // ClampCoord limits it. HPOS 100 and WIDTH 50 give left 100 and right 150.
    const int64_t l = IntOf<int32_t>(x), t = IntOf<int32_t>(y);
    b = {static_cast<int32_t>(l), static_cast<int32_t>(t), ClampCoord(static_cast<double>(l + IntOf<int32_t>(w))),
         ClampCoord(static_cast<double>(t + IntOf<int32_t>(h)))};
    return true;
  }

  // The record rectangle: the value "rect" when written, else the box.
  bool RectOf(const pugi::xml_node& n, const Title& v, PsRect& r) {
    Box b;
    // CoordsOf runs only when there is no usable "rect", so missing coordinates are an error only
    // then.
    if (!v.ExactBox("rect", b) && !CoordsOf(n, b)) return false;
    r = {b.left, b.top, b.right, b.bottom};
    return true;
  }

  bool Region(const pugi::xml_node& n, const Title& v, uint8_t kind) {
    PsRect rect;
    if (!RectOf(n, v, rect)) return false;
    out.PushRegion(rect, kind, cellDepth > 0);
    return true;
  }

  // A title's or rule's Zone: the region's rectangle unless "zonerect" says.
  bool ZoneBefore(const pugi::xml_node& n, const Title& v, uint16_t kind) {
    // Must run before Region for the same element, because the Zone record stands ahead of its
    // Region. RectOf still has to succeed when "zonerect" then replaces the result.
    IodRecord z = BlankRecord(kNodeZone);
    z.zone.zoneKind = kind;
    if (!RectOf(n, v, z.zone.u.rect)) return false;
    if (Box b; v.ExactBox("zonerect", b)) z.zone.u.rect = {b.left, b.top, b.right, b.bottom};
    out.records.push_back(z);
    return true;
  }

  // The one-column band of a table or picture standing on the page.
  bool StandingZone(const pugi::xml_node& n, const Title& v) {
    std::vector<double> z;
    // The value is optional: without it nothing is written and the read goes on.
    if (!v.Numbers("zone", z)) return true;
    if (z.size() != 3) return Fail(n, "zone needs 3 values");
    out.records.push_back(StandingColumns(z));
    return true;
  }

  bool Vertical(const pugi::xml_node& n) const {
    if (std::strcmp(n.attribute("BASEDIRECTION").value(), "ttb") == 0) return true;
    // With no ttb on the element itself, the first TextBlock child decides and later ones are not
    // looked at.
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
      if (Is(c, "TextBlock")) return std::strcmp(c.attribute("BASEDIRECTION").value(), "ttb") == 0;
    return false;
  }

  // index is the character's place in the line, counted across its Strings and SP elements. hosts
  // holds two numbers for each place: character 3 uses hosts[6] and hosts[7], so at least 8 values
  // must be there. An empty hosts means that the line has no host values.
  bool Char(const pugi::xml_node& g, const std::string& label, std::vector<double>& hosts, int& index) {
    IodRecord r = BlankRecord(kNodeChar);
    const int i = index++;
    if (!hosts.empty()) {
      if (hosts.size() < 2 * static_cast<size_t>(i) + 2) return Fail(g, "the line's chars value is too short");
      SetCharHost(r, &hosts[2 * i]);
    }
    // The i-th character's values in the line's tag: "charrect i l t r b".
    auto per = [&](const char* key, std::vector<double>& v) {
      const std::string k = std::string("char") + key;
      // Several characters' values share the key: find the one for i.
      for (size_t at = 0; (at = label.find(k + " " + std::to_string(i) + " ", at)) != std::string::npos; ++at) {
        if (at > 0 && label[at - 1] != ' ') continue;
        Title one(std::string_view(label).substr(at));
        if (one.Numbers(k, v) && !v.empty()) {
          // Drops the index, so that v holds just the values; this is why the messages name one
          // value more than the size checked here.
          v.erase(v.begin());
          return true;
        }
      }
      return false;
    };
    std::vector<double> v;
    Box b;
    if (per("rect", v)) {
      if (v.size() != 4) return Fail(g, "charrect needs 5 values");
      b = {IntOf<int32_t>(v[0]), IntOf<int32_t>(v[1]), IntOf<int32_t>(v[2]), IntOf<int32_t>(v[3])};
    } else if (!CoordsOf(g, b)) {
      return false;
    }
    r.chr.rect = {b.left, b.top, b.right, b.bottom};
    std::u32string text;
    // A code that is written as a number goes before CONTENT.
    if (per("code", v) && v.size() == 1) {
      text.push_back(IntOf<char32_t>(v[0]));
    } else {
      text = DecodeUtf8(g.attribute("CONTENT").value());
    }
    if (text.size() != 1) return Fail(g, "a Glyph must hold one character");
    // The low values are fetched through a callback, so that PushOwnChar can ask for them itself.
    if (!PushOwnChar(out, r, text[0], [&](std::vector<double>& low) { return per("low", low); }))
      return Fail(g, "charlow needs 7 values");
    return true;
  }

  // Appends the Line record, then the records of its contents in document order. The tag values of
  // single characters sit on the line, so its label and hosts go down to each Char call.
  bool Line(const pugi::xml_node& l) {
    const std::string label = Values(l);
    Title v(label);
    IodRecord r = BlankRecord(kNodeLine);
    std::vector<double> host;
    if (v.Numbers("host", host)) {
      if (host.size() != 4) return Fail(l, "host needs 4 values");
      SetLineHost(r, host);
    }
    double colend = 0;
    if (v.Number("colend", colend)) r.line.columnEnd = colend != 0;
    out.records.push_back(r);
    std::vector<double> hosts;
    v.Numbers("chars", hosts);
    int index = 0;
    for (pugi::xml_node s = l.first_child(); s; s = s.next_sibling()) {
      if (Is(s, "SP")) {  // a blank with the all-zero box
        IodRecord c = BlankRecord(kNodeChar);
        c.chr.code = U' ';
        // A blank takes a place in the numbering too. In "ab c" the SP is 2 and c is 3; without
        // this step c would read the blank's host values.
        const int i = index++;
        if (!hosts.empty()) {
          if (hosts.size() < 2 * static_cast<size_t>(i) + 2) return Fail(l, "the chars value is too short");
          SetCharHost(c, &hosts[2 * i]);
        }
        out.records.push_back(c);
        continue;
      }
      if (!Is(s, "String") || !*s.attribute("ID").value()) continue;  // the empty String of an empty line
      // Glyphs in such a String belong to the line directly, so no Word record is written for
      // them.
      if (HasRole(s, "char")) {
        for (pugi::xml_node g = s.first_child(); g; g = g.next_sibling())
          if (Is(g, "Glyph") && !Char(g, label, hosts, index)) return false;
        continue;
      }
      const std::string wl = Values(s);
      Title wv(wl);
      IodRecord w = BlankRecord(kNodeWord);
      if (!RectOf(s, wv, w.word.rect)) return false;
      // The word's place is kept as an index because later appends may move the records. The count
      // is known only after the glyphs: with the word at 10 and 14 records in the list, 14 - 10 -
      // 1 = 3.
      const size_t at = out.records.size();
      out.records.push_back(w);
      for (pugi::xml_node g = s.first_child(); g; g = g.next_sibling())
        if (Is(g, "Glyph") && !Char(g, label, hosts, index)) return false;
      out.records[at].word.charCount = static_cast<uint32_t>(out.records.size() - at - 1);
    }
    return true;
  }

  bool Lines(const pugi::xml_node& tb) {
    for (pugi::xml_node l = tb.first_child(); l; l = l.next_sibling())
      if (Is(l, "TextLine") && !Line(l)) return false;
    return true;
  }

  // The TextBlocks of a text block or title of paragraphs: a Para record
  // for each that has the value "par", then its lines.
  bool Pars(const pugi::xml_node& cb) {
    for (pugi::xml_node p = cb.first_child(); p; p = p.next_sibling()) {
      if (!Is(p, "TextBlock")) continue;
      const std::string label = Values(p);
      Title v(label);
      std::vector<double> par;
      // A TextBlock without "par" adds no Para record; its lines simply follow.
      if (v.Numbers("par", par)) {
        if (par.size() != 5) return Fail(p, "par needs 5 values");
        out.records.push_back(ParaRecord(par));
      }
      if (!Lines(p)) return false;
    }
    return true;
  }

  bool Children(const pugi::xml_node& n) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element && !Block(c)) return false;
    return true;
  }

  // Chooses the records for one element. The order of the calls joined by && is the order of the
  // records, Zone before Region before contents, and the chain stops at the first failure.
  bool Block(const pugi::xml_node& n) {
    const std::string label = Values(n);
    Title v(label);
    const uint8_t text = Vertical(n) ? kRegionVerticalText : kRegionHorizontalText;
    if (Is(n, "TextBlock")) {
      if (HasRole(n, "title") && !(ZoneBefore(n, v, kZoneTitle))) return false;
      return Region(n, v, text) && Lines(n);
    }
    if (Is(n, "Illustration")) return StandingZone(n, v) && Region(n, v, kRegionPicture);
    if (Is(n, "GraphicalElement")) return ZoneBefore(n, v, kZoneRule) && Region(n, v, kRegionPicture);
    // Elements of other kinds are passed over and do not fail the read.
    if (!Is(n, "ComposedBlock")) return true;
    const std::string type = n.attribute("TYPE").value();
    // Headers and footers get a Zone but no Region of their own; their regions come from the
    // children.
    if (type == "header" || type == "footer") {
      IodRecord z = BlankRecord(kNodeZone);
      z.zone.zoneKind = type == "header" ? kZoneHeader : kZoneFooter;
      if (!RectOf(n, v, z.zone.u.rect)) return false;
      out.records.push_back(z);
      return Children(n);
    }
    if (type == "title") return ZoneBefore(n, v, kZoneTitle) && Region(n, v, text) && Pars(n);
    if (type == "block") return Region(n, v, text) && Pars(n);
    if (type == "column-set") {
      std::vector<double> set;
      if (!v.Numbers("colset", set) || set.size() != 3) return Fail(n, "no colset value of 3 numbers");
      IodRecord z = BlankRecord(kNodeZone);
      z.zone.zoneKind = kZoneColumns;
      if (!RectOf(n, v, z.zone.u.rect)) return false;
      SetColumns(z, set);
      out.records.push_back(z);
      return Children(n);
    }
    // Writes the optional band, the table's Region, then each cell's record followed by its
    // contents. A TextBlock cell holds lines directly, while a ComposedBlock cell holds blocks
    // that get Regions of their own.
    if (type == "table") {
      if (!StandingZone(n, v) || !Region(n, v, kRegionTable)) return false;
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (!Is(c, "TextBlock") && !Is(c, "ComposedBlock")) continue;
        const std::string cl = Values(c);
        Title cv(cl);
        IodRecord cell = BlankRecord(kNodeCell);
        if (!RectOf(c, cv, cell.cell.rect)) return false;
        std::vector<double> host;
        // The cell's host value is optional; without it cellData stays as BlankRecord set it.
        if (cv.Numbers("host", host) && !host.empty()) cell.cell.cellData = IntOf<uint8_t>(host[0]);
        out.records.push_back(cell);
        if (Is(c, "TextBlock")) {
          if (!Lines(c)) return false;
          continue;
        }
        ++cellDepth;
        const bool ok = Children(c);
        --cellDepth;
        if (!ok) return false;
      }
      return true;
    }
    // article, column: no record of their own
    return Children(n);
  }

  bool Page(const pugi::xml_node& alto) {
    // Matching by local-name() makes the paths work whatever namespace or prefix the ALTO elements
    // have.
    const pugi::xml_node page = alto.select_node("*[local-name()='Layout']/*[local-name()='Page']").node();
    if (!page) return Fail(alto, "no Layout/Page");
    double w = 0, h = 0;
    // The limits are checked before the casts, since the size goes into 16-bit fields. Fractions
    // are cut off afterwards: 2480.6 becomes 2480.
    if (!AttrNumber(page, "WIDTH", w) || !AttrNumber(page, "HEIGHT", h) || w < 1 || h < 1 || w > 65535 || h > 65535)
      return Fail(page, "page size is not 1 to 65535 pixels");
    out.width = static_cast<int32_t>(w);
    out.height = static_cast<int32_t>(h);
    const pugi::xml_node settings = alto.select_node(".//*[local-name()='processingStepSettings']").node();
    Title s(settings.text().get());
    IodRecord r = BlankRecord(kNodePage);
    r.page.pageWidth = static_cast<uint16_t>(out.width);
    r.page.pageHeight = static_cast<uint16_t>(out.height);
    double res = 0;
    if (s.Number("resolution", res)) {
      out.resolution = IntOf<int32_t>(res);
      out.resolutionKnown = true;
    }
    // Without a "resolution" setting, the record takes the value that out already had.
    r.page.resolution = out.resolution;
    std::vector<double> host;
    if (s.Numbers("host", host) && host.size() == 3) SetPageHost(r, host);
    double mode = 0;
    if (s.Number("mode", mode)) out.mode = IntOf<uint16_t>(mode);
    // Pushed once its fields are complete and before any block, so it precedes the records of the
    // page's contents.
    out.records.push_back(r);

    // Needed before the first Block call, because Values and HasRole find nothing in an empty map.
    // If an ID occurs twice, emplace keeps the first node.
    for (pugi::xpath_node t : alto.select_nodes("*[local-name()='Tags']/*"))
      tags.emplace(t.node().attribute("ID").value(), t.node());
    // The top blocks by ID, in the order the reading order names them.
    std::unordered_map<std::string, pugi::xml_node> top;
    // Goes two levels down: the page's children are the margins and the print space, and their
    // element children are the top blocks.
    for (pugi::xml_node sp = page.first_child(); sp; sp = sp.next_sibling())
      for (pugi::xml_node b = sp.first_child(); b; b = b.next_sibling())
        if (b.type() == pugi::node_element) top.emplace(b.attribute("ID").value(), b);
    const pugi::xml_node ro = alto.select_node("*[local-name()='ReadingOrder']/*[local-name()='OrderedGroup']").node();
    size_t seen = 0;
    for (pugi::xml_node g = ro.first_child(); g; g = g.next_sibling()) {
      if (g.type() != pugi::node_element) continue;
      auto it = top.find(g.attribute("REF").value());
      if (it == top.end()) return Fail(g, "REF names no block of the page");
      if (!Block(it->second)) return false;
      ++seen;
    }
    if (seen != top.size()) return Fail(page, "the reading order does not name every block once");
    return true;
  }
};

}  // namespace

// On failure error is set, and out may already hold the records read up to that point.
bool ReadOwnAlto(const pugi::xml_document& doc, OwnRecords& out, std::string& error) {
  OwnAlto r{out, {}, {}, 0};
  if (!r.Page(doc.document_element())) {
    error = r.error;
    return false;
  }
  return true;
}

}  // namespace pagestruct::import
