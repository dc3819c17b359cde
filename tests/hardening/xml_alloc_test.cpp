// pugixml's own allocations made to fail in turn, in the three writers and
// in the readers of their output. pugixml signals a failed allocation only
// by an empty node, a false return or a parse status, and goes on; a writer
// that did not check came out with elements missing and no error. Each
// run must give the normal bytes (or records) or throw std::bad_alloc, and
// leave no pugixml block allocated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "pagestruct/formats.h"
#include "pagestruct/import.h"
#include "synth.h"

namespace {

using pagestruct::Format;

int64_t g_failAt = 0;  // 1 = the next pugixml allocation
int64_t g_count = 0;
int64_t g_live = 0;

void* Allocate(size_t n) {
  if (++g_count == g_failAt) return nullptr;
  void* p = std::malloc(n);
  if (p != nullptr) ++g_live;
  return p;
}
void Deallocate(void* p) {
  if (p != nullptr) --g_live;
  std::free(p);
}

// pugixml's allocations counted, and the k-th failed, while alive.
struct PugiFailScope {
  explicit PugiFailScope(int64_t k) {
    g_failAt = k;
    g_count = 0;
    g_live = 0;
    pugi::set_memory_management_functions(Allocate, Deallocate);
  }
  ~PugiFailScope() { pugi::set_memory_management_functions(std::malloc, std::free); }
};

pagestruct::Document SmallDocument(const std::string& kind) {
  pstool::SynthOptions opt;
  opt.kind = kind;
  opt.targetChars = 300;
  pstool::SynthPage sp;
  std::string error;
  EXPECT_TRUE(pstool::Synthesize(opt, sp, error)) << error;
  return pagestruct::Analyze({sp.records, sp.resolution, sp.pageWidth, sp.pageHeight, 0});
}

// Calls make(k) for every k up to the last allocation of a normal run:
// each must give `expected` or throw std::bad_alloc, and free everything.
template <typename Make>
void Sweep(const std::string& what, const Make& make, const std::string& expected) {
  int64_t total;
  {
    PugiFailScope none(0);
    ASSERT_EQ(make(), expected) << what;
    total = g_count;
  }
  ASSERT_GT(total, 0) << what;
  int thrown = 0;
  for (int64_t k = 1; k <= total; ++k) {
    PugiFailScope fail(k);
    std::string got;
    bool threw = false;
    try {
      got = make();
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    thrown += threw;
    EXPECT_TRUE(threw || got == expected) << what << ": allocation " << k << " of " << total
                                          << " failed, and the output came out different, with no error";
    EXPECT_EQ(g_live, 0) << what << ": allocation " << k << " left pugixml blocks allocated";
  }
  EXPECT_GT(thrown, 0) << what;
}

TEST(XmlAllocation, WritersThrowInsteadOfDroppingElements) {
  for (const std::string kind : {"columns", "table", "vertical"}) {
    const pagestruct::Document doc = SmallDocument(kind);
    pagestruct::FormatOptions o;
    o.created = "2026-01-01T00:00:00Z";
    for (Format f : {Format::kHocr, Format::kAlto, Format::kPage}) {
      std::string expected = pagestruct::Write(doc, f, o);
      Sweep(kind + " " + pagestruct::FormatName(f), [&] { return pagestruct::Write(doc, f, o); }, expected);
    }
  }
}

TEST(XmlAllocation, ReadersThrowInsteadOfCallingTheFileMalformed) {
  const pagestruct::Document doc = SmallDocument("columns");
  pagestruct::FormatOptions o;
  o.created = "2026-01-01T00:00:00Z";
  for (Format f : {Format::kHocr, Format::kAlto, Format::kPage}) {
    const std::string file = pagestruct::Write(doc, f, o);
    auto read = [&] {
      const pagestruct::ImportResult r = pagestruct::ImportBuffer(file, "p");
      std::string key = r.ok ? "ok " : "failed " + r.error;
      key.append(reinterpret_cast<const char*>(r.records.data()), r.records.size() * sizeof(UdaNode));
      return key;
    };
    const std::string expected = read();
    ASSERT_EQ(expected.substr(0, 3), "ok ") << expected;
    Sweep(std::string("reading ") + pagestruct::FormatName(f), read, expected);
  }
}

}  // namespace
