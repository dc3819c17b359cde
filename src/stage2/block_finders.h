// First-block finders: the topmost horizontal or rightmost vertical text
// block with a given pass mark, among the blocks not yet placed in a
// column, header or footer. Used while blocks are merged (mark 0) and
// while they are united into columns (mark 1).
#pragma once

#include <cstdint>

#include "trees/sld.h"

namespace ps {

// First text block of one orientation whose blockMark equals mark; titles,
// columns, pictures, tables, headers and footers are passed over with all
// they hold. Shared by the two forms; use HTBfinder / VTBfinder.
class OrientedTBfinder : public JTreeClient {
 public:
  WalkResult PreVisit(NodeIndex n) override;

 protected:
  OrientedTBfinder(const SLD& sld, uint16_t mark, bool vertical) : sld_(sld), mark_(mark), vertical_(vertical) {}
  NodeIndex Find();

 private:
  const SLD& sld_;
  int32_t best_ = 0;
  NodeIndex result_ = kNoNode;
  uint16_t mark_;
  bool vertical_;
};

// Topmost horizontal text block (smallest top; of equal tops the first
// visited) with the given blockMark. A block whose top is INT32_MAX is
// never found. kNoNode when none.
class HTBfinder final : public OrientedTBfinder {
 public:
  static NodeIndex FindFirstBlock(const SLD& sld, uint16_t mark);

 private:
  HTBfinder(const SLD& sld, uint16_t mark) : OrientedTBfinder(sld, mark, false) {}
};

// Rightmost vertical text block (largest right edge, which must be above
// 0; of equal right edges the first visited) with the given blockMark.
// kNoNode when none.
class VTBfinder final : public OrientedTBfinder {
 public:
  static NodeIndex FindFirstBlock(const SLD& sld, uint16_t mark);

 private:
  VTBfinder(const SLD& sld, uint16_t mark) : OrientedTBfinder(sld, mark, true) {}
};

}  // namespace ps
