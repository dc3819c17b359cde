/*
 * Streams the output records as a count and then their raw bytes. Read empties the array, sizes it
 * from the count and fills it from the top index down, matching the order in which Write emits
 * them.
 */
#include "trees/uda.h"

#include <cstring>

namespace ps {

void UDA::Write(std::ostream& os) const {
  const uint32_t n = static_cast<uint32_t>(nodes_.Count());
  // Low byte first whatever the host, so 3 records give 03 00 00 00, followed by records 2, 1 and
  // 0.
  const char head[4] = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                        static_cast<char>(n >> 24)};
  os.write(head, 4);
  for (int32_t i = nodes_.Count() - 1; i >= 0; --i) {
    os.write(reinterpret_cast<const char*>(&nodes_[i]), sizeof(UdaNode));
  }
}

void UDA::Read(std::istream& is) {
  Clear();
  unsigned char head[4] = {0, 0, 0, 0};
  is.read(reinterpret_cast<char*>(head), 4);
  if (!is) return;
  const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(head[0]) | (static_cast<uint32_t>(head[1]) << 8) |
                                         (static_cast<uint32_t>(head[2]) << 16) |
                                         (static_cast<uint32_t>(head[3]) << 24));
  // A count of FF FF FF FF becomes -1 and is refused before storage is requested.
  if (n < 0 || !nodes_.SetSize(n, -1)) {
    is.setstate(std::ios::failbit);
    return;
  }
  for (int32_t i = n - 1; i >= 0; --i) {
    UdaNode rec;
    std::memset(&rec, 0, sizeof rec);
    is.read(reinterpret_cast<char*>(&rec), sizeof rec);
    if (!is) {
      // A short stream leaves no half-read array behind.
      Clear();
      return;
    }
    nodes_[i] = rec;
  }
}

}  // namespace ps
