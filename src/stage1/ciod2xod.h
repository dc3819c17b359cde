// Stage 1: input records to the cleaned, deskewed and measured XOD.
#pragma once

#include <cstdint>

#include "pagestruct/pagestruct.h"
#include "trees/xod.h"

namespace ps {

// The caller's input fields, as the pipeline keeps them.
struct IodInput {
  const IodRecord* records = nullptr;
  int32_t recordCount = 0;
  int32_t resolution = 0;
  int32_t pageWidth = 0;
  int32_t pageHeight = 0;
};

class CIod2Xod {
 public:
  virtual ~CIod2Xod() = default;

  // Builds the XOD from the records, sets its page values, removes empty
  // lines and text regions, corrects the slope and measures every line.
  // On false, errorCode holds 2 (memory or node limit), 3 (unknown record
  // type or region kind) or 5 (record out of place), and the XOD holds a
  // partial tree.
  bool Convert(const IodInput& in, XOD& xod);

  // The record build alone (Convert's first step): clears the XOD, makes
  // the page node and turns the records into regions, cells, lines and
  // characters in input order. Zone and Para records are ignored; Line
  // and Char records with nothing open to take them are skipped. A table
  // region leaves the open line as it was. Spaces, tabs and carriage
  // returns get all-zero boxes; a later Page record overwrites an earlier
  // one. Fails at the first bad record: a type above 6 or a regionKind
  // above 3 give 3; a Cell outside a table region, a Line in a picture
  // region or in a table region before its first Cell give 5; a failed
  // insertion gives 2. Line boxes stay zero, page values are not set.
  bool Build(const IodRecord* records, int32_t recordCount, XOD& xod);

  int32_t errorCode = 0;
  uint16_t mode = 0;  // stored, never read by this stage
  double slope = 0.0;  // the page slope that Convert measured and undid

 private:
  bool Fail(int32_t code);
};

}  // namespace ps
