// Small parsing helpers shared by the readers.
#pragma once

#include <pugixml.hpp>
#include <limits>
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
  // The same without clamping: four integers in the 32-bit range.
  bool ExactBox(std::string_view key, Box& box) const;
  bool Quoted(std::string_view key, std::string& out) const;

 private:
  bool Find(std::string_view key, std::string_view& rest) const;
  std::string_view text_;
};

// An element's name without its namespace prefix ("alto:String": "String").
const char* LocalName(const char* name);

// True when n is an element of that local name, whatever its prefix.
bool Is(const pugi::xml_node& n, const char* name);

// True when n's class attribute names cls among its space-separated
// classes (hOCR's ocr_line, ocrx_word, ...).
bool HasClass(const pugi::xml_node& n, const char* cls);

// A finite number from an attribute; false when absent or unusable.
bool AttrNumber(const pugi::xml_node& n, const char* name, double& out);

// A number as an integer of type T, clamped into T's range (NaN gives 0).
template <class T>
T IntOf(double v) {
  if (!(v == v)) return T{0};
  const double lo = static_cast<double>(std::numeric_limits<T>::min());
  const double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (v <= lo) return std::numeric_limits<T>::min();
  if (v >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// A coordinate clamped into the record's range.
int32_t ClampCoord(double v);

}  // namespace pagestruct::import
