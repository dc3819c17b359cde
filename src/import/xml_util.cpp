/*
 * Reads hOCR title properties, attribute numbers, class lists and UTF-8 text for code that walks
 * pugixml nodes. The title lookups go through Find, which isolates the part that starts with the
 * wanted key; Numbers turns its words into doubles, and Number, BoxOf and ExactBox take what they
 * need from that list. These report failure by returning false. DecodeUtf8 has no failure result
 * and puts U+FFFD where the bytes are malformed.
 */
#include "xml_util.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "raw_page.h"

namespace pagestruct::import {
namespace {

// from_chars skips no blanks and takes no plus sign, so both are removed first. The whole text
// must then be consumed: "12.5" passes, "12px" fails. It does accept "inf" and "nan", hence the
// isfinite test.
bool ParseDouble(std::string_view s, double& out) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace

bool Title::Find(std::string_view key, std::string_view& rest) const {
  std::string_view t = text_;
  while (!t.empty()) {
    const size_t semi = t.find(';');
    std::string_view part = t.substr(0, semi);
    t = semi == std::string_view::npos ? std::string_view() : t.substr(semi + 1);
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t' || part.front() == '\n'))
      part.remove_prefix(1);
    // The key must end at a blank or at the end of the part, so "bbox" does not match "bboxes 1
    // 2". The first matching part wins.
    if (part.size() >= key.size() && part.substr(0, key.size()) == key &&
        (part.size() == key.size() || part[key.size()] == ' ' || part[key.size()] == '\t')) {
      rest = part.substr(key.size());
      return true;
    }
  }
  return false;
}

// The list is cleared only once the key is found; after a bad value it holds the numbers before
// it. A key without values succeeds with an empty list, so callers check the size.
bool Title::Numbers(std::string_view key, std::vector<double>& out) const {
  std::string_view rest;
  if (!Find(key, rest)) return false;
  out.clear();
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '\n')) ++i;
    size_t j = i;
    while (j < rest.size() && rest[j] != ' ' && rest[j] != '\t' && rest[j] != '\n') ++j;
    if (j > i) {
      double v;
      if (!ParseDouble(rest.substr(i, j - i), v)) return false;
      out.push_back(v);
    }
    i = j;
  }
  return true;
}

bool Title::Number(std::string_view key, double& out) const {
  std::vector<double> v;
  if (!Numbers(key, v) || v.empty()) return false;
  out = v[0];
  return true;
}

bool Title::BoxOf(std::string_view key, Box& box) const {
  std::vector<double> v;
  // Further numbers are ignored here, while ExactBox wants exactly four and refuses fractions:
  // 10.6 becomes 11 here and fails there.
  if (!Numbers(key, v) || v.size() < 4) return false;
  box.left = ClampCoord(v[0]);
  box.top = ClampCoord(v[1]);
  box.right = ClampCoord(v[2]);
  box.bottom = ClampCoord(v[3]);
  return true;
}

bool Title::ExactBox(std::string_view key, Box& box) const {
  std::vector<double> v;
  if (!Numbers(key, v) || v.size() != 4) return false;
  // The range is tested before the casts because converting an out-of-range double to int32_t is
  // undefined.
  for (double x : v)
    if (x != std::floor(x) || x < -2147483648.0 || x > 2147483647.0) return false;
  box = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
         static_cast<int32_t>(v[3])};
  return true;
}

bool Title::Quoted(std::string_view key, std::string& out) const {
  std::string_view rest;
  if (!Find(key, rest)) return false;
  const size_t a = rest.find('"');
  if (a == std::string_view::npos) return false;
  const size_t b = rest.find('"', a + 1);
  if (b == std::string_view::npos) return false;
  out = std::string(rest.substr(a + 1, b - a - 1));
  return true;
}

const char* LocalName(const char* name) {
  const char* c = std::strrchr(name, ':');
  return c ? c + 1 : name;
}

bool Is(const pugi::xml_node& n, const char* name) {
  return n.type() == pugi::node_element && std::strcmp(LocalName(n.name()), name) == 0;
}

bool HasClass(const pugi::xml_node& n, const char* cls) {
  const char* c = n.attribute("class").value();
  const size_t len = std::strlen(cls);
  for (const char* p = c; *p;) {
    while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
    const char* e = p;
    while (*e && *e != ' ' && *e != '\t' && *e != '\n') ++e;
    // Comparing the length as well keeps "ocr" from matching the class "ocr_line".
    if (static_cast<size_t>(e - p) == len && std::strncmp(p, cls, len) == 0) return true;
    p = e;
  }
  return false;
}

bool AttrNumber(const pugi::xml_node& n, const char* name, double& out) {
  const pugi::xml_attribute a = n.attribute(name);
  if (!a) return false;
  return ParseDouble(a.value(), out);
}

int32_t ClampCoord(double v) {
  // Coordinates beyond a million pixels mean nothing on a page; clamping
  // keeps all later arithmetic inside 32 bits.
  if (!(v > -1e6)) return -1000000;
  if (v > 1e6) return 1000000;
  return static_cast<int32_t>(std::lround(v));
}

// The lead byte gives the length and the top bits, and each continuation byte adds six: C3 A9
// gives 3, then (3 << 6) | 0x29 = 0xE9.
std::u32string DecodeUtf8(const std::string& s) {
  std::u32string out;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c >> 5) == 6) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c >> 3) == 30) {
      cp = c & 0x07;
      len = 4;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text gives one U+FFFD for all its remaining bytes.
    if (i + len > n) {
      out.push_back(0xFFFD);
      break;
    }
    bool good = true;
    for (int k = 1; k < len; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) {
        good = false;
        break;
      }
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values above 0x10FFFF are refused. Only one byte is skipped,
    // so decoding can pick up again at the next lead byte; C0 80 thus gives two U+FFFD.
    if (!good || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ||
        (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

}  // namespace pagestruct::import
