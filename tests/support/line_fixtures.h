// Hand-built XOD and SLD pages for the line and block passes.
//
// Lines get their measures (rect, centre, charSize, sizeSamples) set
// directly, as stage 1 would have left them, and one character per line
// by default (its box the line's box, its code given), so tests can follow
// characters into the layout tree.
#pragma once

#include <cstdint>
#include <string>

#include "support/sld_fixtures.h"
#include "trees/sld.h"
#include "trees/xod.h"

namespace pstest {

// Appends a region of the given XnodeType to the page.
ps::NodeIndex AddXRegion(ps::XOD& xod, uint16_t type, ps::Rect rect = ps::Rect{0, 0, 0, 0});

// Appends a line to a text region or cell: kXHLine under a horizontal
// region or cell, kXVLine under a vertical region. chars characters of
// the given code with consecutive charData1 values 0, 1, ... are added.
ps::NodeIndex AddXLine(ps::XOD& xod, ps::NodeIndex parent, ps::Rect rect, uint16_t centre, uint16_t charSize,
                       uint8_t sizeSamples = 1, int chars = 1, uint16_t code = 0x4E00);

// Sets every text region's rect to the union of its lines' rects.
void FitRegions(ps::XOD& xod);

// Appends an SLD text block (10 or 11 by vertical) under parent.
ps::NodeIndex AddEmptySldBlock(ps::SLD& sld, bool vertical, ps::NodeIndex parent = 0);
// Appends an SLD line (12 or 13 by the block's type) to a block, then
// refreshes the block's rect, charSize and sizeSamples from its lines.
ps::NodeIndex AddMeasuredSldLine(ps::SLD& sld, ps::NodeIndex block, ps::Rect rect, uint16_t centre, uint16_t charSize,
                         uint8_t sizeSamples = 1);

// The charData1 values of the characters under an SLD node, in tree
// order ("0 1 2 0 1 ...").
std::string SldCharTrail(const ps::SLD& sld, ps::NodeIndex n);
// The centres of a block's lines in order ("100 200 287").
std::string SldLineCentres(const ps::SLD& sld, ps::NodeIndex block);

}  // namespace pstest
