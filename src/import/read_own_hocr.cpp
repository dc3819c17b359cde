// pagestruct's own hOCR back into the output records it was written from
// (docs/formats.md): each element stands for its records, and the x_
// properties hold the values the markup cannot say.
#include <cstring>

#include "own_reader.h"
#include "raw_page.h"
#include "xml_util.h"

namespace pagestruct::import {
namespace {

// Rebuilds the flat list of output records from the first ocr_page of an hOCR tree. ReadOwnHocr
// finds the page and OwnHocr.Page writes its record, then sends each child to Block, which chooses
// by class and descends through Carea, Blocks, Pars, Line and Char. Records are appended as the
// elements are met, a container's own before those of its contents, so the order of calls is the
// order of the output. Values come from the title attribute, where an x_ property goes before the
// plain bbox or text. A false result stops the walk, and error keeps the first reason.
bool IdStarts(const pugi::xml_node& n, const char* prefix) {
  return std::strncmp(n.attribute("id").value(), prefix, std::strlen(prefix)) == 0;
}

// Looks for the text "vertical-rl" anywhere in the style attribute; an element without a style
// counts as horizontal.
bool Vertical(const pugi::xml_node& n) {
  return std::strstr(n.attribute("style").value(), "vertical-rl") != nullptr;
}

// Holds the state of one read: the records being filled, the first error and the cell depth. Its
// methods return false only after something went wrong, so their calls can be chained with &&.
struct OwnHocr {
  OwnRecords& out;
  std::string error;
  // Raised around the blocks of a table cell, so that Region can tell PushRegion whether it stands
  // inside one.
  int cellDepth = 0;

  bool Fail(const pugi::xml_node& n, const std::string& what) {
    // A later call does not replace the message, so the element that failed first is the one
    // reported.
    if (error.empty()) error = std::string("<") + n.name() + " id=\"" + n.attribute("id").value() + "\">: " + what;
    return false;
  }

  // The record rectangle: x_<key> when written, else the element's bbox.
  bool RectOf(const pugi::xml_node& n, const Title& t, const char* key, PsRect& r) {
    Box b;
    // The caller names the property that overrides the bbox. It is an error only if both are
    // absent or unreadable.
    if (!t.ExactBox(key, b) && !t.ExactBox("bbox", b)) return Fail(n, "no bbox");
    r = {b.left, b.top, b.right, b.bottom};
    return true;
  }

  bool Region(const pugi::xml_node& n, const Title& t, uint8_t kind) {
    PsRect rect;
    if (!RectOf(n, t, "x_rect", rect)) return false;
    out.PushRegion(rect, kind, cellDepth > 0);
    return true;
  }

  // A title's or rule's Zone: the region's rectangle unless x_zonerect
  // says.
  bool ZoneBefore(const pugi::xml_node& n, const Title& t, uint16_t kind) {
    // Call it ahead of Region: the Zone comes first in the records. The rectangle from RectOf is
    // required even where x_zonerect then replaces it.
    IodRecord z = BlankRecord(kNodeZone);
    z.zone.zoneKind = kind;
    if (!RectOf(n, t, "x_rect", z.zone.u.rect)) return false;
    if (Box b; t.ExactBox("x_zonerect", b)) z.zone.u.rect = {b.left, b.top, b.right, b.bottom};
    out.records.push_back(z);
    return true;
  }

  // The one-column band of a table or picture standing on the page.
  bool StandingZone(const pugi::xml_node& n, const Title& t) {
    std::vector<double> z;
    // An element without x_zone is valid and adds no record.
    if (!t.Numbers("x_zone", z)) return true;
    if (z.size() != 3) return Fail(n, "x_zone needs 3 values");
    out.records.push_back(StandingColumns(z));
    return true;
  }

  bool Char(const pugi::xml_node& c) {
    Title t(c.attribute("title").value());
    IodRecord r = BlankRecord(kNodeChar);
    Box b;
    // x_rect goes before x_bboxes, and a character with neither is an error.
    if (!t.ExactBox("x_rect", b) && !t.ExactBox("x_bboxes", b)) return Fail(c, "no x_bboxes");
    r.chr.rect = {b.left, b.top, b.right, b.bottom};
    std::vector<double> host;
    if (t.Numbers("x_host", host)) {
      if (host.size() != 2) return Fail(c, "x_host needs 2 values");
      SetCharHost(r, host.data());
    }
    double code = -1;
    std::u32string text;
    // x_code gives the character as a number and then the element's text is not read. Either way
    // exactly one code point must result, so an empty element without x_code fails.
    if (t.Number("x_code", code)) {
      text.push_back(IntOf<char32_t>(code));
    } else {
      text = DecodeUtf8(c.text().get());
    }
    if (text.size() != 1) return Fail(c, "a character element must hold one character");
    // PushOwnChar gets a callback for x_low and so reads the property only if it asks for it.
    if (!PushOwnChar(out, r, text[0], [&](std::vector<double>& low) { return t.Numbers("x_low", low); }))
      return Fail(c, "x_low needs 6 values");
    return true;
  }

  // Writes the Line record first, then its words and characters in document order. Characters may
  // stand in an ocrx_word or directly in the line; other elements are skipped.
  bool Line(const pugi::xml_node& l) {
    Title t(l.attribute("title").value());
    IodRecord r = BlankRecord(kNodeLine);
    std::vector<double> host;
    if (t.Numbers("x_host", host)) {
      if (host.size() != 4) return Fail(l, "x_host needs 4 values");
      SetLineHost(r, host);
    }
    double colend = 0;
    if (t.Number("x_colend", colend)) r.line.columnEnd = colend != 0;
    out.records.push_back(r);
    for (pugi::xml_node c = l.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      if (HasClass(c, "ocrx_word")) {
        Title wt(c.attribute("title").value());
        double synthetic = 0;
        if (wt.Number("x_synthetic", synthetic) && synthetic != 0) {
          // The writer's word of a line without Word records: its
          // characters are the line's own.
          for (pugi::xml_node ch = c.first_child(); ch; ch = ch.next_sibling())
            if (ch.type() == pugi::node_element && HasClass(ch, "ocrx_cinfo") && !Char(ch)) return false;
          continue;
        }
        IodRecord w = BlankRecord(kNodeWord);
        if (!RectOf(c, wt, "x_rect", w.word.rect)) return false;
        // Remembered as an index, since appending characters may move the records. charCount is
        // filled in afterwards: a word at 20 with 25 records in the list has 25 - 20 - 1 = 4.
        const size_t at = out.records.size();
        out.records.push_back(w);
        for (pugi::xml_node ch = c.first_child(); ch; ch = ch.next_sibling())
          if (ch.type() == pugi::node_element && HasClass(ch, "ocrx_cinfo") && !Char(ch)) return false;
        out.records[at].word.charCount = static_cast<uint32_t>(out.records.size() - at - 1);
      } else if (HasClass(c, "ocrx_cinfo")) {
        if (!Char(c)) return false;
      }
    }
    return true;
  }

  // Paragraphs and loose lines of a text container.
  bool Pars(const pugi::xml_node& n) {
    for (pugi::xml_node p = n.first_child(); p; p = p.next_sibling()) {
      if (p.type() != pugi::node_element || !HasClass(p, "ocr_par")) continue;
      Title t(p.attribute("title").value());
      std::vector<double> par;
      // A paragraph without x_par adds no Para record, and its lines then follow the preceding
      // record directly.
      if (t.Numbers("x_par", par)) {
        if (par.size() != 5) return Fail(p, "x_par needs 5 values");
        out.records.push_back(ParaRecord(par));
      }
      for (pugi::xml_node l = p.first_child(); l; l = l.next_sibling())
        if (l.type() == pugi::node_element && HasClass(l, "ocr_line") && !Line(l)) return false;
    }
    return true;
  }

  bool Title_(const pugi::xml_node& a) {
    // Writes Zone, Region, then paragraphs. The method's name ends in an underscore because a
    // member called Title would hide the type used here.
    Title t(a.attribute("title").value());
    return ZoneBefore(a, t, kZoneTitle) && Region(a, t, Vertical(a) ? kRegionVerticalText : kRegionHorizontalText) &&
           Pars(a);
  }

  // Blocks inside a carea, a header or footer, or a cell.
  bool Blocks(const pugi::xml_node& parent, bool inCell = false) {
    // inCell is passed on to the direct children only: for a table it makes each ocrx_block child
    // a cell and not a text block.
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
      if (n.type() == pugi::node_element && !Block(n, inCell)) return false;
    return true;
  }

  bool Block(const pugi::xml_node& n, bool inCell) {
    Title t(n.attribute("title").value());
    if (HasClass(n, "ocrx_block")) {
      if (inCell) {
        // A cell: its record, then its lines or its text blocks.
        IodRecord c = BlankRecord(kNodeCell);
        // A cell writes a Cell record in place of a Region.
        if (!RectOf(n, t, "x_rect", c.cell.rect)) return false;
        std::vector<double> host;
        if (t.Numbers("x_host", host) && !host.empty()) c.cell.cellData = IntOf<uint8_t>(host[0]);
        out.records.push_back(c);
        bool pars = false;
        for (pugi::xml_node k = n.first_child(); k; k = k.next_sibling())
          pars |= k.type() == pugi::node_element && HasClass(k, "ocr_par");
        // One ocr_par child is enough to make the cell a plain one, whose lines follow the Cell
        // record without a Region.
        if (pars) return Pars(n);
        ++cellDepth;
        // inCell is false again here, so an ocrx_block inside the cell is read as a text block,
        // while cellDepth still marks its Region as nested. An empty cell has nothing to walk and
        // succeeds.
        const bool ok = Blocks(n);
        --cellDepth;
        return ok;
      }
      return Region(n, t, Vertical(n) ? kRegionVerticalText : kRegionHorizontalText) && Pars(n);
    }
    // The band, when present, precedes the table's Region, and the cells come last.
    if (HasClass(n, "ocr_table")) return StandingZone(n, t) && Region(n, t, kRegionTable) && Blocks(n, true);
    if (HasClass(n, "ocr_photo")) return StandingZone(n, t) && Region(n, t, kRegionPicture);
    if (HasClass(n, "ocr_separator")) return ZoneBefore(n, t, kZoneRule) && Region(n, t, kRegionPicture);
    if (HasClass(n, "ocr_carea")) return Carea(n);
    return true;
  }

  bool Carea(const pugi::xml_node& a) {
    // A carea with an h2 child is a title and is handled before any column values are looked at.
    for (pugi::xml_node c = a.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element && std::strcmp(c.name(), "h2") == 0) return Title_(a);
    Title t(a.attribute("title").value());
    std::vector<double> set;
    // x_colset stands on the first column of a set, and the Zone for the whole set is written
    // there. A carea without it adds no Zone, just its blocks.
    if (t.Numbers("x_colset", set)) {
      if (set.size() != 3) return Fail(a, "x_colset needs 3 values");
      // The set's rectangle: x_setrect, or the union of its columns.
      Box rect;
      if (!t.ExactBox("x_setrect", rect)) {
        // Starts at this column and goes on over its siblings until one has no column_ id or has
        // its own x_colset, which starts the next set. Columns from 100 to 500 and from 540 to 940
        // give a set from 100 to 940.
        for (pugi::xml_node c = a; c; c = c.next_sibling()) {
          if (c.type() != pugi::node_element) continue;
          if (c != a && (!IdStarts(c, "column_") || Title(c.attribute("title").value()).Numbers("x_colset", set)))
            break;
          Box b;
          if (Title(c.attribute("title").value()).ExactBox("bbox", b)) {
            // The first box replaces the empty one; otherwise the empty box's edges would enter
            // the minimum and maximum.
            if (rect.Empty()) rect = b;
            rect = {std::min(rect.left, b.left), std::min(rect.top, b.top), std::max(rect.right, b.right),
                    std::max(rect.bottom, b.bottom)};
          }
        }
        // The test in the loop reads into set as well, so this column's own values are read again
        // before SetColumns uses them.
        t.Numbers("x_colset", set);
      }
      IodRecord z = BlankRecord(kNodeZone);
      z.zone.zoneKind = kZoneColumns;
      z.zone.u.rect = {rect.left, rect.top, rect.right, rect.bottom};
      SetColumns(z, set);
      out.records.push_back(z);
    }
    return Blocks(a);
  }

  bool Page(const pugi::xml_node& p) {
    Title t(p.attribute("title").value());
    Box b;
    if (!t.ExactBox("bbox", b)) return Fail(p, "no bbox");
    // Computed in 64 bits because the difference of two 32-bit edges may not fit in 32 bits. The
    // check that follows keeps the size within the 16-bit fields of the page record.
    const int64_t w = int64_t{b.right} - b.left, h = int64_t{b.bottom} - b.top;
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535) return Fail(p, "page size is not 1 to 65535 pixels");
    out.width = static_cast<int32_t>(w);
    out.height = static_cast<int32_t>(h);
    std::vector<double> res;
    // Only the first scan_res value is used. Without one, the page record takes the resolution
    // already in out.
    if (t.Numbers("scan_res", res) && !res.empty()) {
      out.resolution = IntOf<int32_t>(res[0]);
      out.resolutionKnown = true;
    }
    IodRecord r = BlankRecord(kNodePage);
    r.page.pageWidth = static_cast<uint16_t>(out.width);
    r.page.pageHeight = static_cast<uint16_t>(out.height);
    r.page.resolution = out.resolution;
    std::vector<double> host;
    if (t.Numbers("x_host", host) && host.size() == 3) SetPageHost(r, host);
    double mode = 0;
    if (t.Number("x_mode", mode)) out.mode = IntOf<uint16_t>(mode);
    // The page record goes in before any child is read, so it precedes the records of the
    // contents.
    out.records.push_back(r);
    for (pugi::xml_node n = p.first_child(); n; n = n.next_sibling()) {
      if (n.type() != pugi::node_element) continue;
      Title nt(n.attribute("title").value());
      // Handled here and not in Block, so these classes count only directly under the page. They
      // write a Zone and leave the Regions to their blocks.
      if (HasClass(n, "ocr_header") || HasClass(n, "ocr_footer")) {
        IodRecord z = BlankRecord(kNodeZone);
        z.zone.zoneKind = HasClass(n, "ocr_header") ? kZoneHeader : kZoneFooter;
        if (!RectOf(n, nt, "x_rect", z.zone.u.rect)) return false;
        out.records.push_back(z);
        if (!Blocks(n)) return false;
      } else if (!Block(n, false)) {
        return false;
      }
    }
    return true;
  }
};

}  // namespace

bool ReadOwnHocr(const pugi::xml_document& doc, OwnRecords& out, std::string& error) {
  // The blanks added around the class list make this match a whole class name: "ocr_page wide"
  // matches and "ocr_pages" does not. It searches the whole document and takes the first hit.
  pugi::xpath_node page = doc.select_node("//*[contains(concat(' ', @class, ' '), ' ocr_page ')]");
  if (!page) {
    error = "hOCR without an ocr_page element";
    return false;
  }
  OwnHocr r{out, {}, 0};
  // Records appended before a failure stay in out, so the caller must go by the return value.
  if (!r.Page(page.node())) {
    error = r.error;
    return false;
  }
  return true;
}

}  // namespace pagestruct::import
