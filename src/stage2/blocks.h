// Text blocks: lines moved out of the XOD into blocks of the SLD, grown
// line by line and merged.
//
// A text block (kSldHTextBlock / kSldVTextBlock) holds its lines in
// reading order: the topmost (vertical: the rightmost) line first. The
// orientation of a block operation follows the block's own type; the line
// operations take it as a flag (false horizontal, true vertical).
#pragma once

#include <cstdint>

#include "stage2/block_finders.h"
#include "stage2/obstacle_walk.h"
#include "trees/sld.h"
#include "trees/xod.h"

namespace ps {

// Moves every text line of the XOD into text blocks under the SLD root:
// first all horizontal lines (topmost first), then all vertical ones
// (rightmost first); then merges the horizontal blocks (a strict and a
// loose pass, marks cleared in between), then the vertical ones. On
// success every text block directly under the root has blockMark 1.
// False when an SLD insertion fails (memory or a full tree); nothing is
// rolled back: what was moved stays moved.
// The searches go through a LineIndex (line_index.h), which gives the
// walks' answers; on trees of a shape it does not cover, the walks run.
bool BuildLinesAndBlocks(XOD& xod, SLD& sld);

// The same with every search a walk of the trees: the reference the
// indexed searches are tested against.
bool BuildLinesAndBlocksByWalks(XOD& xod, SLD& sld);

// Builds one block from the first line a and the lines after it, and grows
// it when the first three lines are evenly spaced. False on a failed
// insertion.
bool BuildBlockFromLine(XOD& xod, SLD& sld, NodeIndex a, bool vertical);

enum LineKind : int32_t {
  kLineKindAlone = 0,  // a stands alone
  kLineKindPair = 1,   // a and b form a block
  kLineKindRun = 2,    // a, b and c start a block that may grow
};

// How the first line a relates to its next lines b and c (either may be
// kNoNode). The gaps are centre differences taken as unsigned 16-bit
// values (horizontal b - a, c - b; vertical a - b, b - c); a gap more than
// 1.15 times the other (single precision) splits the three lines.
LineKind ClassifySpacing(const XOD& xod, NodeIndex a, NodeIndex b, NodeIndex c, bool vertical);

// Inserts a new block as the root's first child and moves into it a
// (Alone), a and b (Pair) or a, b and c (Run), in that order, each with
// its characters; the moved lines leave the XOD. Then RefreshBlock.
// kNoNode on a failed insertion (the partly filled block stays).
NodeIndex CreateBlock(XOD& xod, SLD& sld, NodeIndex a, NodeIndex b, NodeIndex c, LineKind kind, bool vertical);

// Appends XOD line x (with its characters) as the block's last line,
// deletes x from the XOD and refreshes the block. False on a failed
// insertion (x then stays in the XOD, the new line keeps what was copied).
bool TransferLine(XOD& xod, SLD& sld, NodeIndex x, NodeIndex block);

// Copies the characters of XOD line x under SLD line l, then deletes x
// from the XOD. False at the first failed insertion; x stays then, with
// all its characters, or, when the XOD gives its pages back
// (ReleaseEmptiedPages), with those not copied.
bool CopyLineContent(XOD& xod, SLD& sld, NodeIndex x, NodeIndex l);

// Recomputes a block's rect (union of its lines' rects), sizeSamples (their
// 16-bit sum) and charSize (their charSize weighted by sizeSamples, summed
// in wrapping 32 bits; kept when the sample sum is 0).
void RefreshBlock(SLD& sld, NodeIndex block);

// Mean distance between neighbouring line centres, read off the block
// itself (stage 3's CentreStep takes count and orientation from its
// caller instead): 0xFFFF with no line, 0
// with one; otherwise |last - first| / (lines - 1) for a horizontal node,
// (first - last) / (lines - 1), signed, for a vertical one (odd types
// kSldVTitle..kSldVLine). Callers keep the low 16 bits.
int32_t BlockLinePitch(const SLD& sld, NodeIndex block);

// BlockLinePitch of a block with at least one line whose line count and
// last line the caller knows.
int32_t BlockLinePitchOf(const SLD& sld, NodeIndex block, uint16_t lines, NodeIndex lastLine);

// The next XOD line for a growing block: of its orientation, wholly past
// the block, a step from the block's last centre within 15 % of the
// block's pitch, a charSize within 23 % of the block's, nothing in the
// way in either tree, and not much closer to its own next line (0.7 ×
// step > next step refuses it). Nearest wins, of equals the last visited.
// kNoNode when none qualifies.
NodeIndex FindBlockLine(const XOD& xod, const SLD& sld, NodeIndex block);

// Obstacles between a growing block and candidate XOD line x, over the
// union of their rectangles: the XOD form refuses any picture, table or
// other XOD line overlapping it; the SLD form any line of another block,
// header or footer, or any picture.
class NextXLtoTBcheckerXOD final : public ObstacleWalk {
 public:
  static bool Check(const XOD& xod, const SLD& sld, NodeIndex x, NodeIndex block);
  WalkResult PreVisit(NodeIndex n) override;

 private:
  NextXLtoTBcheckerXOD(const XOD& xod, NodeIndex x) : xod_(xod), line_(x) {}

  const XOD& xod_;
  NodeIndex line_;
  NodeIndex walked_ = kNoNode;  // a subtree already walked and found clear
};

class NextXLtoTBcheckerSLD final : public ObstacleWalk {
 public:
  static bool Check(const XOD& xod, const SLD& sld, NodeIndex x, NodeIndex block);
  WalkResult PreVisit(NodeIndex n) override;

 private:
  NextXLtoTBcheckerSLD(const SLD& sld, NodeIndex block) : sld_(sld), block_(block) {}

  const SLD& sld_;
  NodeIndex block_;
};

// Marks s (blockMark 1) and absorbs, one after the other, every unmarked
// block that continues it (FindFollowingBlock), re-reading s after each.
void ExtendBlock(SLD& sld, NodeIndex s, bool strict);

// The unmarked root-level block of s's orientation that continues s: wholly
// past s, overlapping s across the reading direction (strict: also s's
// last line with its first line; edges count), with a matching pitch and
// gap (15 %; two single lines: a gap within half a character size) and
// charSize (15 %). Nearest wins, of equals the last visited. kNoNode when
// none.
NodeIndex FindFollowingBlock(const SLD& sld, NodeIndex s, bool strict);

// Moves c's lines behind s's, refreshes s and deletes c.
void AbsorbBlock(SLD& sld, NodeIndex c, NodeIndex s);

// Sets blockMark 0 on every root child that is a text block of the given
// orientation.
void ClearBlockMarks(SLD& sld, bool vertical);

}  // namespace ps
