// Character boxes from the page image: each line's ink, cut along the line
// by its projection profile (the ink code of src/ocr), replaces the boxes
// the repairs made wherever the count agrees with the line's characters.
#include "ink_boxes.h"

#include <leptonica/allheaders.h>

#include <algorithm>

#include "ink.h"

namespace pagestruct::import {
namespace {

// Replaces character boxes on a built page with boxes measured in its image. ApplyInkBoxes loads
// the image as grey, finds the ink components once for the whole page, and then collects for each
// line those lying within the box its characters span. ClassOf gives the width class expected of
// each character, which goes into the cut together with the ink. Lines whose cut gives another
// number of pieces than they have characters keep their old boxes.
ocr::CharClass ClassOf(char32_t c, bool vertical) {
  if (c < 0x80) {
    // Slim letters and the digit 1 are kNarrow, so "i" and "m" differ: the first is kNarrow, the
    // second kHalf. ASCII that is neither letter nor digit falls through to kNarrow.
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
      return (c == 'i' || c == 'j' || c == 'l' || c == 'I' || c == 'f' || c == 't' || c == 'r' || c == '1')
                 ? ocr::CharClass::kNarrow
                 : ocr::CharClass::kHalf;
    return ocr::CharClass::kNarrow;
  }
  if ((c >= 0x3000 && c <= 0x3003) || c == 0xFF0C || c == 0xFF0E || c == 0xFF1A || c == 0xFF1B || c == 0x30FB ||
      c == 0xFF01 || c == 0xFF1F || c == 0x2026 || c == 0x00B7)
    return ocr::CharClass::kNarrow;
  // The full-width digit U+FF11 is kHalf in a horizontal line but kFull in a vertical one, where
  // the cut runs down the page.
  if (c >= 0xFF10 && c <= 0xFF19) return vertical ? ocr::CharClass::kFull : ocr::CharClass::kHalf;
  return ocr::CharClass::kFull;
}

// On success grey holds w * h bytes, row after row without padding. On failure error is set and
// the other outputs are left alone.
bool ReadGrey(const std::string& path, std::vector<uint8_t>& grey, int32_t& w, int32_t& h, std::string& error) {
  Pix* pix = pixRead(path.c_str());
  if (!pix) {
    error = path + ": cannot read the image";
    return false;
  }
  // The conversion returns a Pix with a reference of its own, so the source can be released before
  // the result is checked.
  Pix* grey8 = pixConvertTo8(pix, 0);
  pixDestroy(&pix);
  if (!grey8) {
    error = path + ": cannot turn the image into grey";
    return false;
  }
  w = pixGetWidth(grey8);
  h = pixGetHeight(grey8);
  grey.assign(static_cast<size_t>(w) * h, 255);
  const l_uint32* data = pixGetData(grey8);
  const int32_t wpl = pixGetWpl(grey8);
  for (int32_t y = 0; y < h; ++y) {
    // Leptonica pads its rows to whole 32-bit words: a row 10 pixels wide takes 3 words, 12 bytes.
    // GET_DATA_BYTE also allows for the byte order within a word, which a plain copy of the row
    // would get wrong on little-endian machines.
    const l_uint32* row = data + static_cast<ptrdiff_t>(y) * wpl;
    for (int32_t x = 0; x < w; ++x) grey[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(GET_DATA_BYTE(row, x));
  }
  pixDestroy(&grey8);
  return true;
}

}  // namespace

bool ApplyInkBoxes(const std::string& imagePath, PageInput& page, ImportStats& stats, std::string& error) {
  std::vector<uint8_t> grey;
  int32_t w = 0, h = 0;
  if (!ReadGrey(imagePath, grey, w, h, error)) return false;
  // Ink and record rectangles are compared without scaling, so both must use the same pixel grid.
  if (w != page.pageWidth || h != page.pageHeight) {
    error = imagePath + ": the image is " + std::to_string(w) + " x " + std::to_string(h) + ", the page " +
            std::to_string(page.pageWidth) + " x " + std::to_string(page.pageHeight);
    return false;
  }
  const ocr::InkPage ink = ocr::FindInk(grey.data(), w, h, w);
  // Components sorted by left edge, for the search of each line's ink.
  std::vector<int32_t> byLeft(ink.components.size());
  for (size_t i = 0; i < byLeft.size(); ++i) byLeft[i] = static_cast<int32_t>(i);
  std::sort(byLeft.begin(), byLeft.end(), [&](int32_t a, int32_t b) {
    return ink.components[a].box.left < ink.components[b].box.left;
  });
  int32_t maxWidth = 0;
  for (const ocr::Component& c : ink.components) maxWidth = std::max(maxWidth, c.box.right - c.box.left);

  std::vector<IodRecord>& rs = page.records;
  bool vertical = false;
  for (size_t i = 0; i < rs.size(); ++i) {
    // Holds until the next region record, so a line takes the direction of the latest region
    // before it.
    if (rs[i].type == kNodeRegion) vertical = rs[i].region.regionKind == kRegionVerticalText;
    if (rs[i].type != kNodeLine) continue;
    std::vector<size_t> chars;
    Box lb;
    for (size_t j = i + 1; j < rs.size() && rs[j].type == kNodeChar; ++j) {
      const PsRect& r = rs[j].chr.rect;
      // A character with an empty rectangle is neither counted against the cut nor given a new
      // box.
      if (r.right <= r.left || r.bottom <= r.top) continue;
      chars.push_back(j);
      lb = lb.Empty() ? Box{r.left, r.top, r.right, r.bottom}
                      : Box{std::min(lb.left, r.left), std::min(lb.top, r.top), std::max(lb.right, r.right),
                            std::max(lb.bottom, r.bottom)};
    }
    if (chars.empty()) continue;
    // The line's ink: components whose centre lies in its box.
    ocr::TextLine tl;
    tl.vertical = vertical;
    // A component centred in the line may begin left of it, but by no more than the widest
    // component. With lb.left 500 and maxWidth 80 the search starts at 420, and so finds one from
    // 470 to 550, whose centre is 510.
    auto it = std::lower_bound(byLeft.begin(), byLeft.end(), lb.left - maxWidth, [&](int32_t c, int32_t v) {
      return ink.components[c].box.left < v;
    });
    Box inkBox;
    for (; it != byLeft.end() && ink.components[*it].box.left < lb.right; ++it) {
      const Box& b = ink.components[*it].box;
      const int32_t cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
      // The right and bottom edges are exclusive, so a centre on the edge shared by two abutting
      // line boxes belongs to one of them.
      if (cx < lb.left || cx >= lb.right || cy < lb.top || cy >= lb.bottom) continue;
      tl.components.push_back(*it);
      inkBox = inkBox.Empty() ? b
                              : Box{std::min(inkBox.left, b.left), std::min(inkBox.top, b.top),
                                    std::max(inkBox.right, b.right), std::max(inkBox.bottom, b.bottom)};
    }
    if (tl.components.empty()) continue;
    tl.box = inkBox;
    // The extent across the line: the width of the ink for a vertical line, its height for a
    // horizontal one.
    tl.size = vertical ? inkBox.right - inkBox.left : inkBox.bottom - inkBox.top;
    std::vector<ocr::CharClass> expected;
    for (size_t j : chars) expected.push_back(ClassOf(rs[j].chr.code, vertical));
    const std::vector<Box> cut = ocr::CutCharacters(ink, tl, expected);
    // cut[k] is paired with chars[k] by position alone, so with unequal counts the boxes would
    // land on the wrong characters.
    if (cut.size() != chars.size()) continue;
    // Along the line the ink; across it the band the repairs gave, which
    // keeps the line's characters one size.
    for (size_t k = 0; k < chars.size(); ++k) {
      PsRect& r = rs[chars[k]].chr.rect;
      if (vertical) {
        r.top = cut[k].top;
        r.bottom = cut[k].bottom;
      } else {
        r.left = cut[k].left;
        r.right = cut[k].right;
      }
    }
    stats.inkBoxChars += static_cast<int32_t>(chars.size());
    ++stats.inkBoxLines;
  }
  return true;
}

}  // namespace pagestruct::import
