// Page documents (docs/page.schema.json) read into records and page values.
// Errors name the record index and field, so a person can find the fault
// in a file of thousands of records.
#include "model/page_document.h"

#include <cstring>
#include <sstream>
#include <vector>

#include "model/records.h"

namespace pagestruct {
namespace model {

using json = nlohmann::ordered_json;

namespace {

// The position of a name is its type code: TypeCode returns the matching index, so "Region" gives
// 2. Reordering the entries would change the type of records that give it by name.
const char* const kTypeNames[] = {"Page", "Zone", "Region", "Cell", "Para", "Line", "Char", "Word"};
// Indexed the same way by regionKind, so "table" is stored as 2.
const char* const kRegionKinds[] = {"horizontalText", "verticalText", "table", "picture"};

// Field readers that name what is wrong, e.g. "records[3].rect: ...".
class Reader {
 public:
  // Keeps references to obj and error, so both must outlive the reader; only the where prefix is
  // held by value.
  Reader(const json& obj, std::string where, std::string& error) : o_(obj), where_(std::move(where)), error_(error) {}

  // Returns false so that a caller can report and leave in one statement. An empty field drops the
  // dot, as in "records[3]: expected an object".
  bool Fail(const std::string& field, const std::string& what) {
    error_ = where_ + (field.empty() ? "" : "." + field) + ": " + what;
    return false;
  }

  // An integer field in [lo, hi]; absent gives the default when optional.
  bool Int(const char* field, int64_t lo, int64_t hi, int64_t& out, bool required = false, int64_t def = 0) {
    auto it = o_.find(field);
    // Only an absent field takes the default; an explicit null is present and fails the integer
    // test below.
    if (it == o_.end()) {
      if (required) return Fail(field, "missing");
      out = def;
      return true;
    }
    if (!it->is_number_integer()) return Fail(field, "expected an integer");
    // Values above INT64_MAX must be caught before the signed conversion, which would wrap them:
    // 18446744073709551615 would become -1 and pass a range that allows negatives, such as that of
    // pageData3.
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
    // The values are gathered here first, so r changes only once all four have passed.
    int32_t v[4];
    for (size_t i = 0; i < 4; ++i) {
      const json& e = (*it)[i];
      if (!e.is_number_integer()) return Fail(field, "expected an array of four integers");
      // The same wrap guard as in Int. The 0 put into x for a huge value is never stored, because
      // huge itself fails the test after it.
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
    // The document keeps its fields in the order written, so the error names the first unknown one
    // in the text. An empty object passes; missing fields are for the other readers to report.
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

// A code given as a number (one UTF-16 unit) or as a string of one
// character; a character outside the Basic Multilingual Plane becomes its
// two surrogate units, as the host would pass it.
bool CharCode(Reader& rd, uint16_t units[2], int& count) {
  auto it = rd.Obj().find("code");
  if (it == rd.Obj().end()) return rd.Fail("code", "missing");
  count = 1;
  if (it->is_number_integer()) {
    int64_t v = 0;
    // The full 16-bit range is accepted, surrogates included, so a pair can also be written as two
    // records with numeric codes.
    if (!rd.Int("code", 0, 0xFFFF, v)) return false;
    units[0] = static_cast<uint16_t>(v);
    return true;
  }
  if (!it->is_string()) return rd.Fail("code", "expected a number or a one-character string");
  const std::string& s = it->get_ref<const std::string&>();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  uint32_t cp = 0;
  size_t len = 0;
  // The lead byte gives the length of the UTF-8 sequence, and the size tests keep the reads inside
  // the string. Continuation bytes are masked without a check here; json::parse rejects malformed
  // UTF-8 in the text it reads.
  if (s.size() >= 1 && p[0] < 0x80) {
    cp = p[0];
    len = 1;
  } else if (s.size() >= 2 && (p[0] & 0xE0) == 0xC0) {
    cp = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    len = 2;
  } else if (s.size() >= 3 && (p[0] & 0xF0) == 0xE0) {
    cp = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    len = 3;
  } else if (s.size() >= 4 && (p[0] & 0xF8) == 0xF0) {
    cp = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    len = 4;
  }
  // Comparing len with the whole size refuses both an empty string (len 0) and a longer one: "ab"
  // decodes with len 1 but has size 2. A letter followed by a combining mark counts as two
  // characters and fails too.
  if (len == 0 || len != s.size() || cp > 0x10FFFF) return rd.Fail("code", "expected exactly one character");
  if (cp >= 0x10000) {
    // For U+1F600 the remainder is 0xF600: its upper bits, 0x3D, give 0xD83D, and its low ten
    // bits, 0x200, give 0xDE00.
    cp -= 0x10000;
    units[0] = static_cast<uint16_t>(0xD800 + (cp >> 10));
    units[1] = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<uint16_t>(cp);
  }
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
    // The search covers the first seven names, the same ones the error message lists.
    for (uint16_t i = 0; i < 7; ++i) {
      if (s == kTypeNames[i]) {
        type = i;
        return true;
      }
    }
  }
  return rd.Fail("type", "expected one of Page, Zone, Region, Cell, Para, Line, Char or a number");
}

// One record of the document; a character outside the BMP gives two.
bool RecordFromJson(const json& o, size_t index, IodRecord& rec, uint16_t units[2], int& unitCount,
                    std::string& error) {
  Reader rd(o, "records[" + std::to_string(index) + "]", error);
  if (!o.is_object()) return rd.Fail("", "expected an object");
  uint16_t type = 0;
  if (!TypeCode(rd, type)) return false;
  // Starts from a zeroed record, so whatever the cases below do not set stays zero.
  rec = BlankRecord(type);
  int64_t a = 0, b = 0, c = 0, d = 0;
  unitCount = 1;
  switch (type) {
    case kNodePage:
      // Only runs first, so an unknown field is reported before a bad value. The three page fields
      // are optional and become 0 when absent. A failure may leave rec partly filled; PageFromJson
      // then drops it.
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
      // A numeric kind may go beyond the four named ones, up to 255. Int also reports values of
      // other JSON types.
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
      if (!rd.Only({"type", "code", "rect", "charData1", "charData2"}) || !CharCode(rd, units, unitCount) ||
          !rd.Rect("rect", rec.chr.rect) || !rd.Int("charData1", 0, 0xFFFF, a) ||
          !rd.Int("charData2", INT32_MIN, INT32_MAX, b)) {
        return false;
      }
      // Only the first unit is stored here. When unitCount is 2, PageFromJson adds the record for
      // units[1].
      rec.chr.code = units[0];
      rec.chr.charData1 = static_cast<uint16_t>(a);
      rec.chr.charData2 = static_cast<int32_t>(b);
      return true;
    default:
      // Zone, Para and raw codes carry nothing the library reads.
      return rd.Only({"type"});
  }
}

}  // namespace

bool ParseMode(const std::string& text, uint16_t& mode, std::string& error) {
  uint32_t m = 0;
  std::string part;
  std::istringstream is(text);
  bool any = false;
  // One separator serves the whole text: a comma anywhere means splitting at commas, otherwise at
  // '+'. In "1+2,1" the part "1+2" is therefore refused. Empty text yields no part at all and is
  // caught after the loop by any.
  while (std::getline(is, part, text.find(',') != std::string::npos ? ',' : '+')) {
    any = true;
    if (part == "keep-regions") {
      m |= kModeKeepInputRegions;
    } else if (part == "word-rule") {
      m |= kModeWordRule;
    } else if (!part.empty() && part.find_first_not_of("0123456789") == std::string::npos && part.size() <= 5) {
      // The digits-only and five-character tests above keep std::stoul from throwing.
      const unsigned long v = std::stoul(part);
      if (v > 3) {
        error = "mode '" + text + "': a number must be 0 to 3 (1 keep-regions, 2 word-rule)";
        return false;
      }
      // Parts are combined as bits, not added: "1+2" gives 3, but "1+1" gives 1.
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

bool PageValuesFromJson(const json& doc, PageInput& page, std::string& error, bool onlyValues) {
  Reader rd(doc, "page", error);
  if (!doc.is_object()) return rd.Fail("", "expected an object");
  // PageFromJson leaves onlyValues false because its document also holds "records"; it checks the
  // fields against its own longer list.
  if (onlyValues && !rd.Only({"resolution", "pageWidth", "pageHeight", "mode"})) return false;
  int64_t res = 0, w = 0, h = 0;
  if (!rd.Int("resolution", INT32_MIN, INT32_MAX, res, false, 300) ||
      !rd.Int("pageWidth", INT32_MIN, INT32_MAX, w, true) || !rd.Int("pageHeight", INT32_MIN, INT32_MAX, h, true)) {
    return false;
  }
  page.resolution = static_cast<int32_t>(res);
  page.pageWidth = static_cast<int32_t>(w);
  page.pageHeight = static_cast<int32_t>(h);
  auto it = doc.find("mode");
  // Without a mode field, page.mode keeps the value the caller gave it.
  if (it != doc.end()) {
    if (it->is_string()) {
      std::string e;
      // ParseMode's message is nested in the field's, as in "page.mode: mode 'x': expected a
      // number or ...".
      if (!ParseMode(it->get<std::string>(), page.mode, e)) return rd.Fail("mode", e);
    } else {
      int64_t m = 0;
      if (!rd.Int("mode", 0, 3, m)) return false;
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
  // Drops records left from an earlier use of page. If a later record fails, page keeps its new
  // values and the records read before the fault, so callers must go by the return value.
  page.records.clear();
  page.records.reserve(it->size());
  for (size_t i = 0; i < it->size(); ++i) {
    IodRecord r;
    uint16_t units[2] = {0, 0};
    int unitCount = 1;
    if (!RecordFromJson((*it)[i], i, r, units, unitCount, error)) return false;
    page.records.push_back(r);
    // The second surrogate gets its own record with the same rectangle and values. page.records
    // can thus be longer than the document's array: after a pair at index 0, the document's
    // records[1] lands at position 2. Errors use the document's index.
    if (unitCount == 2) {
      r.chr.code = units[1];
      page.records.push_back(r);
    }
  }
  return true;
}


namespace {

// Where the parser is, to name a duplicate key ("records[3]").
struct Frame {
  bool array = false;
  // Counts the finished elements, which makes it the index of the element now being read.
  size_t index = 0;
  std::string key;
  // The keys met so far in this object; each nested object has its own frame, so equal keys at
  // different levels do not clash.
  std::vector<std::string> keys;
};

// Thrown from the parser callback to stop the parse at once, since returning false there would
// only discard a value. ParseJson catches it.
struct DuplicateKey {
  std::string message;
};

std::string PathOf(const std::vector<Frame>& frames) {
  std::string path;
  // The last frame is left out because it is the object holding the repeated key, which the
  // message names separately. For a second "rect" in the fourth record, the frames are the root at
  // key "records", the array at index 3 and the record itself, giving "records[3]".
  for (size_t i = 0; i + 1 < frames.size(); ++i) {
    if (frames[i].array) {
      path += "[" + std::to_string(frames[i].index) + "]";
    } else {
      path += (path.empty() ? "" : ".") + frames[i].key;
    }
  }
  return path.empty() ? "page" : path;
}

void ElementDone(std::vector<Frame>& frames) {
  // Does nothing when the finished value belongs to an object or is the whole document.
  if (!frames.empty() && frames.back().array) ++frames.back().index;
}

}  // namespace

bool ParseJson(const std::string& text, json& doc, std::string& error) {
  std::vector<Frame> frames;
  const json::parser_callback_t watch = [&frames](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        frames.push_back(Frame{});
        break;
      case json::parse_event_t::array_start:
        frames.push_back(Frame{true, 0, {}, {}});
        break;
      case json::parse_event_t::key: {
        // Containers nested in earlier values have been popped by now, so the last frame is the
        // object this key belongs to.
        Frame& f = frames.back();
        f.key = parsed.get<std::string>();
        for (const std::string& k : f.keys) {
          if (k == f.key) throw DuplicateKey{PathOf(frames) + ": duplicate key \"" + f.key + "\""};
        }
        f.keys.push_back(f.key);
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        // The pop must come before ElementDone, so that the index advanced is that of the
        // enclosing array and not of the container just closed.
        frames.pop_back();
        ElementDone(frames);
        break;
      case json::parse_event_t::value:
        ElementDone(frames);
        break;
    }
    // Keeps every value; the callback only tracks the position and looks for duplicates.
    return true;
  };
  try {
    // doc is assigned only after the parse succeeds, so it is unchanged on both error paths.
    doc = json::parse(text, watch);
  } catch (const DuplicateKey& d) {
    error = d.message;
    return false;
  } catch (const json::exception& e) {
    error = std::string("not valid JSON: ") + e.what();
    return false;
  }
  return true;
}

}  // namespace model

bool ReadPageDocument(const std::string& text, PageInput& page, std::string& error) {
  nlohmann::ordered_json doc;
  // A syntax error or duplicate key returns before page is touched.
  if (!model::ParseJson(text, doc, error)) return false;
  return model::PageFromJson(doc, page, error);
}

}  // namespace pagestruct
