// JSON forms of pages and records for the pagestruct tool.
//
// A page document (docs/page.schema.json):
//   {"resolution": 300, "pageWidth": 2480, "pageHeight": 3508, "mode": 0,
//    "records": [{"type": "Page", ...}, {"type": "Region", "rect": [l,t,r,b],
//                 "regionKind": "horizontalText"}, {"type": "Line"},
//                {"type": "Char", "code": "가", "rect": [...]}, ...]}
// Output records come out as the same named objects, one per record.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "inspect.h"
#include "pagestruct/pagestruct.h"

namespace pstool {

// Parses a mode given as a number or as names joined by '+' or ','
// ("keep-regions", "word-rule"). False with error set on a bad value.
bool ParseMode(const std::string& text, uint16_t& mode, std::string& error);

// Reads a page document. On a bad document returns false with error
// naming the record index and field ("records[3].rect: ...").
bool PageFromJson(const nlohmann::ordered_json& doc, PageInput& page, std::string& error);

// Page values only (the sidecar of a raw record file).
bool PageValuesFromJson(const nlohmann::ordered_json& doc, PageInput& page, std::string& error);
nlohmann::ordered_json PageValuesToJson(const PageInput& page);

// The page document of a page (records as named objects).
nlohmann::ordered_json PageToJson(const PageInput& page);

// One record as a named object; the flat array of them.
nlohmann::ordered_json RecordToJson(const UdaNode& n);
nlohmann::ordered_json RecordsToJson(const UdaNode* nodes, int32_t count);

// The output records nested as their order and types imply.
nlohmann::ordered_json RecordsToTree(const UdaNode* nodes, int32_t count);

// The page's text in reading order, as UTF-8.
std::string RecordsToPlain(const UdaNode* nodes, int32_t count);

// A document with its "records" array one record per line, for files
// people read and diff.
std::string DumpDocument(const nlohmann::ordered_json& doc);
std::string DumpRecordArray(const nlohmann::ordered_json& records);

// One UTF-16 code unit as UTF-8 (lone surrogates become U+FFFD).
std::string Utf8(uint16_t code);

}  // namespace pstool
