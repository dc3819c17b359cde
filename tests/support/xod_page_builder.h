// Hand-built XOD pages for stage-2 tests: regions, cells, lines and
// characters with their payload fields set directly, as stage 1 would
// leave them.
#pragma once

#include <array>
#include <cstdint>

#include "support/rect_fixtures.h"
#include "support/sld_fixtures.h"
#include "trees/sld.h"
#include "trees/xod.h"

namespace pstest {

class XodPageBuilder {
 public:
  XodPageBuilder() { NewXod(xod); }

  // A region under the root; regions are numbered 0, 1, 2 ... in the
  // order they are added unless a number is given. inputRect defaults to
  // rect.
  ps::NodeIndex Region(uint16_t type, ps::Rect rect, int32_t number = -1) {
    ps::Xnode x = ps::MakeXnode(type);
    x.rect = rect;
    x.region.inputRect = rect;
    x.region.regionNumber = number < 0 ? nextNumber_ : number;
    nextNumber_ = x.region.regionNumber + 1;
    return xod.nodes.AppendChild(x, 0);
  }

  ps::NodeIndex Cell(ps::NodeIndex table, ps::Rect rect, uint8_t cellData = 0) {
    ps::Xnode x = ps::MakeXnode(ps::kXCell);
    x.rect = rect;
    x.cell.inputRect = rect;
    x.cell.cellData = cellData;
    return xod.nodes.AppendChild(x, table);
  }

  // A line of the parent's orientation (vertical in a vertical region,
  // horizontal elsewhere) with the measures given.
  ps::NodeIndex Line(ps::NodeIndex parent, ps::Rect rect, uint16_t centre = 0, uint16_t charSize = 0,
                     uint8_t samples = 0) {
    const bool vertical = xod.nodes.PayloadRef(parent).type == ps::kXVTextRegion;
    ps::Xnode x = ps::MakeXnode(vertical ? ps::kXVLine : ps::kXHLine);
    x.rect = rect;
    x.line.centre = centre;
    x.line.charSize = charSize;
    x.line.centreSamples = samples;
    x.line.sizeSamples = samples;
    return xod.nodes.AppendChild(x, parent);
  }

  ps::NodeIndex Char(ps::NodeIndex line, ps::Rect rect, uint16_t code = 0x4E00) {
    ps::Xnode x = ps::MakeXnode(ps::kXChar);
    x.rect = rect;
    x.chr.inputRect = rect;
    x.chr.code = code;
    return xod.nodes.AppendChild(x, line);
  }

  // A horizontal text region holding one line with one character, all
  // three with the same rectangle.
  ps::NodeIndex TextRegion(ps::Rect rect, int32_t number = -1) {
    const ps::NodeIndex r = Region(ps::kXHTextRegion, rect, number);
    Char(Line(r, rect), rect);
    return r;
  }

  ps::XOD xod;

 private:
  int32_t nextNumber_ = 0;
};

}  // namespace pstest
