// Fuzz target of the page-document reader (pagestruct::ReadPageDocument):
// any bytes either give a page or a message naming what is wrong, never a
// crash; a page read is analysed, and reading is deterministic.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pagestruct/document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  pagestruct::PageInput page;
  std::string error;
  const bool ok = pagestruct::ReadPageDocument(text, page, error);
  if (ok != error.empty()) std::abort();  // a refusal always says why, a page never carries a message
  if (!ok) return 0;
  if (page.mode > 3) std::abort();  // out-of-range modes are refused
  pagestruct::PageInput again;
  std::string error2;
  if (!pagestruct::ReadPageDocument(text, again, error2) || again.records.size() != page.records.size()) std::abort();
  if (page.records.size() <= 2000) {
    const pagestruct::Document doc = pagestruct::Analyze(page);
    if (doc.result == kDocOk && doc.records.empty()) std::abort();
  }
  return 0;
}
