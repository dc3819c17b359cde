// Copying XOD lines and characters into the layout tree.
//
// Shared by the passes that carry text over unchanged (input regions,
// table cells, header and footer regions). Kept in their own namespace so
// that they can sit beside the block builder's versions until the two are
// folded together.
#pragma once

#include <cstdint>

#include "trees/sld.h"
#include "trees/xod.h"

namespace ps::linecopy {

// Layout line of the given type (12 or 13) from an XOD line: rect, centre,
// charSize, both sample counts and the four input values; columnEnd and
// every other byte 0.
SldNode MakeSldLine(const Xnode& line, uint16_t type);

// Layout character from an XOD character: rect, code, charData1,
// charData2 and inputRect; every other byte 0.
SldNode MakeSldChar(const Xnode& chr);

// Appends a character node for every child of xodLine to sldLine, then
// deletes xodLine from the XOD. On a failed insertion returns false at
// once: xodLine stays, sldLine keeps what was copied.
bool CopyLineContent(XOD& xod, SLD& sld, NodeIndex xodLine, NodeIndex sldLine);

// Recomputes a text block from its lines: sizeSamples = 16-bit sum of the
// lines' sizeSamples; charSize = mean line charSize weighted by
// sizeSamples (kept when the sum is 0); rect = union of the line rects
// starting from the empty rectangle.
void RefreshBlock(SLD& sld, NodeIndex block);

// Appends the XOD line as the block's last line (type 12 for an XOD type
// 5 line, else 13), moves its characters with it, deletes it from the XOD
// and refreshes the block. False when an insertion fails.
bool TransferLine(XOD& xod, SLD& sld, NodeIndex line, NodeIndex block);

}  // namespace ps::linecopy
