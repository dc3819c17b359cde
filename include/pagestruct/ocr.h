// pagestruct/ocr.h - pages recognised from images by Tesseract
//
// Finds the text lines of a page image from its ink, has Tesseract (its
// C++ API, Debian's libtesseract) read each line on its own, cuts every
// line's ink into character boxes, and returns the page as the records
// and page values the analysis takes.
//
//   pagestruct::OcrOptions o;
//   o.languages = "kor";                       // Tesseract language names
//   pagestruct::OcrResult r = pagestruct::Recognise("page.png", o);
//   if (!r.ok) std::cerr << r.error << '\n';
//   for (const pagestruct::OcrPage& p : r.pages)
//     if (p.ok) pagestruct::Document doc = pagestruct::Analyze(p.page);
//
// A Recogniser keeps its Tesseract models loaded between images; use one
// per thread. docs/tesseract.md gives the method and its measured figures.
//
// Link with the CMake target pagestruct::ocr (C++20).
#ifndef PAGESTRUCT_OCR_H
#define PAGESTRUCT_OCR_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pagestruct/document.h"

namespace pagestruct {

enum class OcrWriting : uint8_t {
  kAuto,        // each page's direction from its ink
  kHorizontal,  // horizontal lines only; no vertical models loaded
  kVertical,    // vertical body text (running heads may still be horizontal)
};

struct OcrOptions {
  // Tesseract's language names, joined by '+' as Tesseract takes them
  // ("kor", "jpn", "chi_sim+eng"). Vertical lines are read with each
  // language's _vert model. Alternatives joined by ',' ("kor,jpn") are
  // chosen between per page by how confidently each reads a sample of
  // its lines.
  std::string languages = "kor";
  OcrWriting writing = OcrWriting::kAuto;
  // Dots per inch when > 0; otherwise the file's, or 300 with a warning.
  int32_t dpi = 0;
  // Option bits of the analysis (PageInput::mode).
  uint16_t mode = 0;
  // Tesseract's tessdata folder; empty for its own default.
  std::string tessdata;
};

enum class OcrStatus : uint8_t {
  kOk,
  kUnreadable,       // the image cannot be opened or decoded
  kMissingLanguage,  // a language's model is not installed
  kEmptyPage,        // no ink, or nothing Tesseract could read
  kFailed,           // Tesseract failed on the page
};

// What the recognition did, for the user and for measuring.
struct OcrStats {
  int32_t lines = 0;          // lines found in the ink
  int32_t verticalLines = 0;
  int32_t readLines = 0;      // lines Tesseract read something in
  int32_t chars = 0;          // characters, spaces left out
  int32_t inkBoxChars = 0;    // characters given their ink box
  int32_t pictures = 0, rules = 0;
  int32_t regions = 0;
  int32_t fullLines = 0;       // lines broken short by the line breaker, carried to the line end (page.trueBoxes keeps their true boxes)
  bool vertical = false;      // the page's main direction
  std::string language;       // the language read with
};

struct OcrPage {
  bool ok = false;
  OcrStatus status = OcrStatus::kOk;
  std::string error;  // names the file and the page
  std::vector<std::string> warnings;
  int32_t index = 0;  // 0-based page of the file (multi-page TIFF)
  // The records: a Page, a Region per block of lines (and one per
  // picture), its Lines and their Chars. The characters' host values
  // carry Tesseract's confidences: charData1 = symbol confidence x 100
  // (0..10000), charData2 = the symbol's index on the page; an inserted
  // space has the lower confidence of its neighbours and index -1.
  // FormatOptions::confidences writes them as confidences.
  PageInput page;
  OcrStats stats;
};

struct OcrResult {
  bool ok = false;  // the file was read; each page says how it went
  OcrStatus status = OcrStatus::kOk;
  std::string error;
  std::vector<OcrPage> pages;
};

// Holds the Tesseract models of one set of options. Not for several
// threads at once.
class Recogniser {
 public:
  explicit Recogniser(const OcrOptions& options = {});
  ~Recogniser();
  Recogniser(const Recogniser&) = delete;
  Recogniser& operator=(const Recogniser&) = delete;

  // Every page of a PNG, JPEG or (multi-page) TIFF file. Never throws for
  // bad input; std::bad_alloc may escape.
  OcrResult Recognise(const std::string& imagePath);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A Recogniser made for one file.
OcrResult Recognise(const std::string& imagePath, const OcrOptions& options = {});

// The Debian package that installs a Tesseract language
// ("kor_vert" -> "tesseract-ocr-kor-vert").
std::string TesseractLanguagePackage(const std::string& language);

}  // namespace pagestruct

#endif  // PAGESTRUCT_OCR_H
