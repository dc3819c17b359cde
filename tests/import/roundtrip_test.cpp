// Records -> document model -> pagestruct's writer -> its reader ->
// records: the same bytes, on synthetic pages of every kind and mode,
// skewed too, and on imported Tesseract pages.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "pagestruct/document.h"
#include "pagestruct/formats.h"
#include "pagestruct/import.h"
#include "synth.h"
#include "../../fuzz/fuzz_input.h"
#include "page_io.h"
#include <fstream>
#include <iterator>

namespace {

// The index of the first record that differs, or -1.
long FirstDifference(const std::vector<UdaNode>& a, const std::vector<UdaNode>& b) {
  // The whole record is compared as raw bytes, so a difference in any field counts, also one that
  // the record's type does not use.
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(UdaNode)) != 0) return static_cast<long>(i);
  // When one list is a prefix of the other, the result is the shorter length: 5 records against 7
  // give 5. That index exists only in the longer list, so a caller must check it against each size
  // before using it.
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

// The ASSERT macros here return from this helper only, so a caller's loop goes on with its next
// page. A fatal failure for one writer also leaves the writers after it untried for that page.
void ExpectRoundTrip(const pagestruct::PageInput& in, const std::string& what) {
  const pagestruct::Document doc = pagestruct::Analyze(in);
  ASSERT_EQ(doc.result, kDocOk) << what;
  pagestruct::FormatOptions o;
  o.confidences = true;
  // Each writer is paired with the format its output must be recognised as. The reader is not told
  // the format, so the table also tests detection.
  struct Writer {
    const char* name;
    std::string (*write)(const pagestruct::Document&, const pagestruct::FormatOptions&);
    pagestruct::ImportFormat format;
  } writers[] = {{"hocr", pagestruct::ToHocr, pagestruct::ImportFormat::kHocr},
                 {"alto", pagestruct::ToAlto, pagestruct::ImportFormat::kAlto},
                 {"page", pagestruct::ToPageXml, pagestruct::ImportFormat::kPageXml}};
  for (const Writer& w : writers) {
    const pagestruct::ImportResult r = pagestruct::ImportBuffer(w.write(doc, o), what + "." + w.name);
    // Without a positive resolution the PAGE import has to fail and name the attribute. Nothing
    // was read, so the comparisons below are skipped, while hOCR and ALTO must still carry such a
    // page.
    if (w.format == pagestruct::ImportFormat::kPageXml && in.resolution <= 0) {  // PAGE cannot say it
      EXPECT_FALSE(r.ok) << what;
      EXPECT_NE(r.error.find("imageXResolution"), std::string::npos) << r.error;
      continue;
    }
    // Only this one message, and only from PAGE, is tolerated. Any other failed import reaches the
    // ASSERT below.
    if (!r.ok && w.format == pagestruct::ImportFormat::kPageXml &&
        r.error.find("rectangle is not in the file") != std::string::npos)
      continue;  // a zone of empty regions: its box is not in PAGE
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.format, w.format) << what;
    EXPECT_EQ(r.page.pageWidth, in.pageWidth) << what;
    EXPECT_EQ(r.page.resolution, in.resolution) << what;
    EXPECT_EQ(r.page.mode, in.mode) << what;
    // A wrong count is not fatal, so that the search below can still show where the lists part.
    EXPECT_EQ(r.records.size(), doc.records.size()) << what << " " << w.name;
    const long d = FirstDifference(r.records, doc.records);
    // The index is checked against each list separately. If one list ended early, its text is left
    // blank and the other shows the extra record.
    EXPECT_EQ(d, -1) << what << " " << w.name << "\n read:    "
                     << (d >= 0 && d < static_cast<long>(r.records.size()) ? pstool::FormatRecord(r.records[d]) : "")
                     << "\n written: "
                     << (d >= 0 && d < static_cast<long>(doc.records.size()) ? pstool::FormatRecord(doc.records[d]) : "");
    // The records imply an input the library takes again.
    EXPECT_EQ(pagestruct::Analyze(r.page).result, kDocOk) << what << " " << w.name;
  }
}

TEST(RoundTrip, SyntheticPagesOfEveryKindAndMode) {
  // Five kinds, two skews and three modes make 30 inputs, each sent through all three writers.
  for (const char* kind : {"columns", "vertical", "table", "pictures", "mixed"}) {
    for (double skew : {0.0, 1.5}) {
      pstool::SynthOptions so;
      so.kind = kind;
      so.seed = 7;
      so.skewDegrees = skew;
      pstool::SynthPage sp;
      std::string error;
      ASSERT_TRUE(pstool::Synthesize(so, sp, error)) << error;
      // The mode belongs to the analysis and not to the synthesis, so one synthetic page serves
      // all three values.
      for (uint16_t mode : {0, 1, 2}) {
        pagestruct::PageInput in;
        in.records = sp.records;
        in.resolution = sp.resolution;
        in.pageWidth = sp.pageWidth;
        in.pageHeight = sp.pageHeight;
        in.mode = mode;
        ExpectRoundTrip(in, std::string(kind) + " skew " + std::to_string(skew) + " mode " + std::to_string(mode));
      }
    }
  }
}

TEST(RoundTrip, ImportedTesseractPages) {
  const std::filesystem::path dev = "../shared/realworld-dev/tess";
  // The path is relative to the working directory. Without these pages the test is skipped and
  // does not fail.
  if (!std::filesystem::exists(dev)) GTEST_SKIP() << dev << " is missing";
  for (const char* page : {"dev_ko_h2_01.hocr", "dev_ja_v2_01.hocr", "dev_ko_skew_03.xml"}) {
    const pagestruct::ImportResult r = pagestruct::ImportFile((dev / page).string());
    ASSERT_TRUE(r.ok) << r.error;
    // The page compared is the input the importer built from the file. The file's own text is not
    // compared with what the writers produce.
    ExpectRoundTrip(r.page, page);
  }
}

// The round-trip findings of the fuzzer (fuzz/import/regressions/roundtrip_*).
TEST(RoundTrip, FuzzFindings) {
  const std::filesystem::path dir = "fuzz/import/regressions";
  int n = 0;
  // The iterator throws when the directory does not exist, so running from another working
  // directory fails the test and does not pass it quietly.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (e.path().filename().string().rfind("roundtrip_", 0) != 0) continue;
    std::ifstream f(e.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    psfuzz::Input in;
    if (!psfuzz::Decode(bytes.data(), bytes.size(), in)) continue;
    pagestruct::PageInput page;
    page.records = in.records;
    page.resolution = in.params.resolution;
    page.pageWidth = in.params.pageWidth;
    page.pageHeight = in.params.pageHeight;
    page.mode = in.params.mode;
    // An input that the analysis refuses has no document to write, and ExpectRoundTrip would
    // report it as a failure.
    if (pagestruct::Analyze(page).result != kDocOk) continue;
    ExpectRoundTrip(page, e.path().filename().string());
    ++n;
  }
  // Files can be passed over for their name, their decoding or their analysis. This keeps the test
  // from passing with nothing compared.
  EXPECT_GT(n, 0);
}

}  // namespace

// PAGE XML from another producer is refused by name, and a damaged own
// file is an error naming the element, never other records.
TEST(RoundTrip, ForeignAndDamagedPageXml) {
  pstool::SynthOptions so;
  // A table page is needed because the damage below is done to a reference to a table region.
  so.kind = "table";
  so.seed = 3;
  pstool::SynthPage sp;
  std::string error;
  ASSERT_TRUE(pstool::Synthesize(so, sp, error)) << error;
  pagestruct::PageInput in;
  in.records = sp.records;
  in.resolution = sp.resolution;
  in.pageWidth = sp.pageWidth;
  in.pageHeight = sp.pageHeight;
  const pagestruct::Document doc = pagestruct::Analyze(in);
  const std::string page = pagestruct::ToPageXml(doc, {});
  std::string foreign = page;
  // Both strings are 19 characters long, the new one padded with a space, so only the producer's
  // name changes.
  foreign.replace(foreign.find("<Creator>pagestruct"), 19, "<Creator>OtherTool ");
  pagestruct::ImportResult r = pagestruct::ImportBuffer(foreign, "f.page.xml");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, pagestruct::ImportStatus::kUnknownFormat);
  EXPECT_NE(r.error.find("f.page.xml: PAGE XML is read only as pagestruct writes it"), std::string::npos) << r.error;
  std::string damaged = page;
  const size_t at = damaged.find("regionRef=\"table_");
  ASSERT_NE(at, std::string::npos);
  // Again the lengths match, 17 characters each. Only the first reference is changed, and the rest
  // of its id stays, so the XML remains well formed but points to no region.
  damaged.replace(at, 17, "regionRef=\"nopes_");
  r = pagestruct::ImportBuffer(damaged, "d.page.xml");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.records.empty());
  EXPECT_NE(r.error.find("regionRef names no region"), std::string::npos) << r.error;
}

// A character outside the BMP is two Char records with boxes and host
// values of their own; every format keeps the second one's.
TEST(RoundTrip, CharacterOutsideTheBmp) {
  pstool::SynthOptions so;
  so.kind = "columns";
  so.seed = 5;
  pstool::SynthPage sp;
  std::string error;
  ASSERT_TRUE(pstool::Synthesize(so, sp, error)) << error;
  size_t pairs = 0;
  // Writing the bound as i + 1 avoids the wrap-around that size() - 1 would give on an empty list.
  for (size_t i = 0; i + 1 < sp.records.size() && pairs < 3; ++i) {
    UdaNode& a = sp.records[i];
    UdaNode& b = sp.records[i + 1];
    if (a.type != kNodeChar || b.type != kNodeChar || a.chr.code == U' ' || b.chr.code == U' ') continue;
    a.chr.code = 0xD840;  // U+20000 and on
    b.chr.code = static_cast<uint16_t>(0xDC00 + pairs);
    // The second record gets a value of its own, so a format that kept only the first record's
    // value would show up as a difference.
    b.chr.charData1 = static_cast<uint16_t>(4321 + pairs);
    ++pairs;
    // Together with the loop's own step this moves past both records: after a pair at 5 and 6 the
    // search resumes at 7, so pairs never overlap.
    ++i;
  }
  ASSERT_EQ(pairs, 3u);
  pagestruct::PageInput in;
  in.records = sp.records;
  in.resolution = sp.resolution;
  in.pageWidth = sp.pageWidth;
  in.pageHeight = sp.pageHeight;
  ExpectRoundTrip(in, "outside the BMP");
}
