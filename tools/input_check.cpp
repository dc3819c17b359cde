/*
 * Walks a page's input records once, in order, with a few flags for what is open, and works out
 * what the library will reject or skip. CheckInput gathers the warnings, the first rejection and
 * the node counts in an InputCheck. ExplainFailure later turns a result code and that InputCheck
 * into a sentence, so both have to come from the same page.
 */
#include "input_check.h"

namespace pstool {

namespace {
// The limit itself still fits: 65535 nodes pass the test in ExplainFailure, 65536 do not.
constexpr int64_t kNodeLimit = 65535;
}

// Bad page values only add warnings; the scan goes on. One text region with 1000 lines and 65000
// characters gives xodNodes 1 + 1 + 1000 + 65000 = 66002.
InputCheck CheckInput(const PageInput& page) {
  InputCheck c;
  if (page.pageWidth <= 0 || page.pageHeight <= 0) {
    c.warnings.push_back("page size " + std::to_string(page.pageWidth) + " x " + std::to_string(page.pageHeight) +
                         " pixels: width and height should be above 0");
  }
  if (page.resolution <= 0) {
    c.warnings.push_back("resolution " + std::to_string(page.resolution) + " dpi should be above 0");
  }
  int pages = 0;
  // What the records so far have opened. cell matters only while table is true, so other regions
  // may leave it stale.
  bool region = false, table = false, picture = false, cell = false, line = false;
  bool warnedLine = false, warnedChar = false;
  // Keeps the first rejection. Setting rejected also ends the loop, so the counts then cover just
  // the records before it.
  auto reject = [&](size_t i, int32_t code, const std::string& why) {
    if (c.rejected >= 0) return;
    c.rejected = static_cast<int32_t>(i);
    c.rejectCode = code;
    c.rejectWhy = "record " + std::to_string(i) + ": " + why;
  };
  for (size_t i = 0; i < page.records.size() && c.rejected < 0; ++i) {
    const IodRecord& r = page.records[i];
    switch (r.type) {
      case kNodePage:
        ++pages;
        break;
      case kNodeZone:
      case kNodePara:
        break;
      case kNodeRegion:
        if (r.region.regionKind > 3) {
          reject(i, kDocBadRecordKind,
                 "regionKind " + std::to_string(r.region.regionKind) + " is not a region kind (0 to 3)");
          break;
        }
        ++c.xodNodes;
        region = true;
        picture = r.region.regionKind == kRegionPicture;
        if (r.region.regionKind == kRegionTable) {
          table = true;
          // A new table needs a Cell of its own before its first Line.
          cell = false;  // the open line stays as it was
        } else {
          table = false;
          line = false;
        }
        break;
      case kNodeCell:
        if (!table) {
          reject(i, kDocBadNesting, region ? "a Cell outside a table region" : "a Cell before any Region");
          break;
        }
        ++c.xodNodes;
        cell = true;
        line = false;
        break;
      case kNodeLine:
        if (!region) {
          if (!warnedLine) {
            c.warnings.push_back("record " + std::to_string(i) +
                                 ": a Line before any Region is ignored (and so are its characters)");
          }
          // Also silences the Char warning below for the characters of the ignored line.
          warnedLine = true;
          break;
        }
        if (table && !cell) {
          reject(i, kDocBadNesting, "a Line in a table region before its first Cell");
          break;
        }
        if (!table && picture) {
          reject(i, kDocBadNesting, "a Line in a picture region");
          break;
        }
        ++c.xodNodes;
        ++c.lines;
        line = true;
        break;
      case kNodeChar:
        if (!line) {
          // Inside a region the cause is a missing Line; before one, the warning is given only if
          // no ignored Line was reported. Either way a page gets at most one Char warning.
          if (!warnedChar && region) {
            c.warnings.push_back("record " + std::to_string(i) +
                                 ": a Char outside any Line is ignored (right after a Region or Cell)");
            warnedChar = true;
          } else if (!warnedChar && !warnedLine) {
            c.warnings.push_back("record " + std::to_string(i) + ": a Char before any Region is ignored");
            warnedChar = true;
          }
          break;
        }
        ++c.xodNodes;
        ++c.chars;
        break;
      default:
        reject(i, kDocBadRecordKind, "type " + std::to_string(r.type) + " is not a record type (0 to 6)");
    }
  }
  if (pages == 0) c.warnings.push_back("no Page record: the page's host values are all 0");
  if (pages > 1) c.warnings.push_back(std::to_string(pages) + " Page records: the last one's values count");
  return c;
}

// Returns an empty string for other codes, and for a rejection the scan did not find.
std::string ExplainFailure(int32_t code, const InputCheck& check) {
  if ((code == kDocBadRecordKind || code == kDocBadNesting) && check.rejected >= 0) return check.rejectWhy;
  if (code == kDocFailed) {
    // The count can prove this cause only; at or below the limit the message names the two causes
    // that remain.
    if (check.xodNodes > kNodeLimit) {
      return "the intermediate tree needs " + std::to_string(check.xodNodes) + " nodes, above its limit of " +
             std::to_string(kNodeLimit) + " (split the page)";
    }
    return "memory ran out, or the layout tree reached its limit of " + std::to_string(kNodeLimit) + " nodes (" +
           std::to_string(check.lines) + " lines, " + std::to_string(check.chars) + " characters)";
  }
  return "";
}

}  // namespace pstool
