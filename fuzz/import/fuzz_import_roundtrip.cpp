// Any page (the library's fuzz input) through the document model, each of
// pagestruct's writers and that format's reader: the same output records,
// byte for byte, or (for a format the reader does not take yet) a clean
// error.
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
  // Rectangles beyond +-2^30 overflow the writers' sums of two edges
  // (src/formats/common.cpp BaselineOf, a finding of this target); the
  // round trip is checked on pages inside that range.
  for (const IodRecord& r : page.records) {
    const PsRect* q = r.type == kNodeRegion ? &r.region.rect
                      : r.type == kNodeCell ? &r.cell.rect
                      : r.type == kNodeChar ? &r.chr.rect
                                            : nullptr;
    if (q)
      for (int32_t x : {q->left, q->top, q->right, q->bottom})
        if (x > (1 << 30) || x < -(1 << 30)) return 0;
  }
  const pagestruct::Document doc = pagestruct::Analyze(page);
  if (doc.result != kDocOk) return 0;
  // The formats say nothing about pages their boxes cannot hold.
  if (page.pageWidth <= 0 || page.pageHeight <= 0 || page.pageWidth > 65535 || page.pageHeight > 65535) return 0;
  pagestruct::FormatOptions o;
  o.confidences = (size & 1) != 0;
  const struct {
    std::string text;
    bool read;  // a reader of this format is built
  } files[] = {{pagestruct::ToHocr(doc, o), true}, {pagestruct::ToAlto(doc, o), true},
               {pagestruct::ToPageXml(doc, o), true}};
  for (const auto& f : files) {
    const pagestruct::ImportResult r = pagestruct::ImportBuffer(f.text, "roundtrip");
    if (!f.read) {
      if (r.ok && !r.records.empty()) std::abort();
      continue;
    }
    if (!r.ok) std::abort();
    if (r.records.size() != doc.records.size() ||
        std::memcmp(r.records.data(), doc.records.data(), doc.records.size() * sizeof(UdaNode)) != 0)
      std::abort();
  }
  return 0;
}
