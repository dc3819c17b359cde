/*
 * Turns input pages and analysed records into JSON, and analysed records into plain text.
 * RecordToJson writes one analysed record and serves both the flat array of RecordsToJson and the
 * nesting of RecordsToTree. The records come as a flat stream with containers ahead of their
 * contents, so the tree and plain text builders each track what is open as they go. DumpDocument
 * and DumpRecordArray lay JSON out with one record per line. The parsing functions pass straight
 * on to the document model.
 */
#include "page_json.h"

#include "model/page_document.h"

#include <cstring>
#include <functional>
#include <sstream>

namespace pstool {

using json = nlohmann::ordered_json;

namespace {

// These tables are indexed by the numbers in the records, so their order must not change.
// kContinuityNames starts at value 2, the others at 0.
const char* const kTypeNames[] = {"Page", "Zone", "Region", "Cell", "Para", "Line", "Char", "Word"};
const char* const kRegionKinds[] = {"horizontalText", "verticalText", "table", "picture"};
const char* const kZoneKinds[] = {"columns", "header", "footer", "title", "rule"};
const char* const kContinuityNames[] = {"whole", "open-end", "open-start", "open-both"};
const char* const kAlignmentNames[] = {"start", "end", "centre", "full"};

json RectJson(const PsRect& r) { return json::array({r.left, r.top, r.right, r.bottom}); }

}  // namespace

// The reader itself lives with the document model (src/model), which
// Python and the other layers share.
bool ParseMode(const std::string& text, uint16_t& mode, std::string& error) {
  return pagestruct::model::ParseMode(text, mode, error);
}

bool PageValuesFromJson(const json& doc, PageInput& page, std::string& error) {
  return pagestruct::model::PageValuesFromJson(doc, page, error);
}

bool PageFromJson(const json& doc, PageInput& page, std::string& error) {
  return pagestruct::model::PageFromJson(doc, page, error);
}

json PageValuesToJson(const PageInput& page) {
  return json{{"resolution", page.resolution},
              {"pageWidth", page.pageWidth},
              {"pageHeight", page.pageHeight},
              {"mode", page.mode}};
}

// A region kind without a name, or a type not handled here, is written as its plain number, so it
// is not lost. Zone and Para keep nothing but their type.
json PageToJson(const PageInput& page) {
  json doc = PageValuesToJson(page);
  json recs = json::array();
  for (const IodRecord& r : page.records) {
    json o;
    switch (r.type) {
      case kNodePage:
        o = {{"type", "Page"},
             {"pageData1", r.page.pageData1},
             {"pageData2", r.page.pageData2},
             {"pageData3", r.page.pageData3}};
        break;
      case kNodeRegion:
        o = {{"type", "Region"}, {"rect", RectJson(r.region.rect)}};
        if (r.region.regionKind < 4) {
          o["regionKind"] = kRegionKinds[r.region.regionKind];
        } else {
          o["regionKind"] = r.region.regionKind;
        }
        break;
      case kNodeCell:
        o = {{"type", "Cell"}, {"rect", RectJson(r.cell.rect)}, {"cellData", r.cell.cellData}};
        break;
      case kNodeLine:
        o = {{"type", "Line"},
             {"lineData1", r.line.lineData1},
             {"lineData2", r.line.lineData2},
             {"lineData3", r.line.lineData3},
             {"lineData4", r.line.lineData4}};
        break;
      case kNodeChar:
        o = {{"type", "Char"},
             {"code", r.chr.code},
             {"rect", RectJson(r.chr.rect)},
             {"charData1", r.chr.charData1},
             {"charData2", r.chr.charData2}};
        break;
      case kNodeZone:
      case kNodePara:
        o = {{"type", kTypeNames[r.type]}};
        break;
      default:
        o = {{"type", r.type}};
    }
    recs.push_back(std::move(o));
  }
  doc["records"] = std::move(recs);
  return doc;
}

json RecordToJson(const UdaNode& n) {
  switch (n.type) {
    case kNodePage:
      return {{"type", "Page"},         {"pageWidth", n.page.pageWidth}, {"pageHeight", n.page.pageHeight},
              {"pageData1", n.page.pageData1}, {"pageData2", n.page.pageData2}, {"pageData3", n.page.pageData3},
              {"resolution", n.page.resolution}};
    case kNodeZone: {
      // Enumerations carry their number and, beside it, their name.
      json o = {{"type", "Zone"}, {"zoneKind", n.zone.zoneKind}};
      o["zoneKindName"] = n.zone.zoneKind < 5 ? kZoneKinds[n.zone.zoneKind] : "other";
      if (n.zone.zoneKind == kZoneColumns) {
        o["columnCount"] = n.zone.u.columns.columnCount;
        o["columnWidth"] = n.zone.u.columns.columnWidth;
        // Stored as 16 bits; a negative gap reads back as its two's complement.
        o["columnGap"] = static_cast<int16_t>(n.zone.u.columns.columnGap);
      } else {
        o["rect"] = RectJson(n.zone.u.rect);
      }
      return o;
    }
    case kNodeRegion: {
      json o = {{"type", "Region"}, {"rect", RectJson(n.region.rect)}};
      // Both arms are wrapped in json because a conditional expression needs one common type.
      o["regionKind"] = n.region.regionKind < 4 ? json(kRegionKinds[n.region.regionKind]) : json(n.region.regionKind);
      return o;
    }
    case kNodeCell:
      return {{"type", "Cell"}, {"rect", RectJson(n.cell.rect)}, {"cellData", n.cell.cellData}};
    // Continuity 3 gives index 1, open-end; values outside 2 to 5 give other.
    case kNodePara:
      return {{"type", "Para"},
              {"continuity", n.para.continuity},
              {"continuityName", n.para.continuity >= 2 && n.para.continuity <= 5
                                     ? kContinuityNames[n.para.continuity - 2] : "other"},
              {"alignment", n.para.alignment},
              {"alignmentName", n.para.alignment <= 3 ? kAlignmentNames[n.para.alignment] : "other"},
              {"startGap", n.para.startGap},
              {"endGap", n.para.endGap},
              {"firstIndent", n.para.firstIndent}};
    case kNodeLine:
      return {{"type", "Line"},
              {"lineData1", n.line.lineData1},
              {"lineData2", n.line.lineData2},
              {"lineData3", n.line.lineData3},
              {"lineData4", n.line.lineData4},
              {"columnEnd", n.line.columnEnd}};
    case kNodeChar:
      return {{"type", "Char"},
              {"code", n.chr.code},
              {"text", Utf8(n.chr.code)},
              {"rect", RectJson(n.chr.rect)},
              {"charData1", n.chr.charData1},
              {"charData2", n.chr.charData2}};
    case kNodeWord:
      return {{"type", "Word"}, {"charCount", n.word.charCount}, {"rect", RectJson(n.word.rect)}};
    default:
      return {{"type", n.type}};
  }
}

json RecordsToJson(const UdaNode* nodes, int32_t count) {
  json a = json::array();
  for (int32_t i = 0; i < count; ++i) a.push_back(RecordToJson(nodes[i]));
  return a;
}

namespace {
// A cell's block lies inside the cell, or carries no rectangle at all
// (blocks made in cells have none when input regions are kept); anything
// else after an empty cell is the next region of the column.
bool InsideCell(const PsRect& r, const UdaNode& cell) {
  const PsRect& c = cell.cell.rect;
  if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) return true;
  // Shared edges count as inside. For a cell [100,100,300,200], [100,110,300,200] is inside, while
  // [100,210,300,400] runs past the bottom and is the next region.
  return r.left >= c.left && r.top >= c.top && r.right <= c.right && r.bottom <= c.bottom;
}
}  // namespace

// One pass hangs each record under the innermost open container that may hold it; build then turns
// the flat list into JSON. Expects the stream to open with its one Page, since only the tree under
// record 0 is returned. No records give an empty object.
json RecordsToTree(const UdaNode* nodes, int32_t count) {
  // Nodes kept flat while the nesting is worked out, then assembled.
  struct Node {
    int32_t record;
    // Indices into all rather than pointers, because the vector moves its nodes as it grows.
    std::vector<size_t> kids;
  };
  std::vector<Node> all;
  // Returns the index of the new node; a parent of -1 leaves it without one.
  auto add = [&](int32_t rec, long parent) {
    all.push_back(Node{rec, {}});
    const size_t id = all.size() - 1;
    if (parent >= 0) all[static_cast<size_t>(parent)].kids.push_back(id);
    return static_cast<long>(id);
  };
  // Index in all of each open container, -1 for none. Opening one closes the levels below it, so a
  // case that opens a container also resets those.
  long page = -1, zone = -1, region = -1, cell = -1, cellRegion = -1, para = -1, line = -1, word = -1;
  // Set once the open cell has a line or a block; a later Region can then no longer be its block.
  bool cellFilled = false;
  uint32_t wordLeft = 0;
  for (int32_t i = 0; i < count; ++i) {
    const UdaNode& n = nodes[i];
    // The innermost open block, worked out before this record changes any state. It leaves out
    // cell, para, line and word, which the cases below test themselves.
    const long inner = cellRegion >= 0 ? cellRegion : region >= 0 ? region : zone >= 0 ? zone : page;
    switch (n.type) {
      case kNodePage:
        page = add(i, -1);
        zone = region = cell = cellRegion = para = line = word = -1;
        break;
      case kNodeZone:
        zone = add(i, page);
        region = cell = cellRegion = para = line = word = -1;
        break;
      case kNodeRegion:
        // For Cell, Region inside it, Line, the Region becomes cellRegion and takes the line. A
        // second Region finds cellFilled set and opens a new region, which also closes the cell.
        if (cell >= 0 && !cellFilled && InsideCell(n.region.rect, nodes[all[static_cast<size_t>(cell)].record])) {
          // A cell of several lines holds them in a block of its own.
          cellRegion = add(i, cell);
          cellFilled = true;
        } else {
          region = add(i, zone >= 0 ? zone : page);
          cell = cellRegion = -1;
        }
        para = line = word = -1;
        break;
      case kNodeCell:
        // region comes before inner, which may still be the previous cell's block; the new cell
        // would then end up inside that one.
        cell = add(i, region >= 0 ? region : inner);
        cellRegion = -1;
        cellFilled = false;
        para = line = word = -1;
        break;
      case kNodePara:
        para = add(i, inner);
        line = word = -1;
        break;
      case kNodeLine:
        // A cell without a block takes its lines directly; with one, they go to the open paragraph
        // or else to the block.
        if (cell >= 0 && cellRegion < 0) {
          line = add(i, cell);
          cellFilled = true;
        } else {
          line = add(i, para >= 0 ? para : inner);
        }
        word = -1;
        break;
      case kNodeWord:
        word = add(i, line >= 0 ? line : inner);
        wordLeft = n.word.charCount;
        break;
      case kNodeChar:
        // A word with charCount 3 takes three characters and a fourth goes to the line; a
        // charCount of 0 takes none.
        if (word >= 0 && wordLeft > 0) {
          add(i, word);
          if (--wordLeft == 0) word = -1;
        } else {
          add(i, line >= 0 ? line : inner);
        }
        break;
      default:
        add(i, inner);
    }
  }
  if (all.empty()) return json::object();
  // Assemble depth first without recursion limits mattering (the depth is
  // at most eight levels).
  std::function<json(size_t)> build = [&](size_t id) {
    json o = RecordToJson(nodes[all[id].record]);
    if (!all[id].kids.empty()) {
      json kids = json::array();
      for (size_t k : all[id].kids) kids.push_back(build(k));
      o["children"] = std::move(kids);
    }
    return o;
  };
  return build(0);
}

// Each record goes on an indented line of its own, with the closing bracket on the last line; an
// empty array stays on one line as [].
std::string DumpRecordArray(const json& records) {
  std::string s = "[";
  for (size_t i = 0; i < records.size(); ++i) {
    s += i == 0 ? "\n  " : ",\n  ";
    s += records[i].dump();
  }
  s += records.empty() ? "]" : "\n]";
  return s;
}

std::string DumpDocument(const json& doc) {
  std::string s = "{";
  bool first = true;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    s += first ? "\n " : ",\n ";
    first = false;
    // Dumping the key as a JSON value quotes and escapes it.
    s += json(it.key()).dump() + ": ";
    s += it.key() == "records" && it->is_array() ? DumpRecordArray(*it) : it->dump();
  }
  s += "\n}\n";
  return s;
}

std::string Utf8(uint16_t code) {
  std::string s;
  pagestruct::AppendUtf8(s, code);
  return s;
}

// Para, Line a, Line b, Para, Line c gives a and b on lines of their own, one empty line, then c.
// A Cell only ends the open line.
std::string RecordsToPlain(const UdaNode* nodes, int32_t count) {
  std::string out;
  bool lineOpen = false;
  bool textInBlock = false;  // something printed since the last blank line
  // A high surrogate waiting for its low half; 0 can mean none because no surrogate is 0.
  uint16_t pendingHigh = 0;
  auto flushHigh = [&] {
    // A high half that never met its partner becomes the replacement character.
    if (pendingHigh != 0) out += Utf8(0xFFFD);
    pendingHigh = 0;
  };
  auto closeLine = [&] {
    // Comes before the line break, so the replacement lands on the line its character belonged to.
    flushHigh();
    if (lineOpen) out += '\n';
    lineOpen = false;
  };
  auto blank = [&] {
    closeLine();
    // Added only after text, so several containers in a row give a single blank line and the
    // output does not start with one.
    if (textInBlock) out += '\n';
    textInBlock = false;
  };
  for (int32_t i = 0; i < count; ++i) {
    const UdaNode& n = nodes[i];
    switch (n.type) {
      case kNodeZone:
        blank();
        // The label leaves textInBlock false, so a Region or Para right after it puts no blank
        // line between label and text.
        if (n.zone.zoneKind == kZoneHeader) out += "[header]\n";
        if (n.zone.zoneKind == kZoneFooter) out += "[footer]\n";
        break;
      case kNodeRegion:
      case kNodePara:
        blank();
        break;
      case kNodeCell:
        closeLine();
        break;
      case kNodeLine:
        closeLine();
        lineOpen = true;
        textInBlock = true;
        break;
      case kNodeChar: {
        const uint16_t c = n.chr.code;
        if (c >= 0xD800 && c <= 0xDBFF) {
          flushHigh();
          pendingHigh = c;
        } else if (c >= 0xDC00 && c <= 0xDFFF && pendingHigh != 0) {
          // Each half carries 10 bits: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          const uint32_t cp = 0x10000 + ((static_cast<uint32_t>(pendingHigh) - 0xD800) << 10) + (c - 0xDC00);
          pendingHigh = 0;
          pagestruct::AppendUtf8(out, cp);
        } else {
          flushHigh();
          // Codes below 0x20 other than tab are dropped, so a newline among the characters cannot
          // upset the line layout.
          if (c == 0x09 || c >= 0x20) out += Utf8(c);
        }
        break;
      }
      default:
        break;
    }
  }
  // The last line has no record after it to close it, and may still hold a waiting high half.
  closeLine();
  return out;
}

}  // namespace pstool
