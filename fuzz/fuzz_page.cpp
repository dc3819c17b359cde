// Any byte stream as a page: the library returns one of its result codes,
// and on success well-nested output that SafeFreeNodes releases.
#include <cstdlib>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  psfuzz::Input in;
  if (!psfuzz::Decode(data, size, in)) return 0;
  UdaNode* const untouched = reinterpret_cast<UdaNode*>(&in);
  in.params.nodes = untouched;
  in.params.nodeCount = -7;
  const int32_t rc = UnderstandDocStruct(&in.params);
  switch (rc) {
    case kDocOk:
      if (!psfuzz::WellNested(in.params.nodes, in.params.nodeCount)) std::abort();
      if (SafeFreeNodes(in.params.nodes) != 0) std::abort();
      break;
    case kDocFailed:
    case kDocBadRecordKind:
    case kDocBadNesting:
      if (in.params.nodes != untouched || in.params.nodeCount != -7) std::abort();
      break;
    default:
      std::abort();
  }
  return 0;
}
