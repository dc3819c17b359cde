// Readers of the XML formats into a RawPage.
#pragma once

#include <pugixml.hpp>
#include <string>

#include "raw_page.h"

namespace pagestruct::import {

// Which format a parsed document is, from its root element and producer.
ImportFormat DetectFormat(const pugi::xml_document& doc);

// Each reader fills page and adds warnings; on failure it sets the result's
// status and error (without the file name, which the caller adds).
void ReadHocr(const pugi::xml_document& doc, RawPage& page, ReadResult& result);
void ReadAlto(const pugi::xml_document& doc, const ImportOptions& options, RawPage& page,
              ReadResult& result);
void ReadPageXml(const pugi::xml_document& doc, RawPage& page, ReadResult& result);

}  // namespace pagestruct::import
