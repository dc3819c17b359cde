// Input records as the layers above the library make them: the readers of
// recogniser files, `pagestruct ocr`, the page-document reader and the
// synthetic pages.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "pagestruct/pagestruct.h"

namespace pagestruct::model {

// A record of the given type with every other byte zero, so that the
// unused bytes of a record are the same on every run.
inline IodRecord BlankRecord(uint16_t type) {
  IodRecord r;
  std::memset(&r, 0, sizeof r);
  r.type = type;
  return r;
}

// Appends the Char record c with the code point code: one record, or the
// two of its UTF-16 surrogate pair beyond U+FFFF, both with c's rectangle
// and values. A surrogate or a value above U+10FFFF becomes U+FFFD.
inline void AppendChar(std::vector<IodRecord>& out, IodRecord c, char32_t code) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code > 0xFFFF) {
    const char32_t v = code - 0x10000;
    c.chr.code = static_cast<uint16_t>(0xD800 + (v >> 10));
    out.push_back(c);
    c.chr.code = static_cast<uint16_t>(0xDC00 + (v & 0x3FF));
  } else {
    c.chr.code = static_cast<uint16_t>(code);
  }
  out.push_back(c);
}

}  // namespace pagestruct::model
