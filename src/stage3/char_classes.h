// Character classes of the word grouping in the view builder; each looks
// at the code alone. One table look-up gives all of them, as bits.
#pragma once

#include <cstdint>

namespace ps {

enum CharClassBit : uint8_t {
  kClassAlnum = 1,    // half- and full-width digits and Latin letters
  kClassWord = 2,     // Hangul syllables, CJK ideographs, alphanumerics, 0x7E, 0xFF5E, 0x223C
  kClassOpening = 4,  // opening brackets and quotation marks that may start a word
  kClassBreak = 8,    // a space, an opening mark, or anything that is no word character
};

// The classes of every code in two levels: the high byte picks one of a
// few rows of 256 (most high bytes share the all-zero or the all-word row).
struct CharClassTable {
  static constexpr int32_t kMaxRows = 16;
  uint8_t row[256];
  uint8_t cls[kMaxRows][256];
};
extern const CharClassTable kCharClasses;

inline uint8_t CharClass(uint16_t c) { return kCharClasses.cls[kCharClasses.row[c >> 8]][c & 0xFF]; }

inline bool IsAlnumChar(uint16_t c) { return (CharClass(c) & kClassAlnum) != 0; }
inline bool IsWordChar(uint16_t c) { return (CharClass(c) & kClassWord) != 0; }
inline bool IsOpeningMark(uint16_t c) { return (CharClass(c) & kClassOpening) != 0; }
inline bool IsWordBreak(uint16_t c) { return (CharClass(c) & kClassBreak) != 0; }

}  // namespace ps
