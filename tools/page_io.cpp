#include "page_io.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "page_json.h"

namespace pstool {

bool ReadRecordFile(const std::string& path, std::vector<IodRecord>& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open (" + std::strerror(errno) + ")";
    return false;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) {
    error = path + ": read error";
    return false;
  }
  const std::string bytes = buf.str();
  if (bytes.size() % sizeof(IodRecord) != 0) {
    error = path + ": size " + std::to_string(bytes.size()) + " is not a multiple of 32 bytes";
    return false;
  }
  if (bytes.size() / sizeof(IodRecord) > static_cast<size_t>(INT32_MAX)) {
    error = path + ": too many records";
    return false;
  }
  out.resize(bytes.size() / sizeof(IodRecord));
  if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  return true;
}

std::string SidecarPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return path.substr(0, dot) + ".json";
  return path + ".json";
}

namespace {
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool ReadJsonFile(const std::string& path, nlohmann::ordered_json& doc, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open (" + std::strerror(errno) + ")";
    return false;
  }
  try {
    doc = nlohmann::ordered_json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    error = path + ": not valid JSON: " + e.what();
    return false;
  }
  return true;
}

void Apply(const PageOverrides& over, PageInput& page) {
  if (over.hasResolution) page.resolution = over.resolution;
  if (over.hasWidth) page.pageWidth = over.width;
  if (over.hasHeight) page.pageHeight = over.height;
  if (over.hasMode) page.mode = over.mode;
}
}  // namespace

bool LoadPage(const std::string& path, const PageOverrides& over, PageInput& page, std::string& error) {
  page = PageInput{};
  if (EndsWith(path, ".json")) {
    nlohmann::ordered_json doc;
    if (!ReadJsonFile(path, doc, error)) return false;
    std::string why;
    if (!PageFromJson(doc, page, why)) {
      error = path + ": " + why;
      return false;
    }
    Apply(over, page);
    return true;
  }
  if (!ReadRecordFile(path, page.records, error)) return false;
  if (!(over.hasWidth && over.hasHeight)) {
    const std::string side = SidecarPath(path);
    std::ifstream probe(side);
    if (!probe) {
      error = path + ": no page values: give --width and --height, or put them in " + side;
      return false;
    }
    nlohmann::ordered_json doc;
    if (!ReadJsonFile(side, doc, error)) return false;
    std::string why;
    if (!PageValuesFromJson(doc, page, why)) {
      error = side + ": " + why;
      return false;
    }
  }
  Apply(over, page);
  return true;
}

bool SavePage(const std::string& path, const PageInput& page, std::string& error) {
  std::ofstream out(path, std::ios::binary);
  if (out && !page.records.empty()) {
    out.write(reinterpret_cast<const char*>(page.records.data()),
              static_cast<std::streamsize>(page.records.size() * sizeof(IodRecord)));
  }
  if (!out) {
    error = path + ": cannot write";
    return false;
  }
  const std::string side = SidecarPath(path);
  std::ofstream js(side);
  js << PageValuesToJson(page).dump(2) << "\n";
  if (!js) {
    error = side + ": cannot write";
    return false;
  }
  return true;
}

const char* ResultName(int32_t code) {
  switch (code) {
    case kDocOk: return "kDocOk";
    case kDocFailed: return "kDocFailed (memory exhausted, node limit reached or unusable input)";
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
