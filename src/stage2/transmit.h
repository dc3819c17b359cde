// Transmitter path: input regions, pictures and tables carried into the
// layout tree unchanged, without any analysis.
#pragma once

#include <cstdint>

#include "trees/sld.h"
#include "trees/xod.h"

namespace ps {

// Keep-input-regions path, in place of the line and block building. Each
// child of the XOD root, in input order, becomes one node appended to the
// SLD root: a picture region a picture, a table region a table with its
// cells, any other region one text block (blockMark 1, inputRect and
// regionNumber of the region) holding all its lines, refreshed from them.
// Text regions and their lines leave the XOD; pictures and tables stay.
// False as soon as an insertion fails (what was made so far stays).
bool TransmitRegions(XOD& xod, SLD& sld);

// Default path: a picture node for every picture region of the XOD root,
// in input order, each inserted as the root's first child, so the
// pictures end up first and in reverse input order. The XOD is unchanged.
// False when an insertion fails.
bool CopyPictures(XOD& xod, SLD& sld);

// Default path: every table region of the XOD root with its cells and
// lines, appended to the SLD root in input order (XTTransmitter). The
// XOD is unchanged. False when an insertion fails.
bool CopyTables(XOD& xod, SLD& sld);

// Walker that rebuilds table regions in the SLD: a table under the SLD
// root, a cell under its table, and the cell's horizontal lines with
// their characters either straight under the cell (one line) or under a
// horizontal text block made for the cell (two or more lines; its rect
// is the union of the lines, every other field 0). Reads the XOD only.
class XTTransmitter : public JTreeClient {
 public:
  // Walks start, or with kNoNode each table region under the XOD root in
  // order. False as soon as a walk stops on a failed insertion.
  bool Transmit(XOD& xod, SLD& sld, NodeIndex start);

  WalkResult PreVisit(NodeIndex n) override;

 private:
  XOD* xod_ = nullptr;
  SLD* sld_ = nullptr;
  NodeIndex table_ = kNoNode;
  NodeIndex cell_ = kNoNode;
  NodeIndex cellBlock_ = kNoNode;
  NodeIndex line_ = kNoNode;
  uint8_t cellHasBlock_ = 0;
};

}  // namespace ps
