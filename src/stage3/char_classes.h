// Character classes of the word grouping in the view builder; each looks
// at the code alone.
#pragma once

#include <cstdint>

namespace ps {

// Half- and full-width digits and Latin letters.
bool IsAlnumChar(uint16_t c);
// Hangul syllables, CJK ideographs, IsAlnumChar, and 0x7E, 0xFF5E, 0x223C.
bool IsWordChar(uint16_t c);
// Opening brackets and quotation marks that may start a word.
bool IsOpeningMark(uint16_t c);
// A space, an opening mark, or anything that is no word character.
bool IsWordBreak(uint16_t c);

}  // namespace ps
