// pagestruct/formats.h - a Document in the standard OCR formats and in the
// tool's own JSON and text forms.
//
// Each writer returns the whole file as UTF-8. The XML writers produce
// documents that validate against the official schemas (hOCR 1.2 as XHTML,
// ALTO 4.4, PAGE 2019-07-15); docs/formats.md says how the tree maps onto
// each and what a format cannot say.
//
// Link with the CMake target pagestruct::formats (C++20).
#ifndef PAGESTRUCT_FORMATS_H
#define PAGESTRUCT_FORMATS_H

#include <string>

#include "pagestruct/document.h"

namespace pagestruct {

struct FormatOptions {
  // The page image the coordinates refer to, as the file names it
  // (hOCR "image", ALTO sourceImageInformation, PAGE imageFilename).
  std::string imageFile;
  // Set when the characters' host values carry a recogniser's confidence:
  // charData1 is the confidence x 100 (0..10000) and charData2 the index
  // of the recogniser's symbol. The writers then write them as confidences (hOCR x_wconf and
  // x_confs, ALTO WC, PAGE TextEquiv@conf).
  bool confidences = false;
  // Written into the files that name their producer.
  std::string producer = "pagestruct";
};

std::string ToHocr(const Document& doc, const FormatOptions& options = {});
std::string ToAlto(const Document& doc, const FormatOptions& options = {});
std::string ToPageXml(const Document& doc, const FormatOptions& options = {});

}  // namespace pagestruct

#endif  // PAGESTRUCT_FORMATS_H
