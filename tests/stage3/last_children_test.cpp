// LastChildFromRun and the moves of MakeParagraph against the walks they
// replace, on trees whose children's slots are in runs, broken up, or
// anywhere.
#include "stage3/last_children.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "stage3/normalize.h"
#include "support/sld_fixtures.h"

using namespace ps;
using namespace pstest;

namespace {

// Blocks of lines of characters appended as stage 2 appends them (a line,
// then its characters), then disturbed: end marks appended to some lines,
// characters moved between lines, lines moved between blocks, subtrees
// deleted and their slots reused, empty lines and characters with rect
// right 0.
void RunsPage(SLD& sld, uint32_t seed) {
  std::mt19937 r(seed);
  NewSld(sld, kA4Width, kA4Height, 300);
  std::vector<NodeIndex> blocks, lines, chars;
  const int nb = 1 + static_cast<int>(r() % 4);
  for (int b = 0; b < nb; ++b) {
    const NodeIndex block = AddSld(sld, 0, kSldHTextBlock);
    blocks.push_back(block);
    const int nl = static_cast<int>(r() % 8);
    for (int l = 0; l < nl; ++l) {
      const NodeIndex line = AddSld(sld, block, kSldHLine);
      lines.push_back(line);
      const int nc = static_cast<int>(r() % 70);
      for (int c = 0; c < nc; ++c) {
        const int32_t x = static_cast<int32_t>(r() % 3 == 0 ? 0 : 1 + r() % 500);
        chars.push_back(AddSldChar(sld, line, 'a', Rect{x / 2, 0, x, 10}));
      }
    }
  }
  if (lines.empty()) return;
  SldTree& t = sld.nodes;
  const int moves = static_cast<int>(r() % 12);
  for (int i = 0; i < moves; ++i) {
    switch (r() % 5) {
      case 0: {  // an end mark at the far end of the store
        const NodeIndex line = lines[r() % lines.size()];
        if (t.IsValid(line)) t.AppendChild(MakeSldNode(kSldChar), line);
        break;
      }
      case 1: {  // a character to another line
        const NodeIndex c = chars[r() % chars.size()];
        const NodeIndex line = lines[r() % lines.size()];
        if (t.IsValid(c) && t.IsValid(line)) {
          if (r() % 2 == 0) {
            t.MoveToLastChild(c, line);
          } else {
            t.MoveToFirstChild(c, line);
          }
        }
        break;
      }
      case 2: {  // a line to another block
        const NodeIndex line = lines[r() % lines.size()];
        const NodeIndex block = blocks[r() % blocks.size()];
        if (t.IsValid(line)) t.MoveToLastChild(line, block);
        break;
      }
      case 3: {  // a character or a line goes; its slot is reused below
        const NodeIndex x = r() % 2 == 0 ? chars[r() % chars.size()] : lines[r() % lines.size()];
        if (t.IsValid(x)) t.DeleteSubtree(x);
        break;
      }
      default: {  // a character into a freed slot, anywhere in a line
        const NodeIndex line = lines[r() % lines.size()];
        if (!t.IsValid(line)) break;
        const NodeIndex last = t.LastChild(line);
        const NodeIndex c = last != kNoNode && r() % 2 == 0 ? t.InsertAfter(MakeSldNode(kSldChar), last)
                                                            : t.InsertFirstChild(MakeSldNode(kSldChar), line);
        if (c != kNoNode) chars.push_back(c);
        break;
      }
    }
  }
}

// The walks as they were: the last child along the siblings, the last
// visible character by one pass forwards.
NodeIndex LastVisibleCharByWalk(const SldTree& t, NodeIndex line) {
  NodeIndex last = kNoNode;
  for (NodeIndex c = t.FirstChild(line); t.IsValid(c); c = t.NextSibling(c)) {
    if (t.PayloadRef(c).rect.right != 0) last = c;
  }
  return last;
}

std::string Serialized(const SLD& sld) {
  std::ostringstream os;
  sld.Write(os);
  return os.str();
}

}  // namespace

TEST(LastChildFromRun, AgreesWithTheWalkOnEveryNode) {
  int disturbedLines = 0;
  for (uint32_t seed = 1; seed <= 600; ++seed) {
    SCOPED_TRACE(seed);
    SLD sld;
    RunsPage(sld, seed);
    const SldTree& t = sld.nodes;
    for (int32_t i = 0; i < t.SlotCount(); ++i) {
      const NodeIndex n = static_cast<NodeIndex>(i);
      if (!t.IsValid(n)) continue;
      ASSERT_EQ(LastChildFromRun(t, n), t.LastChild(n)) << "node " << i;
      if (IsSldLine(t.PayloadRef(n).type)) {
        ASSERT_EQ(LastVisibleChar(t, n), LastVisibleCharByWalk(t, n)) << "line " << i;
        const NodeIndex last = t.LastChild(n);
        if (last != kNoNode && last != t.FirstChild(n) + t.ChildCount(n) - 1) ++disturbedLines;
      }
    }
  }
  EXPECT_GT(disturbedLines, 100);  // lines whose children are not one run of slots
}

TEST(LastChildFromRun, LinesOfAFullStore) {
  // The run reaches the end of the store, and the galloping past it.
  SLD sld;
  NewSld(sld, kA4Width, kA4Height, 300);
  const NodeIndex line = AddSld(sld, AddSld(sld, 0, kSldHTextBlock), kSldHLine);
  FillSlotsTo(sld, kMaxNodes, line);
  EXPECT_EQ(LastChildFromRun(sld.nodes, line), kMaxNodes - 1);
  EXPECT_EQ(LastChildFromRun(sld.nodes, 0), sld.nodes.LastChild(0));
}

// MakeParagraph moves a run of lines into a new paragraph by
// MoveToLastChild for the first and MoveAfter the one moved before for the
// rest; MoveToLastChild for each gives the same tree, byte for byte.
TEST(LastChildFromRun, MovingARunAfterThePreviousEqualsMovingEachToTheEnd) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    SLD a;
    RunsPage(a, seed);
    SLD b;
    RunsPage(b, seed);
    std::mt19937 r(seed);
    const NodeIndex block = a.nodes.FirstChild(0);
    if (!a.nodes.IsValid(block) || !a.nodes.IsValid(a.nodes.FirstChild(block))) continue;
    const NodeIndex pa = a.nodes.AppendChild(MakeSldNode(kSldParagraph), block);
    const NodeIndex pb = b.nodes.AppendChild(MakeSldNode(kSldParagraph), block);
    ASSERT_EQ(pa, pb);
    const int take = 1 + static_cast<int>(r() % 6);
    NodeIndex cur = a.nodes.FirstChild(block);
    for (int k = 0, moved = kNoNode; k < take && cur != pa && cur != kNoNode; ++k) {
      const NodeIndex next = a.nodes.NextSibling(cur);
      a.nodes.MoveToLastChild(cur, pa);
      if (moved == kNoNode) {
        b.nodes.MoveToLastChild(cur, pb);
      } else {
        b.nodes.MoveAfter(cur, static_cast<NodeIndex>(moved));
      }
      moved = cur;
      cur = next;
    }
    ASSERT_EQ(Serialized(a), Serialized(b));
  }
}
