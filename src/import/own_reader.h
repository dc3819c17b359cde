// Readers of pagestruct's own files back into their output records.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "model/records.h"
#include "pagestruct/pagestruct.h"
#include "xml_util.h"

namespace pagestruct::import {

struct OwnRecords {
  std::vector<UdaNode> records;
  // Records that an input stream cannot hold where they stand: the
  // regions of the text blocks inside a table's cells.
  std::vector<size_t> notInput;
  int32_t width = 0, height = 0, resolution = 0;
  uint16_t mode = 0;
  bool resolutionKnown = false;

  // A Region record; one inside a table's cell is marked as not input.
  void PushRegion(const PsRect& rect, uint8_t kind, bool inCell) {
    IodRecord r = model::BlankRecord(kNodeRegion);
    r.region.rect = rect;
    r.region.regionKind = kind;
    if (inCell) notInput.push_back(records.size());
    records.push_back(r);
  }
};

using model::BlankRecord;

// The record values of docs/formats.md back into their fields, in the
// order the writers give them (the same in the three formats); the caller
// has checked how many values there are.
//   page host   pageData1 pageData2 pageData3
//   colset/zone columnCount columnWidth columnGap
//   par         continuity alignment startGap endGap firstIndent
//   line host   lineData1..lineData4
//   char host   charData1 charData2
//   char low    charData1 charData2 left top right bottom (a pair's second record)
inline void SetPageHost(IodRecord& r, const std::vector<double>& v) {
  r.page.pageData1 = IntOf<uint16_t>(v[0]);
  r.page.pageData2 = IntOf<uint16_t>(v[1]);
  r.page.pageData3 = IntOf<int32_t>(v[2]);
}

inline void SetColumns(IodRecord& zone, const std::vector<double>& v) {
  zone.zone.u.columns.columnCount = IntOf<uint16_t>(v[0]);
  zone.zone.u.columns.columnWidth = IntOf<uint16_t>(v[1]);
  zone.zone.u.columns.columnGap = static_cast<uint16_t>(IntOf<int32_t>(v[2]));
}

// The zone of a table or picture standing on the page: a band of one
// column.
inline IodRecord StandingColumns(const std::vector<double>& v) {
  IodRecord z = BlankRecord(kNodeZone);
  z.zone.zoneKind = kZoneColumns;
  SetColumns(z, v);
  return z;
}

inline IodRecord ParaRecord(const std::vector<double>& v) {
  IodRecord r = BlankRecord(kNodePara);
  r.para.continuity = IntOf<uint16_t>(v[0]);
  r.para.alignment = IntOf<uint16_t>(v[1]);
  r.para.startGap = IntOf<uint16_t>(v[2]);
  r.para.endGap = IntOf<uint16_t>(v[3]);
  r.para.firstIndent = IntOf<uint16_t>(v[4]);
  return r;
}

inline void SetLineHost(IodRecord& r, const std::vector<double>& v) {
  r.line.lineData1 = IntOf<uint16_t>(v[0]);
  r.line.lineData2 = IntOf<uint16_t>(v[1]);
  r.line.lineData3 = IntOf<uint16_t>(v[2]);
  r.line.lineData4 = IntOf<uint16_t>(v[3]);
}

// From two values at v.
inline void SetCharHost(IodRecord& r, const double* v) {
  r.chr.charData1 = IntOf<uint16_t>(v[0]);
  r.chr.charData2 = IntOf<int32_t>(v[1]);
}

// The Char record(s) of one character read back. A code point beyond
// U+FFFF is the two records of its surrogate pair; the second takes the
// values low(v) finds (the "char low" values), where the file has them.
// Any other value is the record's code unit as written, a lone surrogate
// too. False when low values are written but are not six.
template <class Low>
bool PushOwnChar(OwnRecords& out, IodRecord r, char32_t cp, Low low) {
  if (cp <= 0xFFFF || cp > 0x10FFFF) {
    r.chr.code = static_cast<uint16_t>(cp);
    out.records.push_back(r);
    return true;
  }
  r.chr.code = static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
  out.records.push_back(r);
  r.chr.code = static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  std::vector<double> v;
  if (low(v)) {
    if (v.size() != 6) return false;
    SetCharHost(r, v.data());
    r.chr.rect = {IntOf<int32_t>(v[2]), IntOf<int32_t>(v[3]), IntOf<int32_t>(v[4]), IntOf<int32_t>(v[5])};
  }
  out.records.push_back(r);
  return true;
}

// False with a message naming the element at fault.
bool ReadOwnHocr(const pugi::xml_document& doc, OwnRecords& out, std::string& error);
bool ReadOwnAlto(const pugi::xml_document& doc, OwnRecords& out, std::string& error);
bool ReadOwnPage(const pugi::xml_document& doc, OwnRecords& out, std::string& error);

}  // namespace pagestruct::import
