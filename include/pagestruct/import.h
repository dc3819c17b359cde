// pagestruct/import.h - pages read from recogniser output files
//
// Reads Tesseract's hOCR (best with `-c hocr_char_boxes=1`) and ALTO, and
// the hOCR, ALTO and PAGE XML files that pagestruct itself writes, into
// the records and page values of one page. The format is found from the
// content, not the file name.
//
// Tesseract's output is repaired on the way in (orientation from the
// geometry, gutter cuts and re-joined lines, uniform boxes, vertical
// boxes, noise, regions, spaces; docs/import.md gives each rule and why).
// pagestruct's own files are read as they are, so that writing a page and
// reading it back gives the same records.
//
//   pagestruct::ImportResult r = pagestruct::ImportFile("page.hocr");
//   if (!r.ok) std::cerr << r.error << '\n';
//   for (const std::string& w : r.warnings) std::cerr << w << '\n';
//   pagestruct::Document doc = pagestruct::Analyze(r.page);
//
// Link with the CMake target pagestruct::import (C++20).
#ifndef PAGESTRUCT_IMPORT_H
#define PAGESTRUCT_IMPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "pagestruct/document.h"

namespace pagestruct {

enum class ImportFormat : uint8_t {
  kUnknown,
  kTesseractHocr,
  kTesseractAlto,
  kHocr,     // pagestruct's own hOCR
  kAlto,     // pagestruct's own ALTO
  kPageXml,  // pagestruct's own PAGE XML
};

// "tesseract-hocr", "tesseract-alto", "hocr", "alto", "page", "unknown".
const char* ImportFormatName(ImportFormat f);

// Why an import failed (ImportResult::status).
enum class ImportStatus : uint8_t {
  kOk,
  kUnreadable,     // the file cannot be opened or read, or is too large
  kMalformed,      // not well-formed XML, or a required attribute is unusable
  kUnknownFormat,  // XML, but none of the formats above
  kEmptyPage,      // a page without a single character or picture
};

struct ImportOptions {
  // Resolution to use when the file gives none (ALTO in pixels, hOCR
  // without scan_res); 0 takes the file's value or 300.
  int32_t resolution = 0;
  // Overrides the file's resolution when set.
  bool forceResolution = false;
  // Option bits of the analysis (PageInput::mode).
  uint16_t mode = 0;
  // Apply the repairs to Tesseract's output (always off for pagestruct's
  // own files, whose boxes are already exact).
  bool repair = true;
  // Keep Tesseract's separators (ocr_separator, GraphicalElement) as
  // picture regions; off by default, since they cost structure.
  bool separators = false;
  // The page image: each line's characters get their ink boxes where its
  // ink cuts into as many characters as it has (Tesseract's files only).
  std::string image;
  // Files larger than this are refused.
  uint64_t maxBytes = 256u << 20;
};

// What the repairs did, for the user and for measuring.
struct ImportStats {
  int32_t blocks = 0, lines = 0, chars = 0;  // as read
  int32_t wordBoxChars = 0;      // characters cut from their word box (no character boxes)
  int32_t rotatedDropped = 0;    // lines recognised rotated that the geometry calls horizontal
  int32_t rotatedDroppedChars = 0;
  int32_t orientationFlips = 0;  // lines whose orientation the geometry changed
  int32_t gutterCuts = 0;        // lines cut at a wide gap
  int32_t strayMarks = 0;        // misread marks standing alone in a gutter that was cut, dropped
  int32_t joins = 0;             // pieces joined onto another line
  int32_t duplicateGlyphs = 0;   // second readings of a glyph (overlapping blocks) left out
  int32_t noiseDropped = 0;      // lines dropped as noise
  int32_t noiseDroppedChars = 0;
  int32_t spaces = 0;            // spaces inserted from gaps
  int32_t fullLines = 0;         // lines broken short by the line breaker, carried to the line end (page.trueBoxes keeps their true boxes)
  int32_t loneGlyphs = 0;        // lines of one body-size glyph, given small type for the analysis (page.trueBoxes keeps their true boxes)
  int32_t inkBoxLines = 0, inkBoxChars = 0;  // given their ink boxes from ImportOptions::image
  int32_t outLines = 0, outChars = 0, outRegions = 0;
};

struct ImportResult {
  bool ok = false;
  ImportStatus status = ImportStatus::kOk;
  std::string error;  // names the file and, where known, the line of the file or the element
  std::vector<std::string> warnings;
  ImportFormat format = ImportFormat::kUnknown;
  PageInput page;
  // The characters' host values carry a recogniser's confidences, as
  // FormatOptions::confidences and `pagestruct ocr` have them: charData1 =
  // confidence x 100 (0..10000), charData2 = the symbol's index on the page
  // (its ordinal in the file). Inserted spaces have charData1 0 and
  // charData2 -1.
  bool confidences = false;
  // pagestruct's own files: the output records the file was written from,
  // byte for byte where the format carries them (empty for Tesseract's
  // files). page then holds the input records they imply (Page, Region,
  // Cell, Line, Char), to analyse again.
  std::vector<UdaNode> records;
  // The page image the file names, as it names it (may be empty).
  std::string imageFile;
  ImportStats stats;
};

// Reads one file. Never throws for bad input; std::bad_alloc may escape.
ImportResult ImportFile(const std::string& path, const ImportOptions& options = {});
// The same for a file already in memory; name is used in messages.
ImportResult ImportBuffer(const std::string& content, const std::string& name,
                          const ImportOptions& options = {});

}  // namespace pagestruct

#endif  // PAGESTRUCT_IMPORT_H
