// The tool's own output forms of an analysed page, built from the
// document model: the JSON tree, the outline (`text`) and the plain text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pagestruct/document.h"

namespace pstool {

// The model as nested JSON objects: "kind", "box" (image coordinates),
// "libraryBox", "records" [first, count], "order", the kind's own fields
// with enumerations named beside their numbers, and "children".
nlohmann::ordered_json DocumentTree(const pagestruct::Document& doc);

// An outline: one line per container with its kind, reading order and box,
// and the text of each line in UTF-8 under its paragraph.
std::string DocumentOutline(const pagestruct::Document& doc, bool headers = true);

// The text in reading order: a line break per line, a blank line between
// paragraphs and blocks, "[header]", "[footer]" and "[title]" before those;
// headers and footers left out when headers is false.
std::string DocumentPlain(const pagestruct::Document& doc, bool headers = true);

struct FormOptions {
  bool headers = true;        // text, plain: keep running headers and footers
  bool pretty = false;        // json, tree: indented
  bool manyToStream = false;  // one of several pages on one stream: JSON Lines, named pages
  std::string input;          // the page's name, for manyToStream
  std::string imageFile;      // hocr, alto, page
  bool confidences = false;   // hocr, alto, page: charData1 is a confidence x 100
  std::string created;        // page: the creation time (empty: now)
};

// One analysed page (result kDocOk) in one of the tool's formats: text,
// plain, json, tree, records, listing, hocr, alto or page. False for an
// unknown format. This is what `pagestruct analyze --format F` writes, and
// what the Python module's tool forms give.
bool RenderForm(const pagestruct::Document& doc, const std::string& format, const FormOptions& opt,
                std::string& out);

}  // namespace pstool
