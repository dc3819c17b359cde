/*
 * Moves pages between files or standard input and a PageInput, and prints result records as text.
 * LoadPage reads the bytes, picks JSON or raw records, and for raw records takes the page values
 * from a sidecar unless the flags give both sizes. Overrides are applied last on either path, so
 * they win. SavePage writes the records and the sidecar that LoadPage later looks for. Loading and
 * saving report failure by returning false with a message in error.
 */
#include "page_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "cli.h"
#include "model/page_document.h"
#include "page_json.h"

namespace pstool {

// Takes the bytes as the in-memory layout of IodRecord: 96 bytes give 3 records, 70 are refused
// with 6 left over, and none give an empty vector. On failure out is untouched.
bool RecordsFromBytes(const std::string& name, const std::string& bytes, std::vector<IodRecord>& out,
                      std::string& error) {
  if (bytes.size() % sizeof(IodRecord) != 0) {
    error = name + ": size " + std::to_string(bytes.size()) + " is not a multiple of 32 bytes";
    return false;
  }
  // Record counts are passed on as int32_t, which could not hold a larger number.
  if (bytes.size() / sizeof(IodRecord) > static_cast<size_t>(INT32_MAX)) {
    error = name + ": too many records";
    return false;
  }
  out.resize(bytes.size() / sizeof(IodRecord));
  // The data() of an empty vector may be null, which memcpy must not be given even for 0 bytes.
  if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  return true;
}

bool ReadRecordFile(const std::string& path, std::vector<IodRecord>& out, std::string& error, uint64_t limit) {
  std::string bytes;
  if (!ReadInput(path, limit, bytes, error)) return false;
  return RecordsFromBytes(path == "-" ? "standard input" : path, bytes, out, error);
}

std::string SidecarPath(const std::string& path) { return path + ".json"; }

// Replaces the extension only if the dot comes after the last slash: scan.iod gives scan.json, but
// v1.2/scan gives v1.2/scan.json.
std::string OldSidecarPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return path.substr(0, dot) + ".json";
  return path + ".json";
}

namespace {
// The size test comes first because the subtraction would wrap for a string shorter than the
// suffix. Case counts.
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool ReadJson(const std::string& name, const std::string& text, nlohmann::ordered_json& doc, std::string& error) {
  std::string why;
  if (!pagestruct::model::ParseJson(text, doc, why)) {
    error = name + ": " + why;
    return false;
  }
  return true;
}

// Copies only values whose has flag is set; the others are mere defaults and must not replace what
// the page brought.
void Apply(const PageOverrides& over, PageInput& page) {
  if (over.hasResolution) page.resolution = over.resolution;
  if (over.hasWidth) page.pageWidth = over.width;
  if (over.hasHeight) page.pageHeight = over.height;
  if (over.hasMode) page.mode = over.mode;
}

// stat follows symbolic links, so a link to a regular file counts; a folder or a missing path does
// not.
bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Standard input holds a page document when it starts with '{'.
bool LooksLikeJson(const std::string& bytes) {
  // Empty or all-blank input ends in false and is read as raw records.
  for (char c : bytes) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    return c == '{';
  }
  return false;
}
}  // namespace

bool LoadPage(const std::string& path, const PageOverrides& over, PageInput& page, std::string& error,
              uint64_t limit, std::vector<std::string>* notes) {
  // Clears whatever a reused page held, so no old records or values survive.
  page = PageInput{};
  const std::string name = path == "-" ? "standard input" : path;
  std::string bytes;
  if (!ReadInput(path, limit, bytes, error)) return false;
  if (EndsWith(path, ".json") || (path == "-" && LooksLikeJson(bytes))) {
    nlohmann::ordered_json doc;
    if (!ReadJson(name, bytes, doc, error)) return false;
    // Swapping with a temporary frees the text before the page is built; clear() may keep the
    // buffer.
    std::string().swap(bytes);
    std::string why;
    if (!pagestruct::model::PageFromJson(doc, page, why)) {
      error = name + ": " + why;
      return false;
    }
    Apply(over, page);
    return true;
  }
  if (!RecordsFromBytes(name, bytes, page.records, error)) return false;
  std::string().swap(bytes);
  // With both sizes given the sidecar is not read at all, so resolution and mode then come from
  // the flags or from the defaults of PageInput.
  if (!(over.hasWidth && over.hasHeight)) {
    if (path == "-") {
      error = "standard input: raw records need --width and --height";
      return false;
    }
    std::string side = SidecarPath(path);
    if (!IsFile(side)) {
      const std::string old = OldSidecarPath(path);
      // The old name is tried only when the new one is no regular file, so the new one wins if
      // both exist.
      if (old != path && IsFile(old)) {
        if (notes != nullptr) notes->push_back("page values read from " + old + ", the old sidecar name; rename it to " + side);
        side = old;
      } else {
        error = name + ": no page values: give --width and --height, or put them in " + side;
        return false;
      }
    }
    std::string text;
    if (!ReadInput(side, limit, text, error)) return false;
    nlohmann::ordered_json doc;
    if (!ReadJson(side, text, doc, error)) return false;
    std::string why;
    if (!pagestruct::model::PageValuesFromJson(doc, page, why, true)) {
      error = side + ": " + why;
      return false;
    }
  }
  Apply(over, page);
  return true;
}

bool SavePage(const std::string& path, const PageInput& page, std::string& error, bool force) {
  WriteOptions opt;
  // The writer gets the same rule, since a file could appear between the check below and the
  // write.
  opt.noReplace = !force;
  const std::string side = SidecarPath(path);
  if (!force) {
    // Both names are checked before anything is written, so an existing sidecar stops the save
    // before the record file is made.
    for (const std::string& p : {path, side}) {
      if (::access(p.c_str(), F_OK) == 0) {
        error = p + ": exists (give --force to replace it)";
        return false;
      }
    }
  }
  // The same raw layout that RecordsFromBytes copies back.
  std::string bytes(reinterpret_cast<const char*>(page.records.data()), page.records.size() * sizeof(IodRecord));
  if (!WriteFileAtomic(path, bytes, error, opt)) return false;
  if (!WriteFileAtomic(side, PageValuesToJson(page).dump(2) + "\n", error, opt)) {
    // Both files or neither: the records alone would be refused later.
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

const char* ResultName(int32_t code) {
  switch (code) {
    case kDocOk: return "kDocOk";
    case kDocFailed: return "kDocFailed (memory ran out, a tree reached its node limit, or unusable page values)";
    case kDocBadRecordKind: return "kDocBadRecordKind (a record type above 6 or an unknown region kind)";
    case kDocBadNesting: return "kDocBadNesting (a record out of place)";
    default: return "unknown result";
  }
}

namespace {
std::string RectText(const PsRect& r) {
  std::ostringstream os;
  os << "[" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "]";
  return os.str();
}
}  // namespace

std::string FormatRecord(const UdaNode& n) {
  std::ostringstream os;
  switch (n.type) {
    case kNodePage:
      os << "Page pageWidth=" << n.page.pageWidth << " pageHeight=" << n.page.pageHeight
         << " pageData1=" << n.page.pageData1 << " pageData2=" << n.page.pageData2
         << " pageData3=" << n.page.pageData3 << " resolution=" << n.page.resolution;
      break;
    case kNodeZone:
      os << "Zone zoneKind=" << n.zone.zoneKind;
      // zoneKind decides which part of zone.u is read: columns for kZoneColumns, rect for the
      // others. The cast shows a columnGap stored as 0xFFF6 as -10.
      if (n.zone.zoneKind == kZoneColumns) {
        os << " columnCount=" << n.zone.u.columns.columnCount << " columnWidth=" << n.zone.u.columns.columnWidth
           << " columnGap=" << static_cast<int16_t>(n.zone.u.columns.columnGap);
      } else {
        os << " rect=" << RectText(n.zone.u.rect);
      }
      break;
    case kNodeRegion:
      os << "Region rect=" << RectText(n.region.rect) << " regionKind=" << int(n.region.regionKind);
      break;
    case kNodeCell:
      os << "Cell rect=" << RectText(n.cell.rect) << " cellData=" << int(n.cell.cellData);
      break;
    case kNodePara:
      os << "Para continuity=" << n.para.continuity << " alignment=" << n.para.alignment
         << " startGap=" << n.para.startGap << " endGap=" << n.para.endGap
         << " firstIndent=" << n.para.firstIndent;
      break;
    case kNodeLine:
      os << "Line lineData1=" << n.line.lineData1 << " lineData2=" << n.line.lineData2
         << " lineData3=" << n.line.lineData3 << " lineData4=" << n.line.lineData4
         << " columnEnd=" << n.line.columnEnd;
      break;
    case kNodeChar:
      // Back to dec after the code, or the numbers after it would print in hex.
      os << "Char code=0x" << std::hex << n.chr.code << std::dec << " rect=" << RectText(n.chr.rect)
         << " charData1=" << n.chr.charData1 << " charData2=" << n.chr.charData2;
      break;
    case kNodeWord:
      os << "Word charCount=" << n.word.charCount << " rect=" << RectText(n.word.rect);
      break;
    default:
      os << "type=" << n.type;
  }
  return os.str();
}

void PrintRecords(std::ostream& os, const UdaNode* nodes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) os << i << " " << FormatRecord(nodes[i]) << "\n";
}

}  // namespace pstool
