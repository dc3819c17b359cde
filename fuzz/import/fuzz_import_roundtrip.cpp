// Any page (the library's fuzz input) through the document model, each of
// pagestruct's writers and that format's reader: the same output records,
// byte for byte. Rectangles near the 32-bit limits are kept: the writers'
// sums of two edges once overflowed there (regressions/roundtrip_huge_coords).
#include <cstdlib>
#include <cstring>

#include "../fuzz_input.h"
#include "pagestruct/document.h"
#include "pagestruct/formats.h"
#include "pagestruct/import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  psfuzz::Input in;
  if (!psfuzz::Decode(data, size, in)) return 0;
  pagestruct::PageInput page;
  page.records = in.records;
  page.resolution = in.params.resolution;
  page.pageWidth = in.params.pageWidth;
  page.pageHeight = in.params.pageHeight;
  page.mode = in.params.mode;
  const pagestruct::Document doc = pagestruct::Analyze(page);
  if (doc.result != kDocOk) return 0;
  // The formats say nothing about pages their boxes cannot hold.
  if (page.pageWidth <= 0 || page.pageHeight <= 0 || page.pageWidth > 65535 || page.pageHeight > 65535) return 0;
  pagestruct::FormatOptions o;
  o.confidences = (size & 1) != 0;
  const struct {
    std::string text;
    bool exact;  // the format carries every value of these records
  } files[] = {{pagestruct::ToHocr(doc, o), true},
               {pagestruct::ToAlto(doc, o), true},
               // PAGE has no place for a resolution that is not positive.
               {pagestruct::ToPageXml(doc, o), page.resolution > 0}};
  for (const auto& f : files) {
    const pagestruct::ImportResult r = pagestruct::ImportBuffer(f.text, "roundtrip");
    if (!f.exact) {
      if (r.ok) std::abort();  // a clean error, never other records
      continue;
    }
    // PAGE gives a header's, column set's or many-paragraph block's box only
    // as the union of its regions; where all of those are empty it says so.
    if (!r.ok && r.format == pagestruct::ImportFormat::kPageXml &&
        r.error.find("rectangle is not in the file") != std::string::npos)
      continue;
    if (!r.ok) std::abort();
    if (r.records.size() != doc.records.size() ||
        std::memcmp(r.records.data(), doc.records.data(), doc.records.size() * sizeof(UdaNode)) != 0)
      std::abort();
  }
  return 0;
}
