// Any byte stream as a page through the document model: the same result
// and the same records as the C API, and a tree that stands for every
// record exactly once, in order.
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "pagestruct/document.h"

namespace {

bool Walk(const pagestruct::Node& n, int32_t& next) {
  if (n.recordCount > 0) {
    if (n.record != next) return false;
    next += n.recordCount;
  }
  for (const pagestruct::Node& c : n.children) {
    if (!Walk(c, next)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  psfuzz::Input in;
  if (!psfuzz::Decode(data, size, in)) return 0;
  pagestruct::PageInput page;
  page.records = in.records;
  page.resolution = in.params.resolution;
  page.pageWidth = in.params.pageWidth;
  page.pageHeight = in.params.pageHeight;
  page.mode = in.params.mode;
  const int32_t rc = UnderstandDocStruct(&in.params);
  const pagestruct::Document doc = pagestruct::Analyze(page);
  if (doc.result != rc) std::abort();
  if (rc != kDocOk) return 0;
  if (doc.records.size() != static_cast<size_t>(in.params.nodeCount) ||
      std::memcmp(doc.records.data(), in.params.nodes, doc.records.size() * sizeof(UdaNode)) != 0) {
    std::abort();
  }
  SafeFreeNodes(in.params.nodes);
  int32_t next = 0;
  if (!Walk(doc.root, next) || next != static_cast<int32_t>(doc.records.size())) std::abort();
  return 0;
}
