// Small parsing helpers shared by the readers.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "pagestruct/document.h"

namespace pagestruct::import {

// An hOCR title attribute: "bbox 1 2 3 4; x_wconf 96; image \"a.png\"".
class Title {
 public:
  explicit Title(std::string_view text) : text_(text) {}
  // The numbers after key; false when the key is absent or a value is
  // not a finite number.
  bool Numbers(std::string_view key, std::vector<double>& out) const;
  bool Number(std::string_view key, double& out) const;
  bool BoxOf(std::string_view key, Box& box) const;
  bool Quoted(std::string_view key, std::string& out) const;

 private:
  bool Find(std::string_view key, std::string_view& rest) const;
  std::string_view text_;
};

// A finite number from an attribute; false when absent or unusable.
bool AttrNumber(const pugi::xml_node& n, const char* name, double& out);

// A coordinate clamped into the record's range.
int32_t ClampCoord(double v);

}  // namespace pagestruct::import
