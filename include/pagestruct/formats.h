// pagestruct/formats.h - a Document in the standard OCR formats.
//
// Each writer returns the whole file as UTF-8. The XML writers produce
// documents that validate against the official schemas (hOCR 1.2 as XHTML
// 1.0 Transitional, ALTO 4.4, PAGE 2019-07-15); docs/formats.md says how the
// tree maps onto each, how the values that the markup cannot say are kept
// so that a reader gets the records back, and what a format cannot say.
//
//   pagestruct::FormatOptions o;
//   o.imageFile = "0001.png";
//   std::string xml = pagestruct::Write(doc, pagestruct::Format::kPage, o);
//
// A Document whose result is not kDocOk gives a valid file with an empty
// page. The writers never throw for any Document; std::bad_alloc may escape.
//
// Link with the CMake target pagestruct::formats (C++20).
#ifndef PAGESTRUCT_FORMATS_H
#define PAGESTRUCT_FORMATS_H

#include <string>
#include <string_view>

#include "pagestruct/document.h"

namespace pagestruct {

struct FormatOptions {
  // The page image the coordinates refer to, as the file names it
  // (hOCR "image", ALTO sourceImageInformation, PAGE imageFilename).
  std::string imageFile;
  // Set when the characters' host values carry a recogniser's confidence:
  // charData1 is the confidence x 100 (0..10000) and charData2 the index
  // of the recogniser's symbol. The writers then write them as confidences (hOCR x_wconf and
  // x_confs, ALTO WC and GC, PAGE TextEquiv@conf); a word's confidence is
  // the lowest of its characters'.
  bool confidences = false;
  // Written into the files that name their producer.
  std::string producer = "pagestruct";
  // PAGE Metadata Created and LastChange, an xsd:dateTime such as
  // "2026-12-25T06:00:00Z"; empty means the current time (UTC). Set it for
  // reproducible files. The other formats carry no time.
  std::string created;
};

// The creation time that reproducible builds ask for: the time
// SOURCE_DATE_EPOCH gives (whole seconds since 1970) as
// "2026-12-25T06:00:00Z", or empty (the current time) when it is unset or
// not such a number. `pagestruct analyze` and the Python module's tool
// forms set FormatOptions::created from it.
std::string CreatedFromEnvironment();

std::string ToHocr(const Document& doc, const FormatOptions& options = {});
std::string ToAlto(const Document& doc, const FormatOptions& options = {});
std::string ToPageXml(const Document& doc, const FormatOptions& options = {});

enum class Format : uint8_t { kHocr, kAlto, kPage };

// "hocr", "alto", "page".
const char* FormatName(Format format);
// The file name ending for the format: ".hocr", ".alto.xml", ".page.xml"
// (ALTO and PAGE are both XML; the double ending keeps the two apart in
// one output directory).
const char* FormatExtension(Format format);
// The format of a name FormatName gives; false for any other name.
bool ParseFormat(std::string_view name, Format& format);

// ToHocr, ToAlto or ToPageXml.
std::string Write(const Document& doc, Format format, const FormatOptions& options = {});

}  // namespace pagestruct

#endif  // PAGESTRUCT_FORMATS_H
