// Readers of pagestruct's own files back into their output records.
#pragma once

#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "pagestruct/pagestruct.h"

namespace pagestruct::import {

struct OwnRecords {
  std::vector<UdaNode> records;
  // Records that an input stream cannot hold where they stand: the
  // regions of the text blocks inside a table's cells.
  std::vector<size_t> notInput;
  int32_t width = 0, height = 0, resolution = 0;
  uint16_t mode = 0;
  bool resolutionKnown = false;
};

inline UdaNode Record(uint16_t type) {
  UdaNode r;
  std::memset(&r, 0, sizeof r);
  r.type = type;
  return r;
}

// False with a message naming the element at fault.
bool ReadOwnHocr(const pugi::xml_document& doc, OwnRecords& out, std::string& error);
bool ReadOwnAlto(const pugi::xml_document& doc, OwnRecords& out, std::string& error);
bool ReadOwnPage(const pugi::xml_document& doc, OwnRecords& out, std::string& error);

}  // namespace pagestruct::import
