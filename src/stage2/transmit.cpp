/*
 * Carries regions from the XOD tree into new nodes under the SLD root. TransmitRegions takes the
 * root's children in order: text regions become blocks with their lines and are then deleted from
 * the source, while picture and table regions are copied and stay. Tables go through
 * XTTransmitter, whose walk remembers the current table, cell and line as parents for what it
 * meets next. A false return leaves the nodes added so far in place.
 */
#include "stage2/transmit.h"

#include "stage2/blocks.h"
#include "trees/arith.h"

namespace ps {

namespace {

SldNode PictureFrom(const Xnode& region) {
  SldNode p = MakeSldNode(kSldPicture, region.rect);
  p.obj.hfPicture = 0;
  p.obj.inputRect = region.region.inputRect;
  p.obj.regionNumber = Lo16(region.region.regionNumber);
  return p;
}

SldNode TableFrom(const Xnode& region) {
  SldNode t = MakeSldNode(kSldTable, region.rect);
  t.obj.inputRect = region.region.inputRect;
  t.obj.regionNumber = Lo16(region.region.regionNumber);
  return t;
}

SldNode CellFrom(const Xnode& cell) {
  SldNode c = MakeSldNode(kSldCell, cell.rect);
  c.obj.cellData = cell.cell.cellData;
  c.obj.inputRect = cell.cell.inputRect;
  return c;
}

SldNode TextBlockFrom(const Xnode& region) {
  // Any type but kXHTextRegion comes out vertical, and TransmitRegions sends every region here
  // that is neither picture nor table.
  SldNode b = MakeSldNode(region.type == kXHTextRegion ? kSldHTextBlock : kSldVTextBlock, region.rect);
  b.block.blockMark = 1;
  b.block.inputRect = region.region.inputRect;
  b.block.regionNumber = Lo16(region.region.regionNumber);
  return b;
}

}  // namespace

bool TransmitRegions(XOD& xod, SLD& sld) {
  XodTree& x = xod.nodes;
  NodeIndex a = x.FirstChild(0);
  while (x.IsValid(a)) {
    // Taken before the body runs, because a text region is deleted there and could no longer lead
    // to its sibling.
    const NodeIndex next = x.NextSibling(a);
    const uint16_t type = x.PayloadRef(a).type;
    if (type == kXPictureRegion) {
      if (sld.nodes.AppendChild(PictureFrom(x.PayloadRef(a)), 0) == kNoNode) return false;
    } else if (type == kXTableRegion) {
      XTTransmitter t;
      if (!t.Transmit(xod, sld, a)) return false;
    } else {
      const NodeIndex block = sld.nodes.AppendChild(TextBlockFrom(x.PayloadRef(a)), 0);
      if (block == kNoNode) return false;
      // TransferLine for each line, without its RefreshBlock after every
      // line: nothing reads the block in between, so the sums RefreshBlock
      // takes over the lines run along as the lines come (in the same
      // order, wrapping as its do). charSize keeps the value the last
      // refresh with a non-zero 16-bit sample sum left; the lines go in
      // as the block's last child (the block is new), as AppendLast puts
      // them.
      SldTree& s = sld.nodes;
      NodeIndex last = kNoNode;
      uint16_t samples = 0;
      int32_t weighted = 0;
      uint16_t charSize = s.PayloadRef(block).block.charSize;
      Rect box{0, 0, 0, 0};
      NodeIndex line = x.FirstChild(a);
      while (x.IsValid(line)) {
        const NodeIndex nextLine = x.NextSibling(line);
        const SldNode l = MakeSldLine(x.PayloadRef(line));
        last = s.AppendLast(l, block, last);
        if (last == kNoNode) return false;
        if (!CopyLineContent(xod, sld, line, last)) return false;
        samples = Lo16(samples + l.line.sizeSamples);
        weighted = WAdd(weighted, WMul(l.line.charSize, l.line.sizeSamples));
        // Two lines of sizes 10 and 20 with 4 samples each give 40 / 4 = 10, then 120 / 8 = 15.
        // The test also covers a 16-bit sum that wraps to 0, which must not become the divisor.
        if (samples != 0) charSize = Lo16(weighted / static_cast<int32_t>(samples));
        UnionRect(box, box, l.rect);
        line = nextLine;
      }
      SldNode& b = s.PayloadRef(block);
      b.block.charSize = charSize;
      b.block.sizeSamples = samples;
      // Replaces the region's own rectangle with the union of its lines; a region without lines
      // ends with 0, 0, 0, 0.
      b.rect = box;
      x.DeleteSubtree(a);
    }
    a = next;
  }
  return true;
}

bool CopyPictures(XOD& xod, SLD& sld) {
  const XodTree& x = xod.nodes;
  for (NodeIndex a = x.FirstChild(0); x.IsValid(a); a = x.NextSibling(a)) {
    if (x.PayloadRef(a).type != kXPictureRegion) continue;
    // Inserting at the front reverses the order: pictures A, B, C end up as C, B, A ahead of the
    // existing children.
    if (sld.nodes.InsertFirstChild(PictureFrom(x.PayloadRef(a)), 0) == kNoNode) return false;
  }
  return true;
}

bool CopyTables(XOD& xod, SLD& sld) {
  XTTransmitter t;
  return t.Transmit(xod, sld, kNoNode);
}

bool XTTransmitter::Transmit(XOD& xod, SLD& sld, NodeIndex start) {
  xod_ = &xod;
  sld_ = &sld;
  table_ = cell_ = cellBlock_ = line_ = kNoNode;
  cellHasBlock_ = 0;
  const XodTree& x = xod.nodes;
  // A given start is walked whatever its type; kNoNode, as CopyTables passes, takes the root's
  // table regions instead.
  if (start != kNoNode) return x.Walk(start, *this);
  for (NodeIndex a = x.FirstChild(0); x.IsValid(a); a = x.NextSibling(a)) {
    if (x.PayloadRef(a).type != kXTableRegion) continue;
    if (!x.Walk(a, *this)) return false;
  }
  return true;
}

WalkResult XTTransmitter::PreVisit(NodeIndex n) {
  const XodTree& x = xod_->nodes;
  SldTree& s = sld_->nodes;
  const Xnode& node = x.PayloadRef(n);
  switch (node.type) {
    case kXTableRegion:
      table_ = s.AppendChild(TableFrom(node), 0);
      return table_ == kNoNode ? kWalkStop : kWalkContinue;
    case kXCell: {
      cell_ = s.AppendChild(CellFrom(node), table_);
      if (cell_ == kNoNode) return kWalkStop;
      // Cleared for each cell, or the line of a single-line cell would hang under an earlier
      // cell's block.
      cellHasBlock_ = 0;
      // Two or more children share a block sized to their union; a lone line hangs directly under
      // the cell.
      if (x.ChildCount(n) >= 2) {
        cellHasBlock_ = 1;
        Rect r{0, 0, 0, 0};
        for (NodeIndex c = x.FirstChild(n); x.IsValid(c); c = x.NextSibling(c)) UnionRect(r, r, x.PayloadRef(c).rect);
        cellBlock_ = s.AppendChild(MakeSldNode(kSldHTextBlock, r), cell_);
        if (cellBlock_ == kNoNode) return kWalkStop;
      }
      return kWalkContinue;
    }
    case kXHLine:
      line_ = s.AppendChild(MakeSldLine(node), cellHasBlock_ == 1 ? cellBlock_ : cell_);
      return line_ == kNoNode ? kWalkStop : kWalkContinue;
    case kXChar:
      return s.AppendChild(MakeSldChar(node), line_) == kNoNode ? kWalkStop : kWalkContinue;
    // Other types add no node, but the walk still enters their children.
    default:
      return kWalkContinue;
  }
}

}  // namespace ps
