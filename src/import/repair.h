// The repairs that Tesseract's output needs before the analysis, and the
// records made from a page.
#pragma once

#include <vector>

#include "raw_page.h"

namespace pagestruct::import {

// The rule thresholds, named; docs/import.md says where each comes from.
struct RepairRules {
  // 1. Orientation: a neighbour must overlap across by this share of the
  // smaller extent, lie within this many glyph sizes, and pairs that share
  // more than this share of the smaller area are ignored.
  double neighbourCrossOverlap = 0.5;
  double neighbourReach = 2.0;
  double neighbourHeavyOverlap = 0.5;
  int shortLine = 2;  // lines of at most this many glyphs follow the nearest longer line
  // A line read rotated whose median word confidence (0..100) is below
  // rotatedConfidence is a misreading; any line below noiseConfidence is
  // noise.
  double rotatedConfidence = 70;
  double noiseConfidence = 40;
  // 2. Gutters and re-joining: cut at a gap above this many sizes; join
  // over at most this many; sizes of lines of 3+ characters may differ by
  // less than this factor.
  double gutterGap = 1.5;
  double joinGap = 1.5;
  double joinBandOverlap = 0.5;
  double joinSizeRatio = 1.5;
  // A wide gap is a gutter when the text within gutterReach sizes above
  // and below leaves white across gutterStretch sizes inside it; otherwise
  // it is a hole (ink the recogniser lost), and pieces join across up to
  // holeJoinGap sizes.
  double gutterReach = 2.5;
  double gutterStretch = 1.2;
  double holeJoinGap = 12.0;
  // A glyph narrower along the line than strayWidth sizes, with white of
  // strayWhite sizes on both sides, is a stray mark: it neither splits a
  // gap nor counts as ink in the gutter test, and it is dropped where
  // the gap is cut.
  double strayWidth = 0.5;
  double strayWhite = 0.5;
  // 3. Uniform boxes: slopes beyond this many degrees are taken as 0;
  // boxes further than this share of the size from the first fit are
  // left out of the second.
  double maxBandDegrees = 3.0;
  double bandRefit = 0.25;
  // 4. Vertical boxes: the page slope of long vertical lines is followed
  // between these bounds.
  double minVerticalSlope = 0.004;
  double maxVerticalSlope = 0.05;
  int longVerticalLine = 8;
  // An equal part keeps at most this many line widths along the line (a
  // cell is about 1.1 to 1.2 glyph widths).
  double maxVerticalPart = 1.25;
  // 5. Noise: lines of at most noiseChars characters whose size is outside
  // [noiseSmall, noiseLarge] x the page's body size.
  int noiseChars = 3;
  double noiseSmall = 0.6;
  double noiseLarge = 2.5;
  // 6. Regions: lines of a block that overlap along the line direction and
  // lie within this many sizes across it form one region.
  double regionGap = 2.5;
  // Tesseract's separators become picture regions only when set.
  bool separators = false;
  // 7. Spaces: a gap wider than this share of the size is a word space.
  double spaceGap = 0.3;
  // 9. Lone glyphs: a line of one glyph at most loneGlyphSize x the
  // page's body size is, for the analysis, loneGlyphShrink x as thick
  // across the line.
  double loneGlyphSize = 1.3;
  double loneGlyphShrink = 0.2;
};

// Turns a Tesseract page into records with the repairs, in their order.
void RepairAndBuild(RawPage& page, const RepairRules& rules, PageInput& out, ImportStats& stats);

// Rule 9, run on the finished records (after the ink boxes and the lines
// broken short): a line of one glyph of body size is what Tesseract kept
// of a body line, not a heading; it gets small type across the line for
// the analysis, its true box listed in page.trueBoxes. Returns the count.
int32_t RuleLoneGlyphs(PageInput& page, const RepairRules& rules);

// Turns one of pagestruct's own pages into records as it stands.
void BuildAsIs(const RawPage& page, PageInput& out, ImportStats& stats);

}  // namespace pagestruct::import
