#include "page_io.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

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
