/*
 * Maps each format to its name and file extension, finds a format by name, and hands a document to
 * the matching writer; a value outside the enum gives "?" or an empty string.
 */
#include "pagestruct/formats.h"

namespace pagestruct {

const char* FormatName(Format format) {
  switch (format) {
    case Format::kHocr: return "hocr";
    case Format::kAlto: return "alto";
    case Format::kPage: return "page";
  }
  return "?";
}

const char* FormatExtension(Format format) {
  switch (format) {
    case Format::kHocr: return ".hocr";
    case Format::kAlto: return ".alto.xml";
    case Format::kPage: return ".page.xml";
  }
  return "";
}

// The match is exact and case-sensitive, and format keeps its old value on failure.
bool ParseFormat(std::string_view name, Format& format) {
  for (Format f : {Format::kHocr, Format::kAlto, Format::kPage}) {
    if (name == FormatName(f)) {
      format = f;
      return true;
    }
  }
  return false;
}

std::string Write(const Document& doc, Format format, const FormatOptions& options) {
  switch (format) {
    case Format::kHocr: return ToHocr(doc, options);
    case Format::kAlto: return ToAlto(doc, options);
    case Format::kPage: return ToPageXml(doc, options);
  }
  return {};
}

}  // namespace pagestruct
