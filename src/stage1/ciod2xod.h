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

  // Builds the XOD from the records, removes empty lines and text
  // regions, corrects the slope and measures every line. On false,
  // errorCode holds 2 (memory or node limit), 3 (unknown record type or
  // region kind) or 5 (record out of place).
  bool Convert(const IodInput& in, XOD& xod);

  int32_t errorCode = 0;
  uint16_t mode = 0;  // stored, never read by this stage
};

}  // namespace ps
