// Pages at the edges of 32-bit arithmetic: coordinates near ±2^31, sizes
// whose products overflow, zero-size boxes, pages of width or height 0.
// Any result code may come back; what matters is that the run is clean
// (the sanitizer build halts on the first report) and that a successful
// run loses no character.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/alloc_fail.h"
#include "support/records.h"

using namespace pstest;

namespace {

constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

// Coordinates are formed with wrapping arithmetic, so that the test itself
// stays defined where boxes straddle the ends of the range.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Only the final left, right and bottom go through Wrap. The step w + g and its product with i are
// worked out in 64 bits, since w + g alone can pass the int32 range. The line record goes first
// and the characters follow it.
void HLine(std::vector<IodRecord>& recs, int32_t x, int32_t y, int n, int32_t w, int32_t h, int32_t g) {
  recs.push_back(LineRec());
  for (int i = 0; i < n; ++i) {
    const int32_t l = Wrap(int64_t{x} + int64_t{i} * (int64_t{w} + g));
    recs.push_back(CharRec(0x4E00, PsRect{l, y, Wrap(int64_t{l} + w), Wrap(int64_t{y} + h)}));
  }
}

// Same scheme as HLine, with the step h + g running down the page and x held fixed.
void VLine(std::vector<IodRecord>& recs, int32_t x, int32_t y, int n, int32_t w, int32_t h, int32_t g) {
  recs.push_back(LineRec());
  for (int i = 0; i < n; ++i) {
    const int32_t t = Wrap(int64_t{y} + int64_t{i} * (int64_t{h} + g));
    recs.push_back(CharRec(0x4E00, PsRect{x, t, Wrap(int64_t{x} + w), Wrap(int64_t{t} + h)}));
  }
}

// The offsets are 64-bit, so each sum is widened before it is wrapped. Passing int32 offsets would
// move the overflow into the test itself.
PsRect At(int32_t x, int32_t y, int64_t l, int64_t t, int64_t r, int64_t b) {
  return PsRect{Wrap(x + l), Wrap(y + t), Wrap(x + r), Wrap(y + b)};
}

// Cases are built from name and build alone. The other members then keep their defaults, and a
// case about page size or resolution overwrites them afterwards.
struct Case {
  const char* name;
  std::function<void(std::vector<IodRecord>&)> build;
  int32_t width = 2480, height = 3508, resolution = 300;
};

// A region with three lines of n characters w × h, gap g, pitch p, from (x, y).
void Block(std::vector<IodRecord>& recs, uint8_t kind, int32_t x, int32_t y, int n, int32_t w, int32_t h,
           int32_t g, int32_t p) {
  // The region's own box is just 1 × 1 at (x, y) and doesn't enclose the characters that follow.
  recs.push_back(RegionRec(kind, At(x, y, 0, 0, 1, 1)));
  for (int i = 0; i < 3; ++i) {
    if (kind == kRegionVerticalText) {
      // Vertical lines advance leftwards: with x = 900 and p = 30 they start at 900, 870 and 840.
      VLine(recs, Wrap(x - int64_t{i} * p), y, n, w, h, g);
    } else {
      HLine(recs, x, Wrap(y + int64_t{i} * p), n, w, h, g);
    }
  }
}

// Two text columns, a picture and a table, shifted by (dx, dy).
void Page(std::vector<IodRecord>& recs, int32_t dx, int32_t dy) {
  // The int64_t in the offsets matters, because dx + 300 in plain int would overflow when dx is
  // near kMax.
  Block(recs, kRegionHorizontalText, dx, dy, 10, 20, 20, 2, 30);
  Block(recs, kRegionHorizontalText, Wrap(dx + int64_t{300}), dy, 10, 20, 20, 2, 30);
  Block(recs, kRegionVerticalText, Wrap(dx + int64_t{900}), dy, 10, 20, 20, 2, 30);
  recs.push_back(RegionRec(kRegionPicture, At(dx, dy, 0, 200, 500, 205)));
  recs.push_back(RegionRec(kRegionTable, At(dx, dy, 0, 300, 500, 400)));
  recs.push_back(CellRec(At(dx, dy, 0, 300, 250, 400)));
  // These two lines follow the cell record with no region record between them. They fit inside the
  // cell: offsets 5 to 69 across and 305 to 355 down, in a box of 250 by 300 to 400.
  HLine(recs, Wrap(dx + int64_t{5}), Wrap(dy + int64_t{305}), 3, 20, 20, 2);
  HLine(recs, Wrap(dx + int64_t{5}), Wrap(dy + int64_t{335}), 3, 20, 20, 2);
}

// Nine cases vary the boxes, six the page size and five the resolution, 20 in all. With four modes
// each, the test makes 80 runs.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  // The margins of 1200 and 600 exceed the page's furthest offsets, 920 across and 400 down, so no
  // box wraps here.
  cases.push_back({"near +2^31", [](auto& r) { Page(r, kMax - 1200, kMax - 600); }});
  cases.push_back({"near -2^31", [](auto& r) { Page(r, kMin + 100, kMin + 100); }});
  cases.push_back({"left near -2^31, top near +2^31", [](auto& r) { Page(r, kMin + 100, kMax - 600); }});
  // With a margin of 150, the seventh character of the first line starts at offset 132 and ends at
  // 152. Its left is kMax - 18 and its right wraps to kMin + 1.
  cases.push_back({"straddling +2^31 (boxes wrap)", [](auto& r) { Page(r, kMax - 150, kMax - 150); }});
  cases.push_back({"lines at both ends", [](auto& r) {
                     Block(r, kRegionHorizontalText, kMin, kMin, 5, 20, 20, 2, 30);
                     Block(r, kRegionHorizontalText, kMax - 200, kMax - 200, 5, 20, 20, 2, 30);
                     Block(r, kRegionVerticalText, kMax - 100, kMin + 10, 5, 20, 20, 2, 30);
                   }});
  // The width kMax - kMin is 2^32 - 1, which doesn't fit in int32 and would wrap to -1.
  cases.push_back({"boxes spanning the whole range", [](auto& r) {
                     r.push_back(RegionRec(kRegionHorizontalText, PsRect{kMin, kMin, kMax, kMax}));
                     r.push_back(LineRec());
                     r.push_back(CharRec(0x4E00, PsRect{kMin, kMin, kMax, kMax}));
                     r.push_back(CharRec('a', PsRect{kMin, 0, kMax, 10}));
                     r.push_back(LineRec());
                     r.push_back(CharRec(0x4E00, PsRect{0, kMin, 10, kMax}));
                     r.push_back(RegionRec(kRegionPicture, PsRect{kMin, kMin, kMax, kMax}));
                     r.push_back(RegionRec(kRegionPicture, PsRect{kMin, 0, kMax, 1}));
                     r.push_back(RegionRec(kRegionTable, PsRect{kMin, kMin, kMax, kMax}));
                     r.push_back(CellRec(PsRect{kMin, kMin, kMax, kMax}));
                     // The second character's left is kMin + 2 * kMax = 2147483646, and its right
                     // wraps to -3.
                     HLine(r, kMin, kMin, 2, kMax, kMax, kMax);
                   }});
  cases.push_back({"huge characters", [](auto& r) {
                     // Each side fits easily, but the area 100000 × 100000 is 10^10, beyond int32.
                     Block(r, kRegionHorizontalText, 0, 0, 4, 100000, 100000, 1000, 110000);
                     // The first line's right edge, 2300000000, wraps to -1994967296; the other
                     // two lines stay in range.
                     Block(r, kRegionVerticalText, 2000000000, 0, 4, 300000000, 300000000, 0, 300000000);
                     Block(r, kRegionHorizontalText, -2000000000, -2000000000, 3, 1000000000, 1000000000, 0,
                           1000000000);
                   }});
  cases.push_back({"zero-size boxes", [](auto& r) {
                     r.push_back(RegionRec(kRegionHorizontalText, PsRect{0, 0, 0, 0}));
                     r.push_back(LineRec());
                     // Five identical points, then below them characters with height but no width,
                     // and spaces with width but no height.
                     for (int i = 0; i < 5; ++i) r.push_back(CharRec(0x4E00, PsRect{100, 100, 100, 100}));
                     r.push_back(LineRec());
                     for (int i = 0; i < 5; ++i) r.push_back(CharRec('a', PsRect{i * 10, 200, i * 10, 220}));
                     r.push_back(LineRec());
                     for (int i = 0; i < 5; ++i) r.push_back(CharRec(0x20, PsRect{i * 10, 300, i * 10 + 10, 300}));
                     r.push_back(RegionRec(kRegionVerticalText, PsRect{500, 500, 500, 500}));
                     r.push_back(LineRec());
                     for (int i = 0; i < 5; ++i) r.push_back(CharRec(0x4E00, PsRect{500, 500 + i, 500, 500 + i}));
                     r.push_back(RegionRec(kRegionPicture, PsRect{50, 50, 50, 50}));
                     r.push_back(RegionRec(kRegionPicture, PsRect{50, 60, 250, 60}));
                     r.push_back(RegionRec(kRegionPicture, PsRect{70, 60, 70, 260}));
                     r.push_back(RegionRec(kRegionTable, PsRect{0, 0, 0, 0}));
                     r.push_back(CellRec(PsRect{0, 0, 0, 0}));
                     HLine(r, 0, 0, 3, 0, 0, 0);
                   }});
  cases.push_back({"inverted boxes", [](auto& r) {
                     r.push_back(RegionRec(kRegionHorizontalText, PsRect{500, 500, 100, 100}));
                     r.push_back(LineRec());
                     // Width is -20 and height -40, so the area still comes out as a positive 800.
                     for (int i = 0; i < 5; ++i) r.push_back(CharRec(0x4E00, PsRect{i * 30 + 20, 140, i * 30, 100}));
                     r.push_back(RegionRec(kRegionPicture, PsRect{300, 300, 100, 100}));
                   }});
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 3508}, std::pair{2480, 0}, std::pair{-5, -5},
                             std::pair{kMax, kMax}, std::pair{kMin, kMin}}) {
    Case c{"page size", [](auto& r) {
             Page(r, 100, 100);
             // This picture starts at -50, so it crosses the page edge even when the page is kMax
             // wide and high.
             r.push_back(RegionRec(kRegionPicture, PsRect{-50, -50, 3000, 4000}));
           }};
    c.width = w;
    c.height = h;
    cases.push_back(c);
  }
  // Zero matters to any division by the resolution, and kMin can't be negated in int32.
  for (int32_t res : {0, -300, kMax, kMin, 1}) {
    Case c{"resolution", [](auto& r) { Page(r, 100, 100); }};
    c.resolution = res;
    cases.push_back(c);
  }
  return cases;
}

// Characters with code 13 are not expected in the output. Spaces are, so the zero-size case must
// give back all 23 of its characters.
size_t InputChars(const std::vector<IodRecord>& recs) {
  size_t n = 0;
  for (const IodRecord& r : recs) n += r.type == kNodeChar && r.chr.code != 13;
  return n;
}

size_t OutputChars(const std::vector<UdaNode>& nodes) {
  size_t n = 0;
  for (const UdaNode& r : nodes) n += r.type == kNodeChar;
  return n;
}

}  // namespace

TEST(Arithmetic, EdgePagesRunClean) {
  for (const Case& c : Cases()) {
    std::vector<IodRecord> recs{PageRec()};
    c.build(recs);
    for (uint16_t mode : {0, 1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << c.name << " " << c.width << "x" << c.height << " res " << c.resolution
                                      << " mode " << mode);
      // Taken afresh for each run, so a leak in one run isn't charged to the next.
      const int64_t live = LiveBlocks();
      const PageResult r = RunPage(recs, mode, c.width, c.height, c.resolution);
      // An expectation rather than an assertion, so the leak check below still runs after an
      // unexpected code.
      EXPECT_TRUE(r.code == kDocOk || r.code == kDocFailed || r.code == kDocBadRecordKind ||
                  r.code == kDocBadNesting)
          << r.code;
      EXPECT_EQ(LiveBlocks(), live);
      if (r.code == kDocOk) {
        // Must stop here when empty, since the next line reads nodes[0]. A failure ends the whole
        // test, including the remaining cases and modes.
        ASSERT_FALSE(r.nodes.empty());
        EXPECT_EQ(r.nodes[0].type, kNodePage);
        EXPECT_EQ(OutputChars(r.nodes), InputChars(recs));
      }
      // Since several codes are accepted, this listing shows which runs succeeded and so had their
      // characters counted.
      std::printf("%-34s %11d x %11d res %11d mode %u: %d\n", c.name, c.width, c.height, c.resolution, mode, r.code);
    }
  }
}
