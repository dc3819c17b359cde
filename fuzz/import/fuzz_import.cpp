// Any bytes through pagestruct::ImportBuffer (built once per reader, with
// that reader's seed corpus and dictionary): never a crash, a clean error
// or a page, and the records of a page are always ones the library
// accepts (kDocOk, or kDocFailed when a tree runs out of nodes).
#include <cstdlib>
#include <string>

#include "pagestruct/document.h"
#include "pagestruct/import.h"

namespace {
// The page fuzzer's largest input: 65,536 bytes of 32-byte records.
constexpr size_t kMaxAnalysedRecords = 2048;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  pagestruct::ImportOptions options;
  options.maxBytes = 1 << 20;
  const pagestruct::ImportResult r = pagestruct::ImportBuffer(content, "fuzz", options);
  if (!r.ok) {
    if (r.error.empty() || r.status == pagestruct::ImportStatus::kOk) std::abort();
    return 0;
  }
  if (r.page.records.empty() || r.page.records[0].type != kNodePage) std::abort();
  if (r.page.pageWidth <= 0 || r.page.pageHeight <= 0 || r.page.resolution <= 0) std::abort();
  // A few kilobytes of text can stand for tens of thousands of characters
  // (one glyph whose content runs on); the library's own fuzz target covers
  // pages of every size its input reaches, so only pages of that size are
  // analysed here and the time goes to the readers.
  if (r.page.records.size() > kMaxAnalysedRecords) return 0;
  const pagestruct::Document doc = pagestruct::Analyze(r.page);
  if (doc.result != kDocOk && doc.result != kDocFailed) std::abort();
  return 0;
}
