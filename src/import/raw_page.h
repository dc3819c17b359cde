// The page as a reader found it, before the repairs turn it into records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pagestruct/document.h"
#include "pagestruct/import.h"

namespace pagestruct::import {

struct Glyph {
  char32_t code = 0;
  Box box;               // as the file gives it, or made by a repair
  bool boxKnown = true;  // false: the file's box is empty or missing
  int32_t word = -1;     // index of its word on the page
  int32_t index = 0;     // ordinal of the symbol in the file
  double conf = -1;      // 0..100, -1 when the file gives none
  uint16_t data1 = 0;    // host values (own files)
  int32_t data2 = 0;
  bool hostValues = false;
  bool space = false;    // a space the file or a repair put in
  int32_t lineTop = 0, lineBottom = 0;  // the recogniser's line box across (0, 0: none)
};

// A glyph of word `word`, the index-th symbol of the file: its own box
// where the file gives one that is not empty, else the word's box, marked
// unknown so that the repairs cut the glyph's box from the word's.
inline Glyph WordGlyph(char32_t code, const Box* own, const Box& wordBox, int32_t word, int32_t index, double conf) {
  Glyph g;
  g.code = code;
  g.boxKnown = own != nullptr && !own->Empty();
  g.box = g.boxKnown ? *own : wordBox;
  g.word = word;
  g.index = index;
  g.conf = conf;
  return g;
}

enum class BlockKind : uint8_t { kText, kVerticalText, kTable, kPicture, kSeparator };

struct Block {
  BlockKind kind = BlockKind::kText;
  Box box;
  int32_t ordinal = 0;  // 1-based, in file order
};

struct Line {
  Box box;
  std::vector<Glyph> glyphs;
  std::vector<Box> words;  // boxes of the words its glyphs name
  std::vector<double> wordConfs;  // their confidences (0..100, -1 unknown)
  int32_t block = -1;      // index into RawPage::blocks
  int32_t par = 0;         // 1-based paragraph ordinal in the file
  int32_t ordinal = 0;     // 1-based line ordinal in the file
  uint16_t lineClass = 0;  // 0 line, 1 caption, 2 header, 3 textfloat, 4 other
  std::string lang;
  bool rotated = false;    // the recogniser read it rotated (textangle, or empty glyph boxes)
  bool stacked = false;    // word-level file: its words stand one below the other
  bool vertical = false;   // the file's or the geometry's orientation
  bool verticalKnown = false;
  uint16_t data[4] = {0, 0, 0, 0};
  bool hostValues = false;
  bool dropped = false;
};

struct RawPage {
  int32_t width = 0, height = 0, resolution = 0;
  bool resolutionKnown = false;
  uint16_t pageData1 = 0, pageData2 = 0;
  int32_t pageData3 = 0;
  std::string imageFile;
  std::vector<Block> blocks;
  std::vector<Line> lines;  // in file order
  bool charBoxes = true;    // the file had character boxes
  bool confidences = false;
};

struct ReadResult {
  bool ok = true;
  ImportStatus status = ImportStatus::kOk;
  std::string error;
  std::vector<std::string> warnings;
};

// UTF-8 to code points; invalid bytes become U+FFFD.
std::u32string DecodeUtf8(const std::string& s);

}  // namespace pagestruct::import
