// The ink of a page image: connected components, text lines found from
// them, and characters cut from a line's ink by its projection profile.
// No Tesseract here, so the geometry can be tested on small images.
#pragma once

#include <cstdint>
#include <vector>

#include "pagestruct/document.h"

namespace pagestruct::ocr {

// One horizontal run of ink pixels: row y, columns [x0, x1).
struct Run {
  int32_t y = 0, x0 = 0, x1 = 0;
};

struct Component {
  Box box;  // right and bottom exclusive
  int32_t area = 0;
  int32_t firstRun = 0, runCount = 0;  // into InkPage::runs, grouped by component
};

struct InkPage {
  int32_t width = 0, height = 0;
  std::vector<Run> runs;  // grouped by component, each group in row order
  std::vector<Component> components;
};

// Pixels darker than threshold are ink; 8-connected components.
// grey: width x height bytes, rows stride bytes apart.
InkPage FindInk(const uint8_t* grey, int32_t width, int32_t height, int32_t stride, int threshold = 128);

enum class LineWriting : uint8_t { kAuto, kHorizontal, kVertical };

struct TextLine {
  Box box;
  bool vertical = false;
  double size = 0;  // the line's ink extent across (its band)
  std::vector<int32_t> components;
};

struct PageLayout {
  std::vector<TextLine> lines;
  std::vector<Box> pictures;  // large ink that is no text (frames, drawings)
  std::vector<Box> rules;     // long thin strokes
  bool vertical = false;      // the page's main writing direction
  double size = 0;            // typical glyph size in pixels
  int32_t verticalVotes = 0, horizontalVotes = 0;
};

// Groups the components into text lines. kAuto takes the page's direction
// from the glyphs' nearest neighbours; short lines of the main direction
// whose glyphs line up the other way (a running head over vertical text)
// become lines of the other direction.
PageLayout FindLines(const InkPage& ink, LineWriting writing);

// The kind of character a recognised symbol is, for its expected extent
// along the line.
enum class CharClass : uint8_t { kFull, kHalf, kNarrow };

// Cuts the line's ink along the line at the gaps of its projection
// profile and groups the pieces into expected.size() characters, each
// group as close to its expected extent as can be. Empty when there are
// fewer pieces than characters, or the best grouping is implausible.
std::vector<Box> CutCharacters(const InkPage& ink, const TextLine& line, const std::vector<CharClass>& expected);

// The box of the line's ink between lo and hi along the line (x for a
// horizontal line, y for a vertical one); empty when there is none.
Box InkBetween(const InkPage& ink, const TextLine& line, int32_t lo, int32_t hi);

// Boxes whose ink was not found (inked[k] false) take their extent across
// the line from the line's own glyphs: the least-squares line through the
// inked boxes' centres (so it follows a skewed line) and their median
// extent across. The line's box across would take in the drift of a
// skewed line and make the character, and with it the line, too thick.
void FitEmptyAcross(std::vector<Box>& boxes, const std::vector<bool>& inked, bool vertical);

// The boxes of a line's n characters where the ink does not cut into n
// (given.size() is n): Tesseract's box along a horizontal line (given[k],
// or the k-th of n equal parts where it is empty), the k-th of n equal
// parts along a vertical one (Tesseract gives its vertical symbols no
// box), each shrunk to the ink inside it; across from FitEmptyAcross
// where it holds none. A vertical part keeps at most 1.25 glyph sizes
// about its middle: where Tesseract read fewer characters than the line
// has, a part holds more than one glyph, and the analysis would take its
// length for the character size and the line for larger type.
std::vector<Box> FallbackBoxes(const InkPage& ink, const TextLine& line, const std::vector<Box>& given);

// The ink profile cut alone: the boxes of the line's ink pieces, in
// order along the line.
std::vector<Box> InkPieces(const InkPage& ink, const TextLine& line);

}  // namespace pagestruct::ocr

namespace pagestruct::ocr {

// Lines grouped into blocks: lines of one direction and about one size,
// close across and overlapping along. Indices into lines.
std::vector<std::vector<int32_t>> GroupBlocks(const std::vector<TextLine>& lines);

// Boxes in reading order by recursive cuts: into bands across the page's
// gaps from top to bottom, each band into columns across its gaps, left
// to right (right to left on a vertical page), and so on.
std::vector<size_t> ReadingOrder(const std::vector<Box>& boxes, bool vertical);

}  // namespace pagestruct::ocr
