// The page-document reader behind pagestruct::ReadPageDocument, with the
// pieces the tool also needs: an already parsed document, the page values
// alone (the sidecar of a raw record file) and option bits given as text.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "pagestruct/document.h"

namespace pagestruct::model {

// Option bits as a number or as names joined by '+' or ','
// ("keep-regions", "word-rule"); only bits the library reads (0..3).
bool ParseMode(const std::string& text, uint16_t& mode, std::string& error);

// Parses JSON text, refusing duplicate keys ("page.records[3]: duplicate
// key 'rect'").
bool ParseJson(const std::string& text, nlohmann::ordered_json& doc, std::string& error);

// A parsed page document; error names the record index and field
// ("records[3].rect: ...").
bool PageFromJson(const nlohmann::ordered_json& doc, PageInput& page, std::string& error);

// Page values only: resolution, pageWidth, pageHeight, mode.
bool PageValuesFromJson(const nlohmann::ordered_json& doc, PageInput& page, std::string& error,
                        bool onlyValues = false);

}  // namespace pagestruct::model
