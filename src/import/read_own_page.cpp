// pagestruct's own PAGE XML back into the output records it was written
// from (docs/formats.md): the ReadingOrder gives the order and the groups
// (headers, column sets, tables), "block:n" ties the paragraph regions of
// one text block together, and the custom attributes hold the values PAGE
// cannot say. A block or zone without an element of its own has the union
// of its regions' boxes, as the model gives it.
#include <cstring>
#include <unordered_map>

#include "own_reader.h"
#include "raw_page.h"
#include "xml_util.h"

namespace pagestruct::import {
namespace {

// Looks at direct children only and gives the first match. With no match it returns a null node,
// whose attributes and text pugixml reads as empty, so callers chain lookups without testing each
// step.
pugi::xml_node ChildNamed(const pugi::xml_node& n, const char* name) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (Is(c, name)) return c;
  return {};
}

// The values of custom="pagestruct {key:n,n; key:n;}", in order.
struct Custom {
  // A list rather than a map, because a key may repeat and order counts: Line reads several
  // "blank" entries in turn, while Get returns the first entry of a key.
  std::vector<std::pair<std::string, std::vector<double>>> values;
  // Turns false when the brace is never closed or a part's numbers cannot be read. An element
  // without any pagestruct block stays ok and simply has no values.
  bool ok = true;

  explicit Custom(const pugi::xml_node& n) {
    std::string_view s = n.attribute("custom").value();
    const size_t open = s.find("pagestruct {");
    if (open == std::string_view::npos) return;
    // 12 is the length of "pagestruct {", so s now starts at the first key.
    s.remove_prefix(open + 12);
    const size_t close = s.find('}');
    if (close == std::string_view::npos) {
      ok = false;
      return;
    }
    s = s.substr(0, close);
    while (!s.empty()) {
      const size_t semi = s.find(';');
      std::string part(s.substr(0, semi));
      // The last part may lack its semicolon; s then becomes empty and the loop ends. For
      // "host:1,2;stray:;" the parts are "host:1,2" and "stray:", and the first turns into "host 1
      // 2" with key "host" and values 1 and 2.
      s = semi == std::string_view::npos ? std::string_view() : s.substr(semi + 1);
      for (char& c : part)
        if (c == ':' || c == ',') c = ' ';
      size_t k = part.find_first_not_of(' ');
      if (k == std::string::npos) continue;
      const size_t e = part.find(' ', k);
      const std::string key = part.substr(k, e == std::string::npos ? std::string::npos : e - k);
      std::vector<double> v;
      if (!Title(part).Numbers(key, v)) ok = false;
      // The entry is stored even when its numbers could not be read, so Get can still find a key
      // that matters by its presence alone.
      values.emplace_back(key, v);
    }
  }
  // The pointer refers into values, so it is good only while this Custom lives. Null means the key
  // is absent, which differs from a key with an empty list.
  const std::vector<double>* Get(const char* key) const {
    for (const auto& [k, v] : values)
      if (k == key) return &v;
    return nullptr;
  }
  // Leaves r untouched when the key is missing or does not have four values. The callers that read
  // "zonerect" rely on this: they set a default first and let the value replace it.
  bool Rect(const char* key, PsRect& r) const {
    const std::vector<double>* v = Get(key);
    if (!v || v->size() != 4) return false;
    r = {IntOf<int32_t>((*v)[0]), IntOf<int32_t>((*v)[1]), IntOf<int32_t>((*v)[2]), IntOf<int32_t>((*v)[3])};
    return true;
  }
};

// Walks the page and appends to out as it goes. Page writes the page record and fills regions,
// Group follows the reading order, Sequence turns runs of region elements into blocks, tables and
// pictures, and Line and Char write the text. Record order is the result's structure, so a
// container's record goes in before its contents. Each step returns false on failure and its
// caller stops at once.
struct OwnPage {
  OwnRecords& out;
  std::string error;
  std::unordered_map<std::string, pugi::xml_node> regions;  // every region by id
  // Above zero while the regions inside a table cell are read; PushRegion is told so. It is a
  // counter because a cell can hold a table with cells of its own.
  int cellDepth = 0;

  bool Fail(const pugi::xml_node& n, const std::string& what) {
    // Only the first error is kept, as it names the innermost element that failed. The constant
    // false lets callers write "return Fail(...)".
    if (error.empty()) error = std::string("<") + n.name() + " id=\"" + n.attribute("id").value() + "\">: " + what;
    return false;
  }

  // The written box: the corners of Coords/@points.
  bool CoordsOf(const pugi::xml_node& n, Box& b) {
    std::string pts = ChildNamed(n, "Coords").attribute("points").value();
    for (char& c : pts)
      if (c == ',') c = ' ';
    std::vector<double> v;
    // The "p" is a made-up key that lets the key-and-numbers parser of Title read a bare list of
    // points.
    if (!Title("p " + pts).Numbers("p", v) || v.size() != 8) return Fail(n, "no Coords of four corners");
    // The corners run clockwise from the top left, so x and y of the first, x of the second and y
    // of the third are enough: "10,20 110,20 110,60 10,60" gives left 10, top 20, right 110,
    // bottom 60.
    b = {IntOf<int32_t>(v[0]), IntOf<int32_t>(v[1]), IntOf<int32_t>(v[2]), IntOf<int32_t>(v[5])};
    return true;
  }

  // The record rectangle: the value "rect" when written, else the box.
  bool RectOf(const pugi::xml_node& n, const Custom& v, PsRect& r) {
    if (v.Rect("rect", r)) return true;
    Box b;
    if (!CoordsOf(n, b)) return false;
    r = {b.left, b.top, b.right, b.bottom};
    return true;
  }

  // The union of the boxes written for the elements, leaving out empty
  // ones as the model does. Where all are empty the model's box is the
  // record's own rectangle, which the file then does not hold.
  static void Unite(Box& into, bool& any, const Box& b) {
    if (b.Empty()) return;
    // The first box that is not empty replaces into outright; a union with its starting value
    // could pull the result towards that value. After {10,20,110,60}, a box {5,50,90,100} makes it
    // {5,20,110,100}.
    if (!any) {
      into = b;
      any = true;
      return;
    }
    into = {std::min(into.left, b.left), std::min(into.top, b.top), std::max(into.right, b.right),
            std::max(into.bottom, b.bottom)};
  }

  bool Char(const pugi::xml_node& g) {
    Custom v(g);
    IodRecord r = BlankRecord(kNodeChar);
    if (!RectOf(g, v, r.chr.rect)) return false;
    if (const auto* h = v.Get("host")) {
      if (h->size() != 2) return Fail(g, "host needs 2 values");
      SetCharHost(r, h->data());
    }
    std::u32string text;
    // A single "code" value takes precedence over the Unicode text and bypasses UTF-8 decoding.
    if (const auto* c = v.Get("code"); c && c->size() == 1) {
      text.push_back(IntOf<char32_t>((*c)[0]));
    } else {
      text = DecodeUtf8(ChildNamed(ChildNamed(g, "TextEquiv"), "Unicode").text().get());
    }
    // The length is in code points, so a character outside the BMP still counts as one. Missing
    // text gives length 0 and fails here too.
    if (text.size() != 1) return Fail(g, "a Glyph must hold one character");
    // Handed to PushOwnChar as a callback, so the "low" values are looked up only if it asks for
    // them; false tells it that the glyph has none.
    const auto low = [&](std::vector<double>& values) {
      const auto* l = v.Get("low");
      if (l) values = *l;
      return l != nullptr;
    };
    if (!PushOwnChar(out, r, text[0], low)) return Fail(g, "low needs 6 values");
    return true;
  }

  bool Line(const pugi::xml_node& l) {
    Custom v(l);
    if (!v.ok) return Fail(l, "unreadable custom values");
    IodRecord r = BlankRecord(kNodeLine);
    if (const auto* h = v.Get("host")) {
      if (h->size() != 4) return Fail(l, "host needs 4 values");
      SetLineHost(r, *h);
    }
    if (const auto* c = v.Get("colend"); c && !c->empty()) r.line.columnEnd = (*c)[0] != 0;
    out.records.push_back(r);
    // The blanks, by their place among the line's items.
    std::vector<const std::vector<double>*> blanks;
    // Blanks are gathered in written order. The pointers stay good because v is not changed while
    // the line is read.
    for (const auto& [k, b] : v.values) {
      if (k != "blank") continue;
      if (b.size() != 4) return Fail(l, "blank needs 4 values");
      blanks.push_back(&b);
    }
    size_t nextBlank = 0;
    // Counts blanks and Word elements alike, stray ones included. With blanks at 0 and 2 and two
    // Words, the result is blank, word, blank, word.
    int64_t item = 0;
    auto blanksHere = [&]() {
      // A loop, so that blanks at neighbouring places come out together. Only the next blank is
      // compared, so the places must ascend: one that is already passed never matches and ends in
      // the error after the last word.
      while (nextBlank < blanks.size() && IntOf<int64_t>((*blanks[nextBlank])[0]) == item) {
        const auto& b = *blanks[nextBlank++];
        IodRecord c = BlankRecord(kNodeChar);
        c.chr.code = IntOf<uint16_t>(b[1]);
        c.chr.charData1 = IntOf<uint16_t>(b[2]);
        c.chr.charData2 = IntOf<int32_t>(b[3]);
        out.records.push_back(c);
        ++item;
      }
    };
    for (pugi::xml_node w = l.first_child(); w; w = w.next_sibling()) {
      if (!Is(w, "Word")) continue;
      blanksHere();
      Custom wv(w);
      // Glyphs of a stray Word belong to no word: their character records go straight into the
      // line, with no word record before them.
      if (wv.Get("stray")) {
        for (pugi::xml_node g = w.first_child(); g; g = g.next_sibling())
          if (Is(g, "Glyph") && !Char(g)) return false;
      } else {
        IodRecord word = BlankRecord(kNodeWord);
        if (!RectOf(w, wv, word.word.rect)) return false;
        // An index, not a reference, since adding the glyphs' records can move the vector's
        // storage.
        const size_t at = out.records.size();
        out.records.push_back(word);
        for (pugi::xml_node g = w.first_child(); g; g = g.next_sibling())
          if (Is(g, "Glyph") && !Char(g)) return false;
        // Known only once the glyphs are in, and counted in records rather than Glyph elements.
        // With the word at 10 and three records after it the size is 14, and 14 - 10 - 1 = 3.
        out.records[at].word.charCount = static_cast<uint32_t>(out.records.size() - at - 1);
      }
      ++item;
    }
    // Places the blanks that follow the last Word, or all of them in a line without Words.
    blanksHere();
    if (nextBlank != blanks.size()) return Fail(l, "a blank's place is beyond the line's items");
    return true;
  }

  bool Lines(const pugi::xml_node& r) {
    for (pugi::xml_node l = r.first_child(); l; l = l.next_sibling())
      if (Is(l, "TextLine") && !Line(l)) return false;
    return true;
  }

  bool StandingZone(const pugi::xml_node& n, const Custom& v) {
    const auto* z = v.Get("zone");
    // No "zone" value is the normal case and counts as success. Callers run this before
    // PushRegion, so that the zone record precedes its region.
    if (!z) return true;
    if (z->size() != 3) return Fail(n, "zone needs 3 values");
    out.records.push_back(StandingColumns(*z));
    return true;
  }

  // The regions of one text block or title (the same block:n, in a row).
  bool TextBlock(const std::vector<pugi::xml_node>& parts) {
    // Sequence passes at least one region. Values of the block as a whole (rectangle, heading,
    // direction) are read from the first; "par" is read from each.
    const pugi::xml_node first = parts.front();
    Custom v(first);
    if (!v.ok) return Fail(first, "unreadable custom values");
    PsRect rect;
    if (!v.Rect("rect", rect)) {
      Box u;
      bool any = false;
      for (const pugi::xml_node& p : parts) {
        Box b;
        if (!CoordsOf(p, b)) return false;
        Unite(u, any, b);
      }
      // A block of lines only is one region of its own box; a block of
      // paragraphs has the union of theirs, unknown when all are empty.
      const bool itself = parts.size() == 1 && !v.Get("par");
      if (!any && !itself) return Fail(first, "the block's rectangle is not in the file");
      // A lone region without "par" whose box is empty keeps that box as written, since Unite
      // skipped it.
      if (!any && !CoordsOf(first, u)) return false;
      rect = {u.left, u.top, u.right, u.bottom};
    }
    if (std::strcmp(first.attribute("type").value(), "heading") == 0) {
      IodRecord z = BlankRecord(kNodeZone);
      z.zone.zoneKind = kZoneTitle;
      z.zone.u.rect = rect;
      // The title zone normally has the block's rectangle; "zonerect" replaces it where the two
      // differ.
      v.Rect("zonerect", z.zone.u.rect);
      out.records.push_back(z);
    }
    const bool vertical = std::strcmp(first.attribute("readingDirection").value(), "top-to-bottom") == 0;
    out.PushRegion(rect, vertical ? kRegionVerticalText : kRegionHorizontalText, cellDepth > 0);
    for (const pugi::xml_node& p : parts) {
      // Each region is read again for its own paragraph record, which must stand before that
      // region's lines.
      Custom pv(p);
      if (const auto* par = pv.Get("par")) {
        if (par->size() != 5) return Fail(p, "par needs 5 values");
        out.records.push_back(ParaRecord(*par));
      }
      if (!Lines(p)) return false;
    }
    return true;
  }

  // Writes the standing zone if any, the table region, then for each cell its record, its nested
  // regions and last its own lines.
  bool Table(const pugi::xml_node& t) {
    Custom v(t);
    PsRect rect;
    if (!RectOf(t, v, rect) || !StandingZone(t, v)) return false;
    out.PushRegion(rect, kRegionTable, cellDepth > 0);
    for (pugi::xml_node c = t.first_child(); c; c = c.next_sibling()) {
      if (!Is(c, "TextRegion")) continue;
      Custom cv(c);
      IodRecord cell = BlankRecord(kNodeCell);
      if (!RectOf(c, cv, cell.cell.rect)) return false;
      if (const auto* h = cv.Get("host"); h && !h->empty()) cell.cell.cellData = IntOf<uint8_t>((*h)[0]);
      out.records.push_back(cell);
      // Collected before reading so that Sequence sees neighbours together and can join regions of
      // one block.
      std::vector<pugi::xml_node> nested;
      for (pugi::xml_node k = c.first_child(); k; k = k.next_sibling())
        if (Is(k, "TextRegion") || Is(k, "TableRegion") || Is(k, "ImageRegion") || Is(k, "SeparatorRegion"))
          nested.push_back(k);
      ++cellDepth;
      const bool ok = Sequence(nested);
      // Lowered before the result is tested, so the depth is restored on failure as well.
      --cellDepth;
      if (!ok || !Lines(c)) return false;
    }
    return true;
  }

  // Region elements in order: text regions of one block:n in a row are
  // one block.
  bool Sequence(const std::vector<pugi::xml_node>& list) {
    for (size_t i = 0; i < list.size();) {
      const pugi::xml_node n = list[i];
      if (Is(n, "TextRegion")) {
        const Custom own(n);
        const auto* b = own.Get("block");
        std::vector<pugi::xml_node> parts{n};
        // A block with no place in the reading order (block:-1) is
        // never joined to its neighbour.
        const bool ordered = b && !b->empty() && (*b)[0] >= 0;
        // The first ++i runs even when the block is not ordered, so the region is always consumed.
        // Whole value lists are compared: block:3, block:3, block:4 gives a block of two regions
        // and then one of a single region.
        for (++i; ordered && i < list.size() && Is(list[i], "TextRegion"); ++i) {
          const Custom next(list[i]);
          const auto* bi = next.Get("block");
          if (!bi || *bi != *b) break;
          parts.push_back(list[i]);
        }
        if (!TextBlock(parts)) return false;
        continue;
      }
      ++i;
      Custom v(n);
      if (Is(n, "TableRegion")) {
        if (!Table(n)) return false;
        continue;
      }
      PsRect rect;
      if (!RectOf(n, v, rect)) return false;
      // A separator becomes two records, a rule zone and then a picture region. Other elements
      // that reach this point get an optional standing zone in place of the rule.
      if (Is(n, "SeparatorRegion")) {
        IodRecord z = BlankRecord(kNodeZone);
        z.zone.zoneKind = kZoneRule;
        z.zone.u.rect = rect;
        v.Rect("zonerect", z.zone.u.rect);
        out.records.push_back(z);
      } else if (!StandingZone(n, v)) {
        return false;
      }
      out.PushRegion(rect, kRegionPicture, cellDepth > 0);
    }
    return true;
  }

  // The union of the boxes of the regions a group names, at any depth.
  bool GroupBox(const pugi::xml_node& g, Box& u, bool& any) {
    for (pugi::xml_node c = g.first_child(); c; c = c.next_sibling()) {
      if (Is(c, "RegionRefIndexed")) {
        auto it = regions.find(c.attribute("regionRef").value());
        if (it == regions.end()) return Fail(c, "regionRef names no region");
        Box b;
        if (!CoordsOf(it->second, b)) return false;
        Unite(u, any, b);
      } else if (Is(c, "OrderedGroupIndexed")) {
        // A nested group that refers to a known region, as a table's does, adds that region's box
        // and its members are not visited. Otherwise its members are united by recursion.
        if (auto it = regions.find(c.attribute("regionRef").value()); it != regions.end()) {
          Box b;
          if (!CoordsOf(it->second, b)) return false;
          Unite(u, any, b);
        } else if (!GroupBox(c, u, any)) {
          return false;
        }
      }
    }
    return true;
  }

  bool ZoneOfGroup(const pugi::xml_node& g, const Custom& v, uint16_t kind) {
    IodRecord z = BlankRecord(kNodeZone);
    z.zone.zoneKind = kind;
    if (!v.Rect("rect", z.zone.u.rect)) {
      Box u;
      bool any = false;
      if (!GroupBox(g, u, any)) return false;
      if (!any) return Fail(g, "the zone's rectangle is not in the file");
      z.zone.u.rect = {u.left, u.top, u.right, u.bottom};
    }
    if (kind == kZoneColumns) {
      // Dereferenced without a test: Group calls this with kZoneColumns only after finding
      // "colset" with three values.
      SetColumns(z, *v.Get("colset"));
    }
    out.records.push_back(z);
    return true;
  }

  bool Group(const pugi::xml_node& g) {
    // Regions are held back until the run ends, because Sequence can join the parts of a block
    // only when it gets them together. Each group has its own run, so a block never continues
    // across a group's border.
    std::vector<pugi::xml_node> run;  // regions named in a row
    auto flush = [&]() {
      const bool ok = Sequence(run);
      run.clear();
      return ok;
    };
    for (pugi::xml_node c = g.first_child(); c; c = c.next_sibling()) {
      if (Is(c, "RegionRefIndexed")) {
        auto it = regions.find(c.attribute("regionRef").value());
        if (it == regions.end()) return Fail(c, "regionRef names no region");
        run.push_back(it->second);
        continue;
      }
      if (!Is(c, "OrderedGroupIndexed")) continue;
      // The regions named before a nested group must be written before anything of that group.
      if (!flush()) return false;
      Custom v(c);
      if (!v.ok) return Fail(c, "unreadable custom values");
      const std::string caption = c.attribute("caption").value();
      // The table's content comes from the TableRegion element itself, so the group's own children
      // are not walked.
      if (std::strcmp(c.attribute("caption").value(), "table") == 0 && *c.attribute("regionRef").value()) {
        auto it = regions.find(c.attribute("regionRef").value());
        if (it == regions.end()) return Fail(c, "regionRef names no region");
        if (!Table(it->second)) return false;
        continue;
      }
      if (caption == "header" || caption == "footer") {
        if (!ZoneOfGroup(c, v, caption == "header" ? kZoneHeader : kZoneFooter)) return false;
      } else if (const auto* set = v.Get("colset")) {
        if (set->size() != 3) return Fail(c, "colset needs 3 values");
        if (!ZoneOfGroup(c, v, kZoneColumns)) return false;
      }
      // Runs after the group's zone record, if it has one, so the contents follow it. A group with
      // no known caption or "colset" adds only its contents.
      if (!Group(c)) return false;
    }
    // Writes the regions after the last nested group. An empty run succeeds, so an empty group
    // does too.
    return flush();
  }

  bool Page(const pugi::xml_node& root) {
    const pugi::xml_node page = ChildNamed(root, "Page");
    if (!page) return Fail(root, "no Page");
    double w = 0, h = 0;
    // The upper limit is what the 16-bit width and height of the page record can hold. The casts
    // below drop a fraction: 100.9 becomes 100.
    if (!AttrNumber(page, "imageWidth", w) || !AttrNumber(page, "imageHeight", h) || w < 1 || h < 1 ||
        w > 65535 || h > 65535)
      return Fail(page, "page size is not 1 to 65535 pixels");
    out.width = static_cast<int32_t>(w);
    out.height = static_cast<int32_t>(h);
    double res = 0;
    // The writer leaves out a resolution that is not positive, so the
    // record's value is not in the file.
    if (!AttrNumber(page, "imageXResolution", res))
      return Fail(page, "no imageXResolution (pagestruct's PAGE carries only a positive resolution)");
    out.resolution = IntOf<int32_t>(res);
    out.resolutionKnown = true;
    Custom v(page);
    if (!v.ok) return Fail(page, "unreadable custom values");
    IodRecord r = BlankRecord(kNodePage);
    r.page.pageWidth = static_cast<uint16_t>(out.width);
    r.page.pageHeight = static_cast<uint16_t>(out.height);
    r.page.resolution = out.resolution;
    if (const auto* host = v.Get("host"); host && host->size() == 3) SetPageHost(r, *host);
    if (const auto* m = v.Get("mode"); m && !m->empty()) out.mode = IntOf<uint16_t>((*m)[0]);
    out.records.push_back(r);
    // Must be complete before Group looks up any regionRef. It takes direct children of Page, not
    // regions nested in table cells, and emplace keeps the first of two elements with one id.
    for (pugi::xml_node c = page.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element && *c.attribute("id").value()) regions.emplace(c.attribute("id").value(), c);
    const pugi::xml_node ro = ChildNamed(ChildNamed(page, "ReadingOrder"), "OrderedGroup");
    // Without a reading order ro is null, Group finds no children, and the page record is the only
    // one written.
    return Group(ro);
  }
};

}  // namespace

bool ReadOwnPage(const pugi::xml_document& doc, OwnRecords& out, std::string& error) {
  OwnPage r{out, {}, {}, 0};
  // Records are appended to out directly, so after a failure it still holds whatever was read
  // before the error.
  if (!r.Page(doc.document_element())) {
    error = r.error;
    return false;
  }
  return true;
}

}  // namespace pagestruct::import
