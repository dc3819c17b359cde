// The same page twice gives the same result code and the same bytes.
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  psfuzz::Input a, b;
  if (!psfuzz::Decode(data, size, a) || !psfuzz::Decode(data, size, b)) return 0;
  const int32_t ra = UnderstandDocStruct(&a.params);
  const int32_t rb = UnderstandDocStruct(&b.params);
  if (ra != rb) std::abort();
  if (ra == kDocOk) {
    if (a.params.nodeCount != b.params.nodeCount) std::abort();
    if (std::memcmp(a.params.nodes, b.params.nodes, static_cast<size_t>(a.params.nodeCount) * 32) != 0) std::abort();
    SafeFreeNodes(a.params.nodes);
    SafeFreeNodes(b.params.nodes);
  }
  return 0;
}
