// Little-endian integers on byte streams, for the inspection stream forms.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

namespace ps {

inline void PutU16(std::ostream& os, uint16_t v) {
  const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  os.write(b, 2);
}
inline uint16_t GetU16(std::istream& is) {
  unsigned char b[2] = {0, 0};
  is.read(reinterpret_cast<char*>(b), 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline void PutI32(std::ostream& os, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  const char b[4] = {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                     static_cast<char>(u >> 24)};
  os.write(b, 4);
}
inline int32_t GetI32(std::istream& is) {
  unsigned char b[4] = {0, 0, 0, 0};
  is.read(reinterpret_cast<char*>(b), 4);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

// The stream form the XOD and the SLD share: the three page values (4
// bytes each), then the tree's own form. Reading clears the tree first.
template <typename PageTree>
void WritePageTree(std::ostream& os, const PageTree& t) {
  PutI32(os, t.resolution);
  PutI32(os, t.pageWidth);
  PutI32(os, t.pageHeight);
  t.nodes.Write(os);
}
template <typename PageTree>
void ReadPageTree(std::istream& is, PageTree& t) {
  t.Clear();
  t.resolution = GetI32(is);
  t.pageWidth = GetI32(is);
  t.pageHeight = GetI32(is);
  t.nodes.Read(is);
}

}  // namespace ps
