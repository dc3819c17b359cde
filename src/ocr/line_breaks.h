// Lines that the typesetter broke short: a line ends before the others
// of its block when the first unit of the next line (a word with its
// space, or a character with the characters that may not begin a line)
// would not have fitted into the room left. Such a line is full, and the
// paragraph runs on; the analysis sees that only from the line's extent,
// so its last character's box is carried to the block's common line end
// for the analysis; the outputs keep the character's true box.
// Shared by `pagestruct ocr` and the import of Tesseract's files.
#pragma once

#include <cstdint>

#include "pagestruct/document.h"

namespace pagestruct::ocr {

struct LineBreakRules {
  // A line counts as short when it ends more than this many cells before
  // the block's common end; less is the variation of the glyphs' ink.
  double shortCells = 0.25;
  // The next line must start within this many cells of the block's
  // common start: an indented line begins a paragraph of its own.
  double indentCells = 0.5;
  // The unit must need more than the room plus this many cells.
  double fitSlack = 0.25;
  // A glyph smaller than this share of the line's glyph size both ways is
  // a small kana or a mark (Tesseract reads small kana as their full-size
  // forms often enough that the code alone does not decide).
  double smallGlyph = 0.75;
  // The page's slope is followed up to this value (dx/dy or dy/dx).
  double maxSlope = 0.05;
  int slopeChars = 8;  // lines of at least this many characters give the slope
};

// JIS X 4051's characters that may not begin a line: closing brackets,
// the ideographic comma and full stop, middle dots, prolonged sound and
// iteration marks, small kana, and their ASCII counterparts.
bool MayNotBeginLine(char32_t c);

// Applies the rule to every text region of the records (lines of tables
// are left alone). Returns the number of lines carried to the line end;
// each carried record's box before the change goes to page.trueBoxes, so
// that the analysis (pagestruct::Analyze) gives it back to every output.
int32_t FillBrokenLines(PageInput& page, const LineBreakRules& rules = {});

}  // namespace pagestruct::ocr
