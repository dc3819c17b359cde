// Tiny builders for input record streams and a runner through the C API.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "pagestruct/pagestruct.h"

namespace pstest {

IodRecord PageRec(uint16_t d1 = 0, uint16_t d2 = 0, int32_t d3 = 0);
IodRecord RegionRec(uint8_t kind, PsRect r);
IodRecord CellRec(PsRect r, uint8_t cellData = 0);
IodRecord LineRec(uint16_t d1 = 0, uint16_t d2 = 0, uint16_t d3 = 0, uint16_t d4 = 0);
IodRecord CharRec(uint16_t code, PsRect r, uint16_t d1 = 0, int32_t d2 = 0);
IodRecord RawRec(uint16_t type);

// Appends a horizontal line of n characters of the given code, each w wide
// and h high, starting at (x, y) with gap g between boxes.
void AddHLine(std::vector<IodRecord>& recs, int32_t x, int32_t y, int n, int32_t w, int32_t h, int32_t g,
              uint16_t code = 0x4E00);
// Appends a vertical line of n characters, top to bottom, from (x, y).
void AddVLine(std::vector<IodRecord>& recs, int32_t x, int32_t y, int n, int32_t w, int32_t h, int32_t g,
              uint16_t code = 0x4E00);

struct PageResult {
  int32_t code = -1;
  std::vector<UdaNode> nodes;
};

// The parameter block for a page: the input fields set, the rest zero.
// ps::PageParams (api/page_params.h), as the tool and the benchmark fill it.
DocStructParams ParamsFor(const std::vector<IodRecord>& recs, uint16_t mode, int32_t width, int32_t height,
                          int32_t resolution);

// Runs UnderstandDocStruct and copies the output (then frees it).
PageResult RunPage(const std::vector<IodRecord>& recs, uint16_t mode = 0, int32_t width = 2480,
                   int32_t height = 3508, int32_t resolution = 300);

// Record types of the output, in order, as a compact string such as
// "P Z R L W C C" (P page, Z zone, R region, c cell, A para, L line,
// C char, W word).
std::string TypeString(const std::vector<UdaNode>& nodes);

}  // namespace pstest
