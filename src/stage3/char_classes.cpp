#include "stage3/char_classes.h"

namespace ps {

namespace {

constexpr uint16_t kSpace = 0x20;

bool InRange(uint16_t c, uint16_t lo, uint16_t hi) { return c >= lo && c <= hi; }

// As the look-up table holds them; 0x300C stands there twice.
constexpr uint16_t kOpeningMarks[] = {0x28,   0x22,   0x27,   0x300C, 0x300A, 0x300E, 0x2018, 0x201C,
                                      0x3010, 0xFF08, 0xFF02, 0xFF07, 0xFF1C, 0xFF3B, 0x300C};

}  // namespace

bool IsAlnumChar(uint16_t c) {
  return InRange(c, 0x30, 0x39) || InRange(c, 0x41, 0x5A) || InRange(c, 0x61, 0x7A) ||
         InRange(c, 0xFF10, 0xFF19) || InRange(c, 0xFF21, 0xFF3A) || InRange(c, 0xFF41, 0xFF5A);
}

bool IsWordChar(uint16_t c) {
  return InRange(c, 0xAC00, 0xD7A3) || InRange(c, 0x4E00, 0x9FA5) || IsAlnumChar(c) || c == 0x7E ||
         c == 0xFF5E || c == 0x223C;
}

bool IsOpeningMark(uint16_t c) {
  for (uint16_t m : kOpeningMarks) {
    if (m == c) return true;
  }
  return false;
}

bool IsWordBreak(uint16_t c) { return c == kSpace || IsOpeningMark(c) || !IsWordChar(c); }

}  // namespace ps
