// Stage 1: input records to the cleaned, deskewed and measured XOD.
#pragma once

#include <cstdint>

#include "pagestruct/pagestruct.h"
#include "trees/xod.h"

namespace ps {

// The three page values the caller passes beside the records.
struct PageValues {
  int32_t resolution = 0;
  int32_t pageWidth = 0;
  int32_t pageHeight = 0;
};

// Stage 1. Builds the XOD from the records, sets its page values, removes
// empty lines and text regions, corrects the slope and measures every
// line; slope receives the page slope that was measured and undone.
// Returns 0, 2 (memory or node limit), 3 (unknown record type or region
// kind) or 5 (record out of place); on failure the XOD holds a partial
// tree and slope is untouched. The mode does not reach this stage: none
// of its steps depends on it.
int32_t CIod2Xod(const IodRecord* records, int32_t recordCount, const PageValues& page, XOD& xod,
                 double& slope);

// The record build alone (stage 1's first step): clears the XOD, makes
// the page node and turns the records into regions, cells, lines and
// characters in input order. Zone and Para records are ignored; Line and
// Char records with nothing open to take them are skipped. A table region
// leaves the open line as it was. Spaces, tabs and carriage returns get
// all-zero boxes; a later Page record overwrites an earlier one. Fails at
// the first bad record: a type above 6 or a regionKind above 3 give 3; a
// Cell outside a table region, a Line in a picture region or in a table
// region before its first Cell give 5; a failed insertion gives 2. Line
// boxes stay zero, page values are not set. Returns 0 or that code.
int32_t BuildXod(const IodRecord* records, int32_t recordCount, XOD& xod);

}  // namespace ps
