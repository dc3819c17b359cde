// Line geometry: boxes of lines and text regions, the page's skew and its
// correction, and the measures (centre, charSize) of every line.
//
// Steps, in the order stage 1 runs them:
//   CorrectSlope(xod)   ComputeRects, SlopeCalc, Shifter with that slope
//   ComputeRects(tree)  again, on the moved character boxes
//   MeasureLines(tree)  XLAcalc
// None of them can fail.
#pragma once

#include <cstdint>

#include "trees/arith.h"
#include "trees/xnode_handler.h"
#include "trees/xod.h"

namespace ps {

// Line rect = union of its characters' rects, spaces left out (tabs and
// carriage returns drop out as empty boxes); all zero when no character
// has a box. Does not enter the characters.
class XLBcalc : public XnodeHandler {
 public:
  WalkResult PreVisit(NodeIndex n) override;
};

// Text region rect = union of its lines' rects (all zero without a
// non-empty line). Picture and table regions keep their boxes and are not
// entered.
class XRBcalc : public XnodeHandler {
 public:
  WalkResult PreVisit(NodeIndex n) override;
};

// The page slope: the mean of the lines' least-squares slopes of the
// across coordinate over the along one (doubled character centres,
// 64-bit sums of wrapping 32-bit products), each weighted by the number
// of characters it used. A character is used when its doubled centre
// across lies within a quarter of the line's extent of the line's doubled
// centre (single precision); a line whose fit is degenerate (fewer than
// two distinct along positions) adds nothing. A vertical line's slope
// dx/dy has the opposite sign of a horizontal line's dy/dx for the same
// turn of the page, so vertical lines enter the mean negated. Reads the
// line rects of a preceding ComputeRects. slope is 0 when no line
// contributes. Run always returns true.
class SlopeCalc : public XnodeHandler {
 public:
  WalkResult PreVisit(NodeIndex n) override;
  bool Run(XodTree& t) override;

  double slope = 0.0;
  int32_t weightTotal = 0;
  double weightedSum = 0.0;
};

// Turns the boxes of table regions, cells and characters (spaces
// excepted) back by the slope: x moves by cy*slope and y by -cx*slope
// (box centres rounded down; 0.5 with the slope's sign, -0.5 for slope 0,
// is added before truncation towards zero; a result outside int32 gives
// -2^31). A move
// along one axis that puts the box outside 0..pageWidth or 0..pageHeight
// is undone for that axis alone. Text regions, lines and picture regions
// do not move.
class Shifter : public XnodeHandler {
 public:
  WalkResult PreVisit(NodeIndex n) override;
  WalkResult PostVisit(NodeIndex) override { return kWalkContinue; }

  // Takes the page size from xod and walks its tree.
  bool Apply(XOD& xod, double s);

  int32_t pageWidth = 0;
  int32_t pageHeight = 0;
  double slope = 0.0;
};

// Measures every line (lines in cells too; picture regions are not
// entered): centre and charSize from the line box, in eighths of a pixel,
// then three refinement steps with the ratios 0.4, 0.2 and 0.1.
class XLAcalc : public XnodeHandler {
 public:
  WalkResult PreVisit(NodeIndex n) override;

  // One refinement step over the line's non-ASCII characters: averages
  // the character sizes and pitches near charSize and the centres near
  // centre, with the line's current values as seeds that are dropped as
  // soon as one sample is accepted. Comparisons use the values read at
  // the start; a step that accepts nothing keeps centre and charSize and
  // sets both sample counts to 1.
  static void RefineLine(XodTree& t, NodeIndex line, float r, bool vertical);
};

// What a refinement step reads of one non-ASCII character: its size, its
// pitch from the previous sibling (when that one has a box) and its centre
// across with the denominator of its closeness test.
struct LineSample {
  int32_t size;
  int32_t pitch;
  int32_t middle;
  float denom;
  bool hasPitch;
  bool hasMiddle;
};

// XLAcalc::RefineLine's inputs of one line, read once for its three
// steps. Refine gives RefineLine's bits from these samples: Collect reads
// them with RefineLine's function, FromChildren the same values four at a
// time, and Refine takes four at a time (each test is the same
// single-precision operation lane by lane, the sums wrap in 32 bits, so
// their order does not matter). The buffer is fixed, so that measuring
// allocates nothing; a longer line is left to RefineLine.
class LineSamples {
 public:
  static constexpr int32_t kCapacity = 512;
  static constexpr int32_t kLanes = 4;

  // False when the line has more than kCapacity non-ASCII characters.
  bool Collect(const XodTree& t, NodeIndex line, bool vertical);
  void Refine(Xnode& line, float r) const;
  // Refine with 0.4, 0.2 and 0.1, one after the other.
  void RefineSteps(Xnode& line) const;

  // The first kCapacity children of a line in child order, as the fused
  // driver gathers them (where each one's payload is), and FromChildren's
  // buffers.
  struct Children {
    static constexpr int32_t kSize = kCapacity + kLanes;
    Xnode* node[kSize];
    // FromChildren's: the along position and right edge of child k - 1
    // at k (for the pitch, one child back).
    alignas(16) int32_t along[kSize + kLanes];
    alignas(16) int32_t right[kSize + kLanes];
    // The node of the padding children (FromChildren's).
    Xnode spare;
  };
  // Gathers the children of line, walking the runs of consecutive slots
  // in a page slot by slot and following the sibling link only between
  // runs. Returns their number, or kCapacity + 1 for a longer line (then
  // c holds only the first kCapacity).
  static int32_t Gather(XodTree& t, NodeIndex line, Children& c);

  // The page values of the move (Shifter's), hoisted out of the children.
  struct PageShift {
    int32_t pageWidth;
    int32_t pageHeight;
    double slope;
    double bias;  // 0.5 with the slope's sign, -0.5 for 0
  };
  // Pads children [count, next multiple of kLanes) with zero boxes that
  // are neither moved, ink nor sampled, then, four children at a time:
  // with shift, moves each box as Shifter moves it and writes it back to
  // its node, and makes the union of the moved boxes of the characters
  // other than spaces (LineBox's box) in *inkUnion; reads the samples
  // from the (moved) boxes, each child one, those that Collect leaves out
  // with values no step accepts, so that a child's previous sibling is
  // the sample before it. The move and the samples are one pass over the
  // children.
  void FromChildren(Children& c, int32_t count, bool vertical, const PageShift* shift, Rect* inkUnion);

 private:
  void Put(const LineSample& e);
  void SetCount(int32_t n);

  // One array a field, with room to pad the last group of kLanes with
  // samples that no step accepts (SetCount, FromChildren).
  alignas(16) int32_t size_[kCapacity + kLanes];
  alignas(16) int32_t pitch_[kCapacity + kLanes];
  alignas(16) int32_t middle_[kCapacity + kLanes];
  alignas(16) float denom_[kCapacity + kLanes];
  int32_t count_ = 0;
};

// The drivers below run the passes' walks in the same preorder, without a
// virtual call a node; the classes above are the same passes as walk
// clients.
// XLBcalc over the whole tree, then XRBcalc.
void ComputeRects(XodTree& t);
// Rects, page slope, and the shift that undoes it. Returns the slope
// (dy/dx for horizontal pages) so callers above the library can report it.
double CorrectSlope(XOD& xod);
// XLAcalc over the whole tree.
void MeasureLines(XodTree& t);

// The page slope's sums over the lines so far (SlopeCalc's weightedSum
// and weightTotal), and the slope they give.
struct PageSlopeSums {
  double weightedSum = 0.0;
  int32_t weightTotal = 0;
  double Slope() const { return weightTotal != 0 ? weightedSum / weightTotal : 0.0; }
};

// The doubled box centres {left + right, top + bottom} of one line's
// characters other than spaces, gathered as the line is built, so that
// its slope needs no walk over the characters. Their order does not
// matter: a line's least-squares sums are integer sums. A line of more
// than kCapacity of them is left to the walk.
struct LineCentres {
  static constexpr int32_t kCapacity = 1024;
  // Past kCapacity, room for one page of slots (the build writes a page's
  // run at a time) and for the padding of the last group of four.
  static constexpr int32_t kSlack = SlotPages<XodTree::Slot>::kPageSlots + 4;
  int32_t count = 0;
  // Whether every centre is that of a non-empty box or of a blank (0, 0),
  // so that all lie within the line's box (then the sums may take 32 bits).
  bool boxed = true;
  alignas(16) int32_t xy[2 * (kCapacity + kSlack)];
  // Where the next centres go, up to kPageSlots of them (count goes up by
  // those written); past kCapacity they go to the slack, unread.
  int32_t* Next() { return xy + 2 * (count < kCapacity ? count : kCapacity); }
  // SlopeCalc's step at the line, whose box is that of ComputeRects and
  // whose characters are those gathered here. Pads the buffer.
  void AddTo(PageSlopeSums& page, const XodTree& t, NodeIndex line);
};

// Stage 1's geometry after the removals, for a tree whose line boxes are
// already those of ComputeRects (the record build makes them as the
// characters come): the page slope, then each line in one go (its
// characters shifted and boxed when the slope is not 0, then measured),
// the tables and cells shifted, and the text region boxes. The same bytes
// as CorrectSlope, ComputeRects when the slope is not 0, and
// MeasureLines; returns the slope.
double CorrectAndMeasure(XOD& xod);
// CorrectAndMeasure after its slope: the same steps with the given slope.
void ShiftAndMeasure(XOD& xod, double slope);

}  // namespace ps
