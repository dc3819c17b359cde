#include "page_json.h"

#include <cstring>
#include <functional>
#include <sstream>

namespace pstool {

using json = nlohmann::ordered_json;

namespace {

const char* const kTypeNames[] = {"Page", "Zone", "Region", "Cell", "Para", "Line", "Char", "Word"};
const char* const kRegionKinds[] = {"horizontalText", "verticalText", "table", "picture"};
const char* const kZoneKinds[] = {"columns", "header", "footer", "title", "rule"};

IodRecord Zero(uint16_t type) {
  IodRecord r;
  std::memset(&r, 0, sizeof r);
  r.type = type;
  return r;
}

// Field readers that name what is wrong, e.g. "records[3].rect: ...".
class Reader {
 public:
  Reader(const json& obj, std::string where, std::string& error) : o_(obj), where_(std::move(where)), error_(error) {}

  bool Fail(const std::string& field, const std::string& what) {
    error_ = where_ + (field.empty() ? "" : "." + field) + ": " + what;
    return false;
  }

  // An integer field in [lo, hi]; absent gives the default when optional.
  bool Int(const char* field, int64_t lo, int64_t hi, int64_t& out, bool required = false, int64_t def = 0) {
    auto it = o_.find(field);
    if (it == o_.end()) {
      if (required) return Fail(field, "missing");
      out = def;
      return true;
    }
    if (!it->is_number_integer()) return Fail(field, "expected an integer");
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      return Fail(field, "out of range");
    }
    const int64_t v = it->get<int64_t>();
    if (v < lo || v > hi) {
      return Fail(field, "must be between " + std::to_string(lo) + " and " + std::to_string(hi));
    }
    out = v;
    return true;
  }

  bool Rect(const char* field, PsRect& r) {
    auto it = o_.find(field);
    if (it == o_.end()) return Fail(field, "missing");
    if (!it->is_array() || it->size() != 4) return Fail(field, "expected an array of four integers");
    int32_t v[4];
    for (size_t i = 0; i < 4; ++i) {
      const json& e = (*it)[i];
      if (!e.is_number_integer()) return Fail(field, "expected an array of four integers");
      const bool huge = e.is_number_unsigned() && e.get<uint64_t>() > static_cast<uint64_t>(INT32_MAX);
      const int64_t x = huge ? 0 : e.get<int64_t>();
      if (huge || x < INT32_MIN || x > INT32_MAX) return Fail(field, "values must fit in 32 bits");
      v[i] = static_cast<int32_t>(x);
    }
    r = PsRect{v[0], v[1], v[2], v[3]};
    return true;
  }

  // Only the listed fields may appear.
  bool Only(std::initializer_list<const char*> allowed) {
    for (auto it = o_.begin(); it != o_.end(); ++it) {
      bool ok = false;
      for (const char* a : allowed) ok = ok || it.key() == a;
      if (!ok) return Fail(it.key(), "unknown field");
    }
    return true;
  }

  const json& Obj() const { return o_; }

 private:
  const json& o_;
  std::string where_;
  std::string& error_;
};

// A code given as a number or as a string of one UTF-16 unit.
bool CharCode(Reader& rd, uint16_t& code) {
  auto it = rd.Obj().find("code");
  if (it == rd.Obj().end()) return rd.Fail("code", "missing");
  if (it->is_number_integer()) {
    int64_t v = 0;
    if (!rd.Int("code", 0, 0xFFFF, v)) return false;
    code = static_cast<uint16_t>(v);
    return true;
  }
  if (!it->is_string()) return rd.Fail("code", "expected a number or a one-character string");
  const std::string s = it->get<std::string>();
  // Decode one UTF-8 scalar that fits one UTF-16 unit.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  uint32_t cp = 0;
  size_t len = 0;
  if (s.size() >= 1 && p[0] < 0x80) {
    cp = p[0];
    len = 1;
  } else if (s.size() >= 2 && (p[0] & 0xE0) == 0xC0) {
    cp = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    len = 2;
  } else if (s.size() >= 3 && (p[0] & 0xF0) == 0xE0) {
    cp = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    len = 3;
  }
  if (len == 0 || len != s.size()) {
    return rd.Fail("code", "expected exactly one character of the Basic Multilingual Plane");
  }
  code = static_cast<uint16_t>(cp);
  return true;
}

bool TypeCode(Reader& rd, uint16_t& type) {
  auto it = rd.Obj().find("type");
  if (it == rd.Obj().end()) return rd.Fail("type", "missing");
  if (it->is_number_integer()) {
    // A raw code, so streams with unknown types can be written too.
    int64_t v = 0;
    if (!rd.Int("type", 0, 0xFFFF, v)) return false;
    type = static_cast<uint16_t>(v);
    return true;
  }
  if (it->is_string()) {
    const std::string s = it->get<std::string>();
    for (uint16_t i = 0; i < 7; ++i) {
      if (s == kTypeNames[i]) {
        type = i;
        return true;
      }
    }
  }
  return rd.Fail("type", "expected one of Page, Zone, Region, Cell, Para, Line, Char or a number");
}

bool RecordFromJson(const json& o, size_t index, IodRecord& rec, std::string& error) {
  Reader rd(o, "records[" + std::to_string(index) + "]", error);
  if (!o.is_object()) return rd.Fail("", "expected an object");
  uint16_t type = 0;
  if (!TypeCode(rd, type)) return false;
  rec = Zero(type);
  int64_t a = 0, b = 0, c = 0, d = 0;
  switch (type) {
    case kNodePage:
      if (!rd.Only({"type", "pageData1", "pageData2", "pageData3"}) || !rd.Int("pageData1", 0, 0xFFFF, a) ||
          !rd.Int("pageData2", 0, 0xFFFF, b) || !rd.Int("pageData3", INT32_MIN, INT32_MAX, c)) {
        return false;
      }
      rec.page.pageData1 = static_cast<uint16_t>(a);
      rec.page.pageData2 = static_cast<uint16_t>(b);
      rec.page.pageData3 = static_cast<int32_t>(c);
      return true;
    case kNodeRegion: {
      if (!rd.Only({"type", "rect", "regionKind"}) || !rd.Rect("rect", rec.region.rect)) return false;
      auto it = o.find("regionKind");
      if (it == o.end()) return rd.Fail("regionKind", "missing");
      if (it->is_string()) {
        const std::string s = it->get<std::string>();
        for (uint8_t i = 0; i < 4; ++i) {
          if (s == kRegionKinds[i]) {
            rec.region.regionKind = i;
            return true;
          }
        }
        return rd.Fail("regionKind", "expected horizontalText, verticalText, table, picture or a number");
      }
      if (!rd.Int("regionKind", 0, 255, a)) return false;
      rec.region.regionKind = static_cast<uint8_t>(a);
      return true;
    }
    case kNodeCell:
      if (!rd.Only({"type", "rect", "cellData"}) || !rd.Rect("rect", rec.cell.rect) ||
          !rd.Int("cellData", 0, 255, a)) {
        return false;
      }
      rec.cell.cellData = static_cast<uint8_t>(a);
      return true;
    case kNodeLine:
      if (!rd.Only({"type", "lineData1", "lineData2", "lineData3", "lineData4"}) ||
          !rd.Int("lineData1", 0, 0xFFFF, a) || !rd.Int("lineData2", 0, 0xFFFF, b) ||
          !rd.Int("lineData3", 0, 0xFFFF, c) || !rd.Int("lineData4", 0, 0xFFFF, d)) {
        return false;
      }
      rec.line.lineData1 = static_cast<uint16_t>(a);
      rec.line.lineData2 = static_cast<uint16_t>(b);
      rec.line.lineData3 = static_cast<uint16_t>(c);
      rec.line.lineData4 = static_cast<uint16_t>(d);
      return true;
    case kNodeChar:
      if (!rd.Only({"type", "code", "rect", "charData1", "charData2"}) || !CharCode(rd, rec.chr.code) ||
          !rd.Rect("rect", rec.chr.rect) || !rd.Int("charData1", 0, 0xFFFF, a) ||
          !rd.Int("charData2", INT32_MIN, INT32_MAX, b)) {
        return false;
      }
      rec.chr.charData1 = static_cast<uint16_t>(a);
      rec.chr.charData2 = static_cast<int32_t>(b);
      return true;
    default:
      // Zone, Para and raw codes carry nothing the library reads.
      return rd.Only({"type"});
  }
}

json RectJson(const PsRect& r) { return json::array({r.left, r.top, r.right, r.bottom}); }

}  // namespace

bool ParseMode(const std::string& text, uint16_t& mode, std::string& error) {
  uint32_t m = 0;
  std::string part;
  std::istringstream is(text);
  bool any = false;
  while (std::getline(is, part, text.find(',') != std::string::npos ? ',' : '+')) {
    any = true;
    if (part == "keep-regions") {
      m |= kModeKeepInputRegions;
    } else if (part == "word-rule") {
      m |= kModeWordRule;
    } else if (!part.empty() && part.find_first_not_of("0123456789") == std::string::npos && part.size() <= 5) {
      const unsigned long v = std::stoul(part);
      if (v > 0xFFFF) {
        error = "mode '" + text + "': a number must be 0 to 65535";
        return false;
      }
      m |= static_cast<uint32_t>(v);
    } else {
      error = "mode '" + text + "': expected a number or keep-regions, word-rule";
      return false;
    }
  }
  if (!any) {
    error = "mode is empty";
    return false;
  }
  mode = static_cast<uint16_t>(m);
  return true;
}

bool PageValuesFromJson(const json& doc, PageInput& page, std::string& error) {
  Reader rd(doc, "page", error);
  if (!doc.is_object()) return rd.Fail("", "expected an object");
  int64_t res = 0, w = 0, h = 0;
  if (!rd.Int("resolution", INT32_MIN, INT32_MAX, res, false, 300) ||
      !rd.Int("pageWidth", INT32_MIN, INT32_MAX, w, true) || !rd.Int("pageHeight", INT32_MIN, INT32_MAX, h, true)) {
    return false;
  }
  page.resolution = static_cast<int32_t>(res);
  page.pageWidth = static_cast<int32_t>(w);
  page.pageHeight = static_cast<int32_t>(h);
  auto it = doc.find("mode");
  if (it != doc.end()) {
    if (it->is_string()) {
      std::string e;
      if (!ParseMode(it->get<std::string>(), page.mode, e)) return rd.Fail("mode", e);
    } else {
      int64_t m = 0;
      if (!rd.Int("mode", 0, 0xFFFF, m)) return false;
      page.mode = static_cast<uint16_t>(m);
    }
  }
  return true;
}

bool PageFromJson(const json& doc, PageInput& page, std::string& error) {
  if (!PageValuesFromJson(doc, page, error)) return false;
  Reader rd(doc, "page", error);
  if (!rd.Only({"resolution", "pageWidth", "pageHeight", "mode", "records"})) return false;
  auto it = doc.find("records");
  if (it == doc.end()) return rd.Fail("records", "missing");
  if (!it->is_array()) return rd.Fail("records", "expected an array");
  page.records.clear();
  page.records.reserve(it->size());
  for (size_t i = 0; i < it->size(); ++i) {
    IodRecord r;
    if (!RecordFromJson((*it)[i], i, r, error)) return false;
    page.records.push_back(r);
  }
  return true;
}

json PageValuesToJson(const PageInput& page) {
  return json{{"resolution", page.resolution},
              {"pageWidth", page.pageWidth},
              {"pageHeight", page.pageHeight},
              {"mode", page.mode}};
}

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
      json o = {{"type", "Zone"}};
      o["zoneKind"] = n.zone.zoneKind < 5 ? json(kZoneKinds[n.zone.zoneKind]) : json(n.zone.zoneKind);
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
      o["regionKind"] = n.region.regionKind < 4 ? json(kRegionKinds[n.region.regionKind]) : json(n.region.regionKind);
      return o;
    }
    case kNodeCell:
      return {{"type", "Cell"}, {"rect", RectJson(n.cell.rect)}, {"cellData", n.cell.cellData}};
    case kNodePara:
      return {{"type", "Para"},
              {"continuity", n.para.continuity},
              {"alignment", n.para.alignment},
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
  return r.left >= c.left && r.top >= c.top && r.right <= c.right && r.bottom <= c.bottom;
}
}  // namespace

json RecordsToTree(const UdaNode* nodes, int32_t count) {
  // Nodes kept flat while the nesting is worked out, then assembled.
  struct Node {
    int32_t record;
    std::vector<size_t> kids;
  };
  std::vector<Node> all;
  auto add = [&](int32_t rec, long parent) {
    all.push_back(Node{rec, {}});
    const size_t id = all.size() - 1;
    if (parent >= 0) all[static_cast<size_t>(parent)].kids.push_back(id);
    return static_cast<long>(id);
  };
  long page = -1, zone = -1, region = -1, cell = -1, cellRegion = -1, para = -1, line = -1, word = -1;
  bool cellFilled = false;
  uint32_t wordLeft = 0;
  for (int32_t i = 0; i < count; ++i) {
    const UdaNode& n = nodes[i];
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
    s += json(it.key()).dump() + ": ";
    s += it.key() == "records" && it->is_array() ? DumpRecordArray(*it) : it->dump();
  }
  s += "\n}\n";
  return s;
}

std::string Utf8(uint16_t code) {
  uint32_t cp = code;
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

std::string RecordsToPlain(const UdaNode* nodes, int32_t count) {
  std::string out;
  bool lineOpen = false;
  bool textInBlock = false;  // something printed since the last blank line
  uint16_t pendingHigh = 0;
  auto flushHigh = [&] {
    if (pendingHigh != 0) out += Utf8(0xFFFD);
    pendingHigh = 0;
  };
  auto closeLine = [&] {
    flushHigh();
    if (lineOpen) out += '\n';
    lineOpen = false;
  };
  auto blank = [&] {
    closeLine();
    if (textInBlock) out += '\n';
    textInBlock = false;
  };
  for (int32_t i = 0; i < count; ++i) {
    const UdaNode& n = nodes[i];
    switch (n.type) {
      case kNodeZone:
        blank();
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
          const uint32_t cp = 0x10000 + ((static_cast<uint32_t>(pendingHigh) - 0xD800) << 10) + (c - 0xDC00);
          pendingHigh = 0;
          out += static_cast<char>(0xF0 | (cp >> 18));
          out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
          out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          flushHigh();
          if (c == 0x09 || c >= 0x20) out += Utf8(c);
        }
        break;
      }
      default:
        break;
    }
  }
  closeLine();
  return out;
}

}  // namespace pstool
