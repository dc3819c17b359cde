// Pictures of the document model: pixels of the PNG at known rectangles of
// hand-built and synthetic pages (straight, vertical, skewed), the SVG as
// XML with one element per paragraph, and the three forms of the bundled
// samples as the tool writes them.
#include "pagestruct/render.h"

#include <allheaders.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "page_io.h"
#include "render/scene.h"
#include "render_support.h"
#include "synth.h"

namespace {

using pagestruct::Box;
using pagestruct::Continuity;
using pagestruct::Document;
using pagestruct::Node;
using pagestruct::NodeKind;
using pagestruct::Writing;
using namespace pagestruct::render::palette;
using rendertest::Picture;
using rendertest::TintedShare;

// Binary mode keeps the bytes as written, which matters because PDFs come through here as well as
// SVG text. A file that can't be opened gives an empty string rather than an error, so a missing
// output shows up as a failed search in the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Takes the children by value and moves them in, so a braced list can nest to any depth, as the
// page built in Hand does.
Node N(NodeKind kind, Box box, std::vector<Node> children = {}) {
  Node n;
  n.kind = kind;
  n.box = box;
  n.children = std::move(children);
  return n;
}

// Derives the two end flags from the continuity so that they cannot disagree. With kOpenEnd the
// paragraph starts here but does not end here; with kOpenStart it is the reverse; kWhole sets both
// flags, and a value outside these three sets neither.
Node Para(Box box, int32_t order, Continuity c, Writing w = Writing::kHorizontal) {
  Node n = N(NodeKind::kParagraph, box);
  n.order = order;
  n.continuity = c;
  n.startsHere = c == Continuity::kWhole || c == Continuity::kOpenEnd;
  n.endsHere = c == Continuity::kWhole || c == Continuity::kOpenStart;
  n.writing = w;
  return n;
}

// The root box spans the whole page, and the resolution is fixed at 300. Passing 0 for both sides
// gives the page without a size that the refusal test needs.
Document PageOf(int32_t w, int32_t h, std::vector<Node> children) {
  Document d;
  d.page.width = w;
  d.page.height = h;
  d.page.resolution = 300;
  d.root = N(NodeKind::kPage, Box{0, 0, w, h}, std::move(children));
  return d;
}

// 1000 x 1400: header, footer, and an article of a title over two columns
// holding paragraphs, a table of two cells, a picture and a rule.
Document Hand() {
  // Paragraph 2 is open at its end at the foot of the left column, and paragraph 3 is open at its
  // start at the head of the right one. Together they give the page one break across columns, so
  // both continuation marks get drawn. The first paragraph is whole and serves as the
  // counterexample.
  std::vector<Node> colA = {N(NodeKind::kTextBlock, {100, 240, 480, 1200},
                              {Para({100, 240, 480, 700}, 1, Continuity::kWhole),
                               Para({100, 740, 480, 1200}, 2, Continuity::kOpenEnd)})};
  std::vector<Node> colB = {
      N(NodeKind::kTextBlock, {520, 240, 900, 700}, {Para({520, 240, 900, 700}, 3, Continuity::kOpenStart)}),
      N(NodeKind::kTable, {520, 740, 900, 950},
        {N(NodeKind::kCell, {520, 740, 710, 950}), N(NodeKind::kCell, {710, 740, 900, 950})}),
      N(NodeKind::kPicture, {520, 980, 900, 1150}), N(NodeKind::kRule, {520, 1180, 900, 1181})};
  Node article = N(NodeKind::kArticle, {100, 120, 900, 1200},
                   {N(NodeKind::kTitle, {100, 120, 900, 200}, {Para({100, 120, 900, 200}, 0, Continuity::kWhole)}),
                    N(NodeKind::kColumnSet, {100, 240, 900, 1200},
                      {N(NodeKind::kColumn, {100, 240, 480, 1200}, colA),
                       N(NodeKind::kColumn, {520, 240, 900, 1200}, colB)})});
  return PageOf(1000, 1400,
                {N(NodeKind::kHeader, {100, 40, 900, 80}), article, N(NodeKind::kFooter, {100, 1320, 900, 1360})});
}

// A failure is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value. The picture is decoded even then, so callers check its size before they trust any pixel.
Picture Png(const Document& doc, pagestruct::RenderOptions opt) {
  std::string bytes, error;
  EXPECT_TRUE(pagestruct::Render(doc, pagestruct::RenderFormat::kPng, opt, bytes, error)) << error;
  return rendertest::DecodePng(bytes);
}

// With the legend off, the picture is exactly the page times the scale, so page coordinates
// convert to pixels by one multiplication. With the text off, no characters cover the fills being
// measured.
pagestruct::RenderOptions Bare() {
  pagestruct::RenderOptions o;
  o.text = false;
  o.legend = false;
  return o;
}

TEST(RenderPng, HandBuiltPageHasEachKindAtItsRectangle) {
  const Document doc = Hand();
  const Picture p = Png(doc, Bare());
  ASSERT_EQ(p.width, 1000);
  ASSERT_EQ(p.height, 1400);
  const double u = 1.4;  // a thousandth of the page's longer side
  // The outlines of nested zones lie at different distances from the same left edge, x = 100, and
  // each is probed in a strip of its own. With u = 1.4 the article is sought at 86 to 88.8, the
  // column set at 92.3 to 93.7, the column at 96.1 to 96.9 and the paragraph, inside its box, at
  // 100.7 to 102.1. The thresholds follow the shape: a dashed line needs 0.4 of its strip, and a
  // small mark 0.12 of its corner.
  struct Expect {
    const char* what;
    double x0, y0, x1, y1;
    pagestruct::render::Rgb colour;
    double atLeast;  // share of the area in that colour
  } cases[] = {
      {"header fill", 260, 48, 740, 72, kSkyBlue, 0.95},
      {"footer fill", 260, 1328, 740, 1352, kBluishGreen, 0.95},
      {"title fill", 260, 136, 740, 184, kOrange, 0.95},
      {"picture fill", 600, 1055, 660, 1066, kYellow, 0.9},
      {"rule", 600, 1180, 800, 1182, kReddishPurple, 0.9},
      {"article outline", 100 - 10 * u, 300, 100 - 8 * u, 1100, kReddishPurple, 0.9},
      {"column set outline", 100 - 5.5 * u, 300, 100 - 4.5 * u, 1100, kBlue, 0.9},
      {"column outline (dashed)", 100 - 2.8 * u, 300, 100 - 2.2 * u, 1100, kBlue, 0.4},
      {"paragraph outline", 100 + 0.5 * u, 300, 100 + 1.5 * u, 650, kVermillion, 0.9},
      {"table outline", 600, 740 - 2 * u, 800, 740, kBluishGreen, 0.9},
      {"cell edge", 709, 800, 711, 900, kBluishGreen, 0.9},
      {"continues mark", 480 - 18 * u, 1200 - 18 * u, 480, 1200, kYellow, 0.12},
      {"continued-from mark", 520 + 18 * u, 240, 520 + 33 * u, 240 + 18 * u, kYellow, 0.12},
  };
  // The continues mark is sought in the last 18u of paragraph 2, that is 454.8 to 480 across and
  // 1174.8 to 1200 down. The continued-from mark is sought 18u in from the left edge of paragraph
  // 3, from 545.2 to 566.2.
  for (const Expect& e : cases)
    EXPECT_GE(TintedShare(p, e.x0, e.y0, e.x1, e.y1, e.colour), e.atLeast) << e.what;
  // Whole paragraphs have no marks; open zones nothing of another zone.
  EXPECT_LT(TintedShare(p, 480 - 18 * u, 700 - 18 * u, 480, 700, kYellow), 0.01) << "mark on a whole paragraph";
  // The share must be near zero for a foreign colour as well as high for the right one; otherwise
  // a loose colour match could pass the list above.
  EXPECT_LT(TintedShare(p, 260, 48, 740, 72, kOrange), 0.01);
  EXPECT_LT(TintedShare(p, 200, 400, 400, 600, kSkyBlue), 0.01) << "fill inside a plain paragraph";
}

TEST(RenderPng, BackgroundImageIsStretchedToThePage) {
  const std::string dir = rendertest::TempDir("render-image");
  const std::string image = dir + "/page.png";
  // A tenth of the page's size in the same proportions, in one flat grey, so any pixel the overlay
  // leaves alone has a known value wherever the image is stretched to.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 140);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 70 / 255.0, 70 / 255.0, 70 / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Cairo reports the result as a status, and the file has to be complete before the renderer
  // opens it. The context was released earlier; the surface is released only after the write.
  ASSERT_EQ(cairo_surface_write_to_png(s, image.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);

  pagestruct::RenderOptions opt = Bare();
  opt.image = image;
  // Half scale turns the 1000 x 1400 page into 500 x 700 pixels and halves the probe rectangles
  // too: the header strip at 260 to 740 by 48 to 72 is read at 130 to 370 by 24 to 36.
  opt.scale = 0.5;
  const Picture p = Png(Hand(), opt);
  ASSERT_EQ(p.width, 500);
  // These points are clear of the zones: the top left margin, the bottom right margin, and the gap
  // between the columns, which runs from 240 to 260 at this scale. The second point matters most,
  // since an unstretched image of 100 x 140 would not reach it.
  for (auto [x, y] : {std::pair{10, 10}, {490, 690}, {250, 300}}) {
    const auto c = p.At(x, y);
    EXPECT_NEAR(c.r, 70, 2) << x << "," << y;
    EXPECT_NEAR(c.b, 70, 2) << x << "," << y;
  }
  // The overlay lies on the image.
  EXPECT_GE(TintedShare(p, 130, 24, 370, 36, kSkyBlue), 0.9);

  // A TIFF scan, through Leptonica; the SVG holds it as PNG data, as no
  // browser shows TIFF.
  const std::string tiff = dir + "/page.tif";
  PIX* pix = pixCreate(100, 140, 32);
  // Leptonica keeps a 32-bit pixel as one packed word, so the grey is composed first and then
  // written as that raw word over the whole image.
  l_uint32 grey = 0;
  composeRGBPixel(70, 70, 70, &grey);
  pixSetAllArbitrary(pix, grey);
  ASSERT_EQ(pixWrite(tiff.c_str(), pix, IFF_TIFF_ZIP), 0);
  pixDestroy(&pix);
  opt.image = tiff;
  const Picture t = Png(Hand(), opt);
  ASSERT_EQ(t.width, 500);
  EXPECT_NEAR(t.At(10, 10).r, 70, 2);
  std::string svg, error;
  ASSERT_TRUE(pagestruct::RenderFile(Hand(), dir + "/page.svg", opt, error)) << error;
  EXPECT_NE(ReadFile(dir + "/page.svg").find("href=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);
  opt.image = image;
  // Writes over the SVG of the TIFF case. A PNG is referred to by a name relative to the SVG
  // instead of being embedded, which works here because both lie in the same folder.
  ASSERT_TRUE(pagestruct::RenderFile(Hand(), dir + "/page.svg", opt, error)) << error;
  EXPECT_NE(ReadFile(dir + "/page.svg").find("href=\"page.png\""), std::string::npos);
  std::filesystem::remove_all(dir);
}

// Two paragraphs side by side: the number sits at the start corner and the
// arrow's head points the way the page reads, leftwards on a vertical page.
TEST(RenderPng, ReadingOrderArrowFollowsTheWritingDirection) {
  for (Writing w : {Writing::kHorizontal, Writing::kVertical}) {
    const bool vertical = w == Writing::kVertical;
    // On a 1000 x 1000 page the boxes leave a gap from x = 440 to 560. The boxes stay put and only
    // the reading order swaps, so the arrow crosses the same gap in the opposite direction.
    const Box left{200, 100, 440, 600}, right{560, 100, 800, 600};
    const Box first = vertical ? right : left, second = vertical ? left : right;
    Node block = N(NodeKind::kTextBlock, {200, 100, 800, 600},
                   {Para(first, 0, Continuity::kWhole, w), Para(second, 1, Continuity::kWhole, w)});
    block.writing = w;
    const Document doc = PageOf(1000, 1000, {block});
    const Picture p = Png(doc, Bare());
    const double u = 1.0;
    // Column by column across the gap between the paragraphs, at the
    // height of the numbers: the head is the thick end.
    auto thickness = [&](int x) {
      int n = 0;
      for (int y = static_cast<int>(100 + 3 * u); y < 100 + 20 * u; ++y)
        n += rendertest::Tinted(p.At(x, y), kVermillion, 30, 0.95);
      return n;
    };
    // Each window begins 3 pixels clear of a box, so the paragraph's own vermillion outline is not
    // counted. The maximum over a window finds the widest part of the head without knowing exactly
    // where it ends: with a shaft 2 pixels thick, the head must measure at least 4.
    int nearLeft = 0, nearRight = 0;
    for (int x = 443; x < 470; ++x) nearLeft = std::max(nearLeft, thickness(x));
    for (int x = 530; x < 557; ++x) nearRight = std::max(nearRight, thickness(x));
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    // Both ends must show some of the arrow. Without these two checks an arrow missing from one
    // side would pass the ratio below, since any thickness is at least twice zero.
    EXPECT_GT(nearLeft, 0);
    EXPECT_GT(nearRight, 0);
    if (vertical) {
      EXPECT_GE(nearLeft, 2 * nearRight) << "the head should point left";
    } else {
      EXPECT_GE(nearRight, 2 * nearLeft) << "the head should point right";
    }

    // The number of the first paragraph at its start corner.
    pagestruct::RenderOptions opt = Bare();
    // The label is looked up in the scene rather than in the pixels, as the scene still has its
    // text and position. Labels count from one, so order 0 is shown as "1".
    const auto scene = pagestruct::render::BuildScene(doc, opt);
    const pagestruct::render::Item* label = nullptr;
    for (const auto& it : scene.items)
      if (it.type == pagestruct::render::Item::Type::kLabel && it.text == "1") label = &it;
    // The pointer leads into scene.items and is valid only while the scene is unchanged and in
    // scope.
    ASSERT_NE(label, nullptr);
    if (vertical) {
      // The start corner is on the right for vertical text: the label must begin beyond x = 780
      // there, and before x = 220 on the horizontal page.
      EXPECT_GT(label->x0, first.right - 20);
    } else {
      EXPECT_LT(label->x0, first.left + 20);
    }
  }
}

// Hands a synthetic page straight to the analysis without a file in between. The mode is not
// copied and keeps its default.
pagestruct::PageInput InputOf(const pstool::SynthPage& sp) {
  pagestruct::PageInput in;
  in.records = sp.records;
  in.resolution = sp.resolution;
  in.pageWidth = sp.pageWidth;
  in.pageHeight = sp.pageHeight;
  return in;
}

// Synthetic pages through the analysis: every zone filled in its colour,
// every paragraph outlined, whatever the direction and the skew.
TEST(RenderPng, SyntheticPagesStraightVerticalAndSkewed) {
  struct Case {
    const char* kind;
    double skew;
  } cases[] = {{"columns", 0}, {"vertical", 0}, {"columns", 3.0}, {"vertical", -2.0}, {"mixed", 1.5}};
  for (const Case& c : cases) {
    pstool::SynthOptions so;
    so.kind = c.kind;
    // One seed for all the cases, so the pages are the same from run to run and a failure can be
    // repeated.
    so.seed = 21;
    so.skewDegrees = c.skew;
    pstool::SynthPage sp;
    std::string error;
    ASSERT_TRUE(pstool::Synthesize(so, sp, error)) << error;
    const Document doc = pagestruct::Analyze(InputOf(sp));
    ASSERT_EQ(doc.result, kDocOk);
    SCOPED_TRACE(std::string(c.kind) + " skew " + std::to_string(c.skew));
    const double scale = 0.5;
    pagestruct::RenderOptions opt = Bare();
    opt.scale = scale;
    const Picture p = Png(doc, opt);
    int zones = 0;
    for (auto [kind, colour] : {std::pair{NodeKind::kHeader, kSkyBlue}, {NodeKind::kFooter, kBluishGreen},
                                {NodeKind::kTitle, kOrange}}) {
      for (const Node* z : doc.All(kind)) {
        const auto a = rendertest::Inner(z->box, scale, 0.25);
        EXPECT_GE(TintedShare(p, a.x0, a.y0, a.x1, a.y1, colour), 0.6) << pagestruct::KindName(kind);
        ++zones;
      }
    }
    // Guards the loop above, which would pass without a single check if the analysis found no
    // header, footer or title.
    EXPECT_GE(zones, 2);
    const double u = std::max(sp.pageWidth, sp.pageHeight) / 1000.0;
    const auto paragraphs = doc.Paragraphs();
    ASSERT_FALSE(paragraphs.empty());
    int outlined = 0;
    // The left outline is probed in a strip 0.6u to 1.4u inside the box, over the middle 40
    // percent of its height: for a box from 100 to 200 that is 130 to 170. Keeping away from the
    // ends avoids the number at the start corner and the crossing outlines.
    for (const Node* q : paragraphs) {
      const Box& b = q->box;
      const double h = b.bottom - b.top;
      if (h < 40 * u) continue;  // the number covers short ones
      outlined += TintedShare(p, (b.left + 0.6 * u) * scale, (b.top + h * 0.3) * scale, (b.left + 1.4 * u) * scale,
                              (b.bottom - h * 0.3) * scale, kVermillion) >= 0.6;
    }
    // Counts the paragraphs that the loop above did not skip. The 40u limit must be the same in
    // both places, or the two totals will differ even though each outline is drawn.
    int tall = 0;
    for (const Node* q : paragraphs) tall += q->box.bottom - q->box.top >= 40 * u;
    EXPECT_EQ(outlined, tall);
    // Consecutive paragraphs of one vertical column read right to left.
    if (std::string(c.kind) == "vertical") {
      // Directions are read from the arrows in the scene, where both ends are exact numbers.
      // Arrows outside the reading order layer are passed over.
      const auto scene = pagestruct::render::BuildScene(doc, opt);
      int leftwards = 0, rightwards = 0;
      for (const auto& it : scene.items) {
        if (it.type != pagestruct::render::Item::Type::kArrow || it.layer != pagestruct::render::Layer::kOrder)
          continue;
        // A step between neighbouring paragraphs stays nearly level, within 3u. An arrow with no
        // sideways movement would count as rightwards and so fail the test.
        if (std::abs(it.y1 - it.y0) > 3 * u) continue;  // a jump to the next tier
        (it.x1 < it.x0 ? leftwards : rightwards)++;
      }
      // Asking for more than five arrows keeps the next check from passing on an empty list.
      EXPECT_GT(leftwards, 5);
      EXPECT_EQ(rightwards, 0);
    }
  }
}

// Each case pairs one bad input with a piece of the message it must produce, so a refusal for the
// wrong reason fails as well. Cases about a file also expect its name in the message.
TEST(Render, RefusesWhatItCannotDraw) {
  const Document doc = Hand();
  const std::string dir = rendertest::TempDir("render-errors");
  struct Case {
    std::string path;
    pagestruct::RenderOptions opt;
    Document doc;
    std::string message;
  };
  pagestruct::RenderOptions missing;
  missing.image = dir + "/no-such.png";
  pagestruct::RenderOptions notPng;
  notPng.image = dir + "/not.png";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // renderer reads it.
  std::ofstream(notPng.image) << "not a picture";
  pagestruct::RenderOptions zero;
  zero.scale = 0;
  const Case cases[] = {
      {dir + "/out.txt", {}, doc, "must end in .svg, .png or .pdf"},
      {dir + "/out.png", missing, doc, "no-such.png: cannot open the page image"},
      {dir + "/out.svg", notPng, doc, "not.png: cannot read the page image"},
      {dir + "/out.pdf", zero, doc, "scale"},
      {dir + "/out.png", {}, PageOf(0, 0, {}), "no size"},
      {dir + "/missing/out.png", {}, doc, "missing/out.png: cannot write"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(pagestruct::RenderFile(c.doc, c.path, c.opt, error)) << c.path;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // Nothing half-written is left behind.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename(), "not.png") << e.path();
  std::filesystem::remove_all(dir);
}

// Python batches and report --jobs draw from several threads at once; the
// same picture comes out of each.
TEST(Render, ThreadsDrawAtOnce) {
  // Pages of their own, so the threads meet in cairo's font caches with
  // type of many sizes.
  std::vector<Document> docs;
  // Odd seeds give vertical pages and even seeds mixed ones, three of each.
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    pstool::SynthOptions so;
    so.kind = seed % 2 ? "vertical" : "mixed";
    so.seed = seed;
    pstool::SynthPage sp;
    std::string error;
    ASSERT_TRUE(pstool::Synthesize(so, sp, error)) << error;
    docs.push_back(pagestruct::Analyze(InputOf(sp)));
  }
  pagestruct::RenderOptions opt;
  opt.scale = 0.25;
  // Both vectors get their full size before a thread starts. Each thread then writes only got[t],
  // its own element, so no lock is needed; growing the vector inside the threads would break that.
  std::vector<std::string> want(docs.size()), got(docs.size());
  // The expected pictures are drawn one after another, before any thread exists, so they cannot be
  // affected by what the threads share.
  for (size_t t = 0; t < docs.size(); ++t) {
    std::string error;
    ASSERT_TRUE(pagestruct::Render(docs[t], pagestruct::RenderFormat::kPng, opt, want[t], error)) << error;
  }
  std::vector<std::thread> threads;
  for (size_t t = 0; t < docs.size(); ++t)
    threads.emplace_back([&, t] {
      // The index t is captured by value because the loop changes it while threads are already
      // running. The strings here are local to the thread, and the documents are shared but only
      // read.
      std::string e, pdf;
      for (int k = 0; k < 2; ++k) {
        // The second round moves on to the next document: thread 5 draws the PDF of document 5 and
        // then that of document 0. Each document is thus drawn by two threads, and PDF and PNG
        // work overlap.
        const Document& d = docs[(t + k) % docs.size()];
        pagestruct::Render(d, pagestruct::RenderFormat::kPdf, opt, pdf, e);
        pagestruct::Render(docs[t], pagestruct::RenderFormat::kPng, opt, got[t], e);
      }
    });
  // All threads must be joined before got is read, and a std::thread destroyed while still
  // joinable would end the program.
  for (std::thread& t : threads) t.join();
  // Comparing inside EXPECT_TRUE keeps the raw PNG bytes out of a failure message, which names
  // just the page.
  for (size_t t = 0; t < docs.size(); ++t) EXPECT_TRUE(got[t] == want[t]) << t;
}

// The benchmark's awkward pages: content far off the page, a page 88,400
// pixels wide, characters 2^26 pixels tall on a page of 2^31 - 1.
TEST(Render, WorstCasePagesDrawOrAreRefusedByName) {
  // The search worst cases too: their PDF once aborted inside cairo.
  std::vector<std::string> kinds = pstool::WorstKinds();
  for (const std::string& kind : pstool::SearchWorstKinds()) kinds.push_back(kind);
  for (const std::string& kind : kinds) {
    SCOPED_TRACE(kind);
    pstool::SynthOptions so;
    so.kind = kind;
    pstool::SynthPage sp;
    std::string error;
    ASSERT_TRUE(pstool::Synthesize(so, sp, error)) << error;
    const Document doc = pagestruct::Analyze(InputOf(sp));
    pagestruct::RenderOptions opt;
    // Even at this scale the extremes stay large: 88,400 pixels become 4,420, while 2^31 - 1
    // become about 107 million.
    opt.scale = 0.05;
    for (auto format : {pagestruct::RenderFormat::kSvg, pagestruct::RenderFormat::kPng, pagestruct::RenderFormat::kPdf}) {
      std::string out;
      // The error string is shared by the three formats, so it is emptied first; an old message
      // could otherwise satisfy the search below.
      error.clear();
      const bool ok = pagestruct::Render(doc, format, opt, out, error);
      // The two kinds named here must still succeed as SVG. Their PNG must fail, and their PDF may
      // go either way, but a refusal has to say that the page is too large. Other kinds must
      // produce output in all three formats.
      if ((kind == "huge" || kind == "spread") && format != pagestruct::RenderFormat::kSvg) {
        // Too many pixels for a PNG; for a PDF, cairo may refuse the size.
        if (format == pagestruct::RenderFormat::kPng) {
          EXPECT_FALSE(ok);
        }
        if (!ok) {
          EXPECT_NE(error.find("too large"), std::string::npos) << error;
        }
      } else {
        EXPECT_TRUE(ok) << error;
        EXPECT_FALSE(out.empty());
      }
    }
  }
}

// ---- the bundled samples, as the tool draws them -------------------------

Document LoadSample(const std::string& path) {
  // The tool and the library each have a PageInput type, so the fields are copied across one by
  // one. The mode comes along too, so the document is analysed with the mode the file was loaded
  // with.
  pstool::PageInput in;
  std::string error;
  EXPECT_TRUE(pstool::LoadPage(path, {}, in, error)) << error;
  pagestruct::PageInput page;
  page.records = in.records;
  page.resolution = in.resolution;
  page.pageWidth = in.pageWidth;
  page.pageHeight = in.pageHeight;
  page.mode = in.mode;
  return pagestruct::Analyze(page);
}

// The command goes through the shell, which is why callers can put redirections in the arguments.
// A run over 300 seconds is stopped by timeout and returns its status, 124, which no caller
// expects.
int RunTool(const std::string& args) {
  const int rc = std::system(("timeout 300 " + std::string(PAGESTRUCT_TOOL) + " " + args).c_str());
  // std::system returns a wait status, not an exit code. A shell that did not exit normally gives
  // -1, which cannot be mistaken for an exit code of 0 to 255.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The PDF's content streams, inflated.
std::string PdfContent(const std::string& pdf) {
  std::string all;
  size_t at = 0;
  while ((at = pdf.find("stream\n", at)) != std::string::npos) {
    const size_t start = at + 7, end = pdf.find("endstream", start);
    if (end == std::string::npos) break;
    at = end;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) continue;
    // zlib declares its input pointer without const, although inflate only reads from it; hence
    // the cast.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.data() + start));
    z.avail_in = static_cast<uInt>(end - start);
    std::string out;
    char buf[1 << 15];
    int rc = Z_OK;
    // Output arrives in pieces of up to 32,768 bytes, and avail_out tells how much of the buffer
    // was left unused: 40,000 bytes come as 32,768 and then 7,232. Data that does not reach a
    // proper end of stream leaves the loop with another code and is dropped.
    while (rc == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = inflate(&z, Z_NO_FLUSH);
      out.append(buf, sizeof buf - z.avail_out);
    }
    inflateEnd(&z);
    if (rc == Z_STREAM_END) all += out;
  }
  return all;
}

TEST(RenderTool, BundledSamplesAsSvgPngAndPdf) {
  const std::string dir = rendertest::TempDir("render-samples");
  // The paths are relative, so the test has to run from the folder that holds examples.
  for (const char* sample : {"examples/sample.iod", "examples/vertical.iod", "examples/mixed.json"}) {
    SCOPED_TRACE(sample);
    // The sample is analysed here as well as by the tool, and this document supplies the expected
    // counts, boxes and sizes for the tool's files.
    const Document doc = LoadSample(sample);
    ASSERT_EQ(doc.result, kDocOk);
    const std::string stem = dir + "/" + std::filesystem::path(sample).stem().string();
    ASSERT_EQ(RunTool(std::string("render ") + sample + " -o " + stem + ".svg --lines"), 0) << "render";
    ASSERT_EQ(RunTool(std::string("render ") + sample + " -o " + stem + ".png"), 0);
    ASSERT_EQ(RunTool(std::string("render ") + sample + " -o " + stem + ".pdf"), 0);

    // SVG: well-formed XML, one element per paragraph, each layer a group.
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
      EXPECT_EQ(std::system(("xmllint --noout " + stem + ".svg").c_str()), 0);
    }
    pugi::xml_document svg;
    ASSERT_TRUE(svg.load_file((stem + ".svg").c_str()));
    const auto paragraphs = svg.select_nodes("//*[@class='paragraph']");
    EXPECT_EQ(paragraphs.size(), doc.Paragraphs().size());
    // A set drops repeated numbers, so its size equals the paragraph count only if no two elements
    // share a data-order.
    std::set<std::string> orders;
    for (const auto& n : paragraphs) orders.insert(n.node().attribute("data-order").value());
    EXPECT_EQ(orders.size(), doc.Paragraphs().size()) << "one number per paragraph";
    for (const char* layer : {"zones", "articles", "columns", "blocks", "paragraphs", "order", "lines", "legend"})
      EXPECT_TRUE(svg.select_node((std::string("//*[@id='layer-") + layer + "']").c_str())) << layer;

    // PNG: the page (and the legend beside it) at scale 1, the zones in
    // their colours over the grey characters.
    const Picture p = rendertest::LoadPng(stem + ".png");
    ASSERT_TRUE(p.Ok());
    // The height matches the page exactly, while the width must exceed it because the legend
    // stands beside the page.
    EXPECT_EQ(p.height, doc.page.height);
    EXPECT_GT(p.width, doc.page.width);
    int zones = 0;
    for (auto [kind, colour] : {std::pair{NodeKind::kHeader, kSkyBlue}, {NodeKind::kFooter, kBluishGreen},
                                {NodeKind::kTitle, kOrange}}) {
      for (const Node* z : doc.All(kind)) {
        const auto a = rendertest::Inner(z->box, 1.0, 0.25);
        EXPECT_GE(TintedShare(p, a.x0, a.y0, a.x1, a.y1, colour), 0.6) << pagestruct::KindName(kind);
        ++zones;
      }
    }
    EXPECT_GE(zones, 2);

    // PDF: one page of the physical size, drawn in the palette.
    const std::string pdf = ReadFile(stem + ".pdf");
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_NE(pdf.find("%%EOF", pdf.size() - 16), std::string::npos);
    // The matches refer into pdf, so that string must outlive m.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(pdf, m, std::regex(R"(/MediaBox \[ 0 0 ([0-9.]+) ([0-9.]+) \])")));
    // PDF lengths are in points, 72 to the inch: a page 3,300 pixels high at 300 per inch must
    // measure 792.
    EXPECT_NEAR(std::stod(m[2]), doc.page.height * 72.0 / doc.page.resolution, 0.01);
    // The character after the name must not be an s, or the /Pages node of the page tree would
    // match as well.
    EXPECT_EQ(std::regex_search(pdf, std::regex(R"(/Type /Page[^s])")), true);
    const std::string content = PdfContent(pdf);
    // RG sets the stroke colour and rg the fill colour, so case matters here: the outline is
    // stroked and the header is filled.
    EXPECT_NE(content.find("0.835294 0.368627 0 RG"), std::string::npos) << "paragraph outlines";
    EXPECT_NE(content.find("0.337255 0.705882 0.913725 rg"), std::string::npos) << "header fill";
  }
  // Wrong names and unreadable pages are refused with status 2.
  EXPECT_EQ(RunTool("render examples/sample.iod -o " + dir + "/x.gif 2>/dev/null"), 2);
  EXPECT_EQ(RunTool("render " + dir + "/none.iod -o " + dir + "/x.svg 2>/dev/null"), 2);
  std::filesystem::remove_all(dir);
}

}  // namespace
