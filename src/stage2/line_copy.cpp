/*
 * Moves a text line from the XOD to the end of an SLD block. The line node goes in first, its
 * characters are copied under it, and then the source line is deleted. Last, the block's figures
 * are recomputed from its lines.
 */
#include "stage2/line_copy.h"

#include "trees/arith.h"

namespace ps::linecopy {

SldNode MakeSldLine(const Xnode& line, uint16_t type) {
  SldNode s = MakeSldNode(type, line.rect);
  s.line.centre = line.line.centre;
  s.line.charSize = line.line.charSize;
  s.line.centreSamples = line.line.centreSamples;
  s.line.sizeSamples = line.line.sizeSamples;
  s.line.columnEnd = 0;
  s.line.lineData1 = line.line.lineData1;
  s.line.lineData2 = line.line.lineData2;
  s.line.lineData3 = line.line.lineData3;
  s.line.lineData4 = line.line.lineData4;
  return s;
}

SldNode MakeSldChar(const Xnode& chr) {
  SldNode s = MakeSldNode(kSldChar, chr.rect);
  s.chr.code = chr.chr.code;
  s.chr.charData1 = chr.chr.charData1;
  s.chr.charData2 = chr.chr.charData2;
  s.chr.inputRect = chr.chr.inputRect;
  return s;
}

// The source is deleted only after the last character is copied, so a failed insertion leaves it
// whole but sldLine partly filled. A caller stepping through lines must fetch the next sibling
// beforehand.
bool CopyLineContent(XOD& xod, SLD& sld, NodeIndex xodLine, NodeIndex sldLine) {
  for (NodeIndex c = xod.nodes.FirstChild(xodLine); xod.nodes.IsValid(c); c = xod.nodes.NextSibling(c)) {
    if (sld.nodes.AppendChild(MakeSldChar(xod.nodes.PayloadRef(c)), sldLine) == kNoNode) return false;
  }
  xod.nodes.DeleteSubtree(xodLine);
  return true;
}

// Recomputes from all the block's children rather than adding the new line, so repeated calls do
// not count a line twice.
void RefreshBlock(SLD& sld, NodeIndex block) {
  SldNode b = sld.nodes.GetPayload(block);
  uint16_t samples = 0;
  int32_t weighted = 0;
  Rect r{0, 0, 0, 0};
  for (NodeIndex c = sld.nodes.FirstChild(block); sld.nodes.IsValid(c); c = sld.nodes.NextSibling(c)) {
    const SldNode& l = sld.nodes.PayloadRef(c);
    samples = Lo16(samples + l.line.sizeSamples);
    weighted = WAdd(weighted, WMul(l.line.charSize, l.line.sizeSamples));
    UnionRect(r, r, l.rect);
  }
  b.block.sizeSamples = samples;
  // Mean weighted by samples, truncated: sizes 20 (3 samples) and 30 (1 sample) give 90 / 4 = 22.
  // With a zero total the old charSize stays.
  if (samples != 0) b.block.charSize = Lo16(weighted / static_cast<int32_t>(samples));
  b.rect = r;
  sld.nodes.SetPayload(b, block);
}

bool TransferLine(XOD& xod, SLD& sld, NodeIndex line, NodeIndex block) {
  const Xnode& x = xod.nodes.PayloadRef(line);
  // Every type but kXHLine becomes a vertical line.
  const uint16_t type = x.type == kXHLine ? kSldHLine : kSldVLine;
  const NodeIndex l = sld.nodes.AppendChild(MakeSldLine(x, type), block);
  if (l == kNoNode) return false;
  if (!CopyLineContent(xod, sld, line, l)) return false;
  RefreshBlock(sld, block);
  return true;
}

}  // namespace ps::linecopy
