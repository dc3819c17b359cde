/*
 * Computes the character class table during compilation, so a look-up needs no set-up at run time.
 * Paint gives each 16-bit code its class bits in a flat array, and MakeTable folds that array into
 * shared rows plus an index by high byte.
 */
#include "stage3/char_classes.h"

namespace ps {

namespace {

constexpr uint16_t kSpace = 0x20;

// The classes by their definition, painted code range by code range into
// a flat table, from which the rows are made.
struct CodeRange {
  uint16_t lo, hi;
};
constexpr CodeRange kAlnumRanges[] = {{0x30, 0x39},     {0x41, 0x5A},     {0x61, 0x7A},
                                      {0xFF10, 0xFF19}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}};
// Word characters besides the alphanumerics.
constexpr CodeRange kWordRanges[] = {{0xAC00, 0xD7A3}, {0x4E00, 0x9FA5}, {0x7E, 0x7E}, {0xFF5E, 0xFF5E},
                                     {0x223C, 0x223C}};
constexpr uint16_t kOpeningMarks[] = {0x28,   0x22,   0x27,   0x300C, 0x300A, 0x300E, 0x2018,
                                      0x201C, 0x3010, 0xFF08, 0xFF02, 0xFF07, 0xFF1C, 0xFF3B};

struct FlatClasses {
  uint8_t k[65536];
};

constexpr FlatClasses Paint() {
  FlatClasses f{};
  for (const CodeRange& r : kAlnumRanges) {
    for (uint32_t c = r.lo; c <= r.hi; ++c) f.k[c] |= kClassAlnum | kClassWord;
  }
  for (const CodeRange& r : kWordRanges) {
    for (uint32_t c = r.lo; c <= r.hi; ++c) f.k[c] |= kClassWord;
  }
  for (uint16_t m : kOpeningMarks) f.k[m] |= kClassOpening;
  // Runs last because the break bit is derived from the word and opening bits: 0x41 holds 1 + 2
  // and stays 3, 0x28 holds 4 and becomes 12, 0x20 holds nothing and becomes 8. The counter is 32
  // bits wide since a 16-bit one could never reach 65536.
  for (uint32_t c = 0; c < 65536; ++c) {
    if (c == kSpace || (f.k[c] & kClassOpening) != 0 || (f.k[c] & kClassWord) == 0) f.k[c] |= kClassBreak;
  }
  return f;
}

// Rows are shared between high bytes whose 256 classes agree.
constexpr CharClassTable MakeTable() {
  const FlatClasses f = Paint();
  CharClassTable t{};
  int32_t rows = 0;
  for (uint32_t h = 0; h < 256; ++h) {
    const uint8_t* mine = f.k + (h << 8);
    int32_t r = 0;
    // Looks for an earlier row with the same 256 classes. High byte 0x01 has 8 throughout and gets
    // a new row; 0x02 is equal to it and reuses that row.
    for (; r < rows; ++r) {
      bool same = true;
      for (uint32_t l = 0; l < 256 && same; ++l) same = t.cls[r][l] == mine[l];
      if (same) break;
    }
    if (r == rows) {
      // Reached during constant evaluation, the throw is a compile error, so r stays below 16 and
      // fits the 8-bit row index.
      if (rows == CharClassTable::kMaxRows) throw "more rows than the table holds";
      for (uint32_t l = 0; l < 256; ++l) t.cls[r][l] = mine[l];
      ++rows;
    }
    t.row[h] = static_cast<uint8_t>(r);
  }
  return t;
}

}  // namespace

// The extern declaration in the header gives this constexpr object external linkage; without it
// the name would be local to this file.
constexpr CharClassTable kCharClasses = MakeTable();

}  // namespace ps
