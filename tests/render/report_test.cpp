// The HTML report of a 20-page batch as the tool writes it, opened from
// disk by headless Chromium: the pages render, the overlay's colours lie on
// the rectangles of the known zones, and hiding a layer takes its pixels.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "page_io.h"
#include "pagestruct/document.h"
#include "pagestruct/render.h"
#include "render/scene.h"
#include "render_support.h"
#include "synth.h"

namespace {

using pagestruct::Document;
using pagestruct::Node;
using pagestruct::NodeKind;
using namespace pagestruct::render::palette;
using rendertest::Picture;
using rendertest::TintedShare;

// Standard error is left alone unless the arguments redirect it; the batch run below sends it to a
// log that a failing test prints.
int RunTool(const std::string& args) {
  const int rc = std::system(("timeout 300 " + std::string(PAGESTRUCT_TOOL) + " " + args).c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Counts matches that do not overlap, moving on by the length of what was found. The text sought
// must not be empty, or the search would stay at the same place forever.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Repeats the analysis of a page file inside the test, giving known boxes to look for in the
// screenshots. The caller checks the result code where it matters.
Document AnalyzeFile(const std::string& path) {
  pstool::PageInput in;
  std::string error;
  EXPECT_TRUE(pstool::LoadPage(path, {}, in, error)) << error;
  pagestruct::PageInput page;
  page.records = in.records;
  page.resolution = in.resolution;
  page.pageWidth = in.pageWidth;
  page.pageHeight = in.pageHeight;
  return pagestruct::Analyze(page);
}

// Looks at the whole picture instead of one rectangle, which suits checks where the place is not
// known or the same view is compared before and after a change.
int64_t CountTinted(const Picture& p, pagestruct::render::Rgb colour) {
  int64_t n = 0;
  for (const auto& c : p.px) n += rendertest::Tinted(c, colour, 30, 0.97);
  return n;
}

class Report : public ::testing::Test {
 protected:
  // The batch is generated and reported once for the whole suite, and the tests share its folder.
  // An ASSERT that fails here leaves status_ at -1, which the tests that read the batch report
  // then catch.
  static void SetUpTestSuite() {
    dir_ = rendertest::TempDir("report-test");
    const std::string pages = dir_ + "/pages";
    std::filesystem::create_directories(pages);
    // Every ordinary kind, some skewed, four times over.
    const std::vector<std::string>& kinds = pstool::SynthKinds();
    // Kinds repeat in turn and seeds run from 100 to 119, so repeated kinds still differ. Pages 3,
    // 6, 9 and so on are skewed by 1.5 degrees, while page 1, whose zones are measured later, is
    // straight.
    for (int i = 0; i < 20; ++i) {
      pstool::SynthOptions o;
      o.kind = kinds[i % kinds.size()];
      o.seed = 100 + i;
      o.skewDegrees = i % 3 == 2 ? 1.5 : 0;
      pstool::SynthPage sp;
      std::string error;
      ASSERT_TRUE(pstool::Synthesize(o, sp, error)) << error;
      pstool::PageInput in;
      in.records = sp.records;
      in.resolution = sp.resolution;
      in.pageWidth = sp.pageWidth;
      in.pageHeight = sp.pageHeight;
      char name[64];
      // The zero-padded number keeps names sorting in page order: page02 comes before page10.
      std::snprintf(name, sizeof name, "/page%02d-%s.iod", i + 1, o.kind.c_str());
      ASSERT_TRUE(pstool::SavePage(pages + name, in, error)) << error;
    }
    // The status is kept rather than checked, so that a test can fail with the log in its message.
    status_ = RunTool("report " + pages + " -o " + dir_ + "/report --jobs 3 2>" + dir_ + "/report.log");
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // The error code overload does not throw if something cannot be removed.
    std::filesystem::remove_all(dir_, ec);
  }

  // Page 1 of the batch and a screenshot of its view.
  Picture Shot(const std::string& page, const std::string& fragment, int w, int h) {
    // One file serves all the screenshots and is overwritten by the next call, so the picture is
    // loaded into memory before returning.
    const std::string png = dir_ + "/shot.png";
    EXPECT_TRUE(rendertest::Screenshot(chromium_, rendertest::FileUrl(dir_ + "/report/" + page) + fragment, w, h,
                                       png, dir_))
        << "see " << dir_ << "/chromium.log";
    return rendertest::LoadPng(png);
  }

  void SetUp() override {
    // An empty path means no browser was found; only the test that takes screenshots needs one,
    // and it skips itself.
    chromium_ = rendertest::FindChromium();
  }

  static inline std::string dir_;
  static inline int status_ = -1;
  std::string chromium_;
};

TEST_F(Report, IndexListsEveryPageWithItsFiles) {
  ASSERT_EQ(status_, 0) << ReadFile(dir_ + "/report.log");
  const std::string index = ReadFile(dir_ + "/report/index.html");
  EXPECT_EQ(Count(index, "<img class=\"thumb\""), 20);
  EXPECT_NE(index.find("20 pages, 0 failed"), std::string::npos);
  EXPECT_EQ(Count(index, "0 kDocOk"), 20);
  for (int i = 1; i <= 20; ++i) {
    char stem[16];
    // Output files are numbered by position, not named after the input: the first page is p001 and
    // the last p020.
    std::snprintf(stem, sizeof stem, "p%03d", i);
    for (const char* ext : {".html", ".svg", "-page.png", "-thumb.png"})
      EXPECT_TRUE(std::filesystem::exists(dir_ + "/report/" + stem + ext)) << stem << ext;
  }
  // Offline: nothing refers to anything outside the folder.
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/report")) {
    if (e.path().extension() != ".html") continue;
    const std::string html = ReadFile(e.path().string());
    EXPECT_FALSE(std::regex_search(html, std::regex(R"((src|href)="(https?:)?//)"))) << e.path();
  }
  // Page views chain to each other and back to the index.
  EXPECT_NE(ReadFile(dir_ + "/report/p001.html").find("href=\"p002.html\""), std::string::npos);
  // The last page must not offer a next one.
  EXPECT_EQ(ReadFile(dir_ + "/report/p020.html").find("p021.html"), std::string::npos);
}

TEST_F(Report, ChromiumShowsTheLayersAtTheZonesAndHidesThem) {
  ASSERT_EQ(status_, 0);
  if (chromium_.empty()) GTEST_SKIP() << "no chromium on PATH (set PAGESTRUCT_CHROMIUM)";

  // The index and a page view render: thumbnails and overlay in colour.
  const Picture index = Shot("index.html", "", 1200, 900);
  ASSERT_TRUE(index.Ok());
  EXPECT_GT(CountTinted(index, kVermillion), 500) << "thumbnails";
  const Picture view = Shot("p001.html", "", 1200, 1000);
  ASSERT_TRUE(view.Ok());
  EXPECT_GT(CountTinted(view, kVermillion), 3000);
  EXPECT_GT(CountTinted(view, kSkyBlue), 300);

  // The picture alone at a known scale: each zone of page 1 in its colour.
  const Document doc = AnalyzeFile(dir_ + "/pages/page01-" + pstool::SynthKinds()[0] + ".iod");
  ASSERT_EQ(doc.result, kDocOk);
  const double scale = 0.25;
  // The window is exactly the scaled page, so a page coordinate times 0.25 is a pixel of the
  // screenshot. A page of 2400 x 3200 would take a window of 600 x 800.
  const int w = static_cast<int>(doc.page.width * scale), h = static_cast<int>(doc.page.height * scale);
  struct Zone {
    pagestruct::Box box;
    pagestruct::render::Rgb colour;
    const char* kind;
  };
  std::vector<Zone> zones;
  for (auto [kind, colour] : {std::pair{NodeKind::kHeader, kSkyBlue}, {NodeKind::kFooter, kBluishGreen},
                              {NodeKind::kTitle, kOrange}})
    for (const Node* z : doc.All(kind)) zones.push_back({z->box, colour, pagestruct::KindName(kind)});
  // Too few zones would leave the loop below with little to prove.
  ASSERT_GE(zones.size(), 3u);

  const std::string bare = "#bare&scale=0.25";
  // The two views differ only in the hide option, so a colour present in the first and gone from
  // the second must belong to the zones layer.
  const Picture shown = Shot("p001.html", bare, w, h);
  const Picture hidden = Shot("p001.html", bare + "&hide=zones", w, h);
  ASSERT_TRUE(shown.Ok() && hidden.Ok());
  for (const Zone& z : zones) {
    const auto a = rendertest::Inner(z.box, scale, 0.25);
    EXPECT_GE(TintedShare(shown, a.x0, a.y0, a.x1, a.y1, z.colour), 0.6) << z.kind;
    EXPECT_LE(TintedShare(hidden, a.x0, a.y0, a.x1, a.y1, z.colour), 0.02) << z.kind << " hidden";
  }
  // Hiding the zones leaves the paragraphs; hiding those leaves no outline.
  const int64_t outlines = CountTinted(shown, kVermillion);
  EXPECT_GT(outlines, 1000);
  EXPECT_NEAR(static_cast<double>(CountTinted(hidden, kVermillion)), static_cast<double>(outlines), outlines * 0.05);
  // The reading order is hidden too because its arrows share the vermillion of the outlines and
  // would keep the count up.
  const Picture noParagraphs = Shot("p001.html", bare + "&hide=paragraphs,order,continuation", w, h);
  EXPECT_LT(CountTinted(noParagraphs, kVermillion), outlines / 100);

  // Pointing at a paragraph thickens its outline.
  const Picture pointed = Shot("p001.html", bare + "&para=3", w, h);
  EXPECT_GT(CountTinted(pointed, kVermillion), outlines + 20);
}

TEST_F(Report, UnreadablePageIsListedAndTheOthersGoOn) {
  const std::string bad = dir_ + "/bad.iod";
  std::ofstream(bad) << "short";
  const std::string out = dir_ + "/mixed-report";
  // Status 1 tells that the report was written but a page failed; it is neither the 0 of a full
  // success nor a reason to stop, as the index and the good page must still exist.
  EXPECT_EQ(RunTool("report " + dir_ + "/pages/page01-" + pstool::SynthKinds()[0] + ".iod " + bad + " -o " + out +
                    " 2>/dev/null"),
            1);
  const std::string index = ReadFile(out + "/index.html");
  EXPECT_NE(index.find("2 pages, 1 failed"), std::string::npos);
  EXPECT_NE(index.find("bad.iod"), std::string::npos);
  EXPECT_NE(index.find("unread"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(out + "/p001.html"));
}

// The library call other commands use: pages in the order added, a page
// without a document listed with its message.
TEST_F(Report, WriteReportInTheOrderGiven) {
  const Document doc = AnalyzeFile(dir_ + "/pages/page01-" + pstool::SynthKinds()[0] + ".iod");
  const std::string out = dir_ + "/library-report";
  std::string error;
  // The pages hold pointers to the document, so doc has to live until WriteReport returns. Two of
  // them may share one document. The middle page gets no document, only a message.
  std::vector<pagestruct::ReportPage> pages(3);
  pages[0].name = "first";
  pages[0].document = &doc;
  pages[1].name = "second";
  pages[1].error = "scan.tif: cannot open";
  pages[2].name = "third";
  pages[2].document = &doc;
  ASSERT_TRUE(pagestruct::WriteReport(out, pages, error)) << error;
  const std::string index = ReadFile(out + "/index.html");
  // Comparing positions in the text proves the order. A missing "first" would give the largest
  // possible position and fail here.
  EXPECT_LT(index.find("first"), index.find("second"));
  EXPECT_LT(index.find("second"), index.find("third"));
  EXPECT_NE(index.find("scan.tif: cannot open"), std::string::npos);
  EXPECT_NE(index.find("3 pages, 1 failed"), std::string::npos);
  // A failed page keeps its place in the numbering, so the third page is p003, not p002.
  EXPECT_NE(ReadFile(out + "/p001.html").find("href=\"p002.html\""), std::string::npos);
  EXPECT_EQ(ReadFile(out + "/p003.html").find("p004.html"), std::string::npos);
}

TEST_F(Report, AnalyzeWritesOneBesideItsOutput) {
  const std::string out = dir_ + "/analyze-report";
  // The analysis output itself is thrown away; this test is about the exit status and the report
  // that --report adds.
  EXPECT_EQ(RunTool("analyze " + dir_ + "/pages/page01-" + pstool::SynthKinds()[0] + ".iod " + dir_ + "/pages/page02-" +
                    pstool::SynthKinds()[1] + ".iod --format plain --report " + out + " >/dev/null 2>&1"),
            0);
  const std::string index = ReadFile(out + "/index.html");
  EXPECT_EQ(Count(index, "<img class=\"thumb\""), 2);
  EXPECT_NE(index.find("2 pages, 0 failed"), std::string::npos);
}

}  // namespace
