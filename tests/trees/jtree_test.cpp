// The tree store where the passes rely on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/alloc_fail.h"
#include "trees/jtree.h"

using namespace ps;

namespace {

struct P {
  int32_t v;
};
using Tree = JTree<P>;

// Child values of a node, in order, as "a b c".
std::string Kids(const Tree& t, NodeIndex n) {
  std::string s;
  for (NodeIndex c = t.FirstChild(n); t.IsValid(c); c = t.NextSibling(c)) {
    if (!s.empty()) s += ' ';
    s += std::to_string(t.GetPayload(c).v);
  }
  return s;
}

// Records the visit order; can stop or skip at chosen nodes.
class Recorder : public JTreeClient {
 public:
  explicit Recorder(const Tree& t) : t_(t) {}
  WalkResult PreVisit(NodeIndex n) override {
    log += "<" + std::to_string(t_.GetPayload(n).v);
    return n == skipAt ? kWalkSkipChildren : n == stopPreAt ? kWalkStop : kWalkContinue;
  }
  WalkResult PostVisit(NodeIndex n) override {
    log += ">";
    return n == stopPostAt ? kWalkStop : n == twoPostAt ? kWalkSkipChildren : kWalkContinue;
  }
  std::string log;
  NodeIndex skipAt = kNoNode, stopPreAt = kNoNode, stopPostAt = kNoNode, twoPostAt = kNoNode;

 private:
  const Tree& t_;
};

// Root 0 with children 1, 2, 3; node 1 has children 4, 5.
struct Fixture {
  Tree t;
  NodeIndex a, b, c, a1, a2;
  Fixture() {
    t.CreateRoot(P{0});
    a = t.AppendChild(P{1}, 0);
    b = t.AppendChild(P{2}, 0);
    c = t.AppendChild(P{3}, 0);
    a1 = t.AppendChild(P{4}, a);
    a2 = t.AppendChild(P{5}, a);
  }
};

// The store's slots as bytes, for comparing two trees slot for slot.
std::string StoreBytes(const Tree& t) {
  std::ostringstream os;
  t.Write(os);
  return os.str();
}

}  // namespace

TEST(JTree, InsertionsAndRootRefusal) {
  Fixture f;
  EXPECT_EQ(Kids(f.t, 0), "1 2 3");
  EXPECT_EQ(Kids(f.t, f.a), "4 5");
  EXPECT_EQ(f.t.InsertAfter(P{9}, 0), kNoNode);
  EXPECT_FALSE(f.t.MoveAfter(f.b, 0));
  EXPECT_EQ(f.t.InsertFirstChild(P{6}, 0), 6);
  EXPECT_EQ(Kids(f.t, 0), "6 1 2 3");
  EXPECT_EQ(f.t.ChildCount(0), 4);
  EXPECT_EQ(f.t.LastChild(f.b), kNoNode);
  EXPECT_EQ(f.t.InsertFirstChild(P{7}, 999), kNoNode);
}

TEST(JTree, DeletedSlotsAreReusedNodeFirstThenItsChildren) {
  Fixture f;
  ASSERT_TRUE(f.t.DeleteSubtree(f.a));
  EXPECT_EQ(Kids(f.t, 0), "2 3");
  EXPECT_FALSE(f.t.IsValid(f.a));
  EXPECT_FALSE(f.t.DeleteSubtree(f.a));
  EXPECT_EQ(f.t.AppendChild(P{10}, 0), f.a);
  EXPECT_EQ(f.t.AppendChild(P{11}, 0), f.a1);
  EXPECT_EQ(f.t.AppendChild(P{12}, 0), f.a2);
  EXPECT_EQ(f.t.AppendChild(P{13}, 0), 6);
  EXPECT_EQ(Kids(f.t, 0), "2 3 10 11 12 13");
}

TEST(JTree, NodeLimitHoldsWithAndWithoutFreeSlots) {
  Tree t;
  t.CreateRoot(P{0});
  for (int i = 1; i < kMaxNodes; ++i) ASSERT_NE(t.InsertFirstChild(P{i}, 0), kNoNode) << i;
  EXPECT_EQ(t.SlotCount(), kMaxNodes);
  EXPECT_EQ(t.InsertFirstChild(P{1}, 0), kNoNode);
  const NodeIndex first = t.FirstChild(0);
  ASSERT_TRUE(t.DeleteSubtree(first));
  EXPECT_EQ(t.InsertFirstChild(P{1}, 0), kNoNode);
  EXPECT_EQ(t.AppendChild(P{1}, 0), kNoNode);
  EXPECT_EQ(t.InsertAfter(P{1}, t.FirstChild(0)), kNoNode);
}

TEST(JTree, WalkResults) {
  Fixture f;
  Recorder r(f.t);
  EXPECT_TRUE(f.t.Walk(0, r));
  EXPECT_EQ(r.log, "<0<1<4><5>><2><3>>");

  Recorder skip(f.t);
  skip.skipAt = f.a;
  EXPECT_TRUE(f.t.Walk(0, skip));
  EXPECT_EQ(skip.log, "<0<1<2><3>>");

  Recorder skipStart(f.t);
  skipStart.skipAt = 0;
  EXPECT_TRUE(f.t.Walk(0, skipStart));
  EXPECT_EQ(skipStart.log, "<0");

  Recorder stopPre(f.t);
  stopPre.stopPreAt = f.a1;
  EXPECT_FALSE(f.t.Walk(0, stopPre));
  EXPECT_EQ(stopPre.log, "<0<1<4");

  Recorder stopPost(f.t);
  stopPost.stopPostAt = f.a;
  EXPECT_FALSE(f.t.Walk(0, stopPost));
  EXPECT_EQ(stopPost.log, "<0<1<4><5>>");

  Recorder two(f.t);
  two.twoPostAt = f.a;
  EXPECT_TRUE(f.t.Walk(0, two));
  EXPECT_EQ(two.log, "<0<1<4><5>><2><3>>");

  Recorder none(f.t);
  EXPECT_FALSE(f.t.Walk(999, none));
  f.t.DeleteSubtree(f.c);
  EXPECT_FALSE(f.t.Walk(f.c, none));
  EXPECT_EQ(none.log, "");
}

TEST(JTree, NestedWalkGivesOuterWalkItsClientBack) {
  Fixture f;
  class Inner : public JTreeClient {
   public:
    WalkResult PreVisit(NodeIndex) override {
      ++visits;
      return kWalkContinue;
    }
    int visits = 0;
  };
  class Outer : public JTreeClient {
   public:
    explicit Outer(Tree& t) : t_(t) {}
    WalkResult PreVisit(NodeIndex n) override {
      order.push_back(n);
      if (n == 1) {
        Inner in;
        t_.Walk(0, in);
        innerVisits = in.visits;
      }
      return kWalkContinue;
    }
    std::vector<NodeIndex> order;
    int innerVisits = 0;

   private:
    Tree& t_;
  };
  Outer o(f.t);
  EXPECT_TRUE(f.t.Walk(0, o));
  EXPECT_EQ(o.innerVisits, 6);
  EXPECT_EQ(o.order, (std::vector<NodeIndex>{0, 1, 4, 5, 2, 3}));
}

TEST(JTree, PostVisitMayDeleteItsNode) {
  Fixture f;
  class Deleter : public JTreeClient {
   public:
    explicit Deleter(Tree& t) : t_(t) {}
    WalkResult PostVisit(NodeIndex n) override {
      if (t_.GetPayload(n).v == 1) t_.DeleteSubtree(n);
      return kWalkContinue;
    }

   private:
    Tree& t_;
  };
  Deleter d(f.t);
  EXPECT_TRUE(f.t.Walk(0, d));
  EXPECT_EQ(Kids(f.t, 0), "2 3");
}

TEST(JTree, Moves) {
  Fixture f;
  // Behind its own previous sibling: unchanged.
  ASSERT_TRUE(f.t.MoveAfter(f.b, f.a));
  EXPECT_EQ(Kids(f.t, 0), "1 2 3");
  ASSERT_TRUE(f.t.MoveAfter(f.a, f.c));
  EXPECT_EQ(Kids(f.t, 0), "2 3 1");
  ASSERT_TRUE(f.t.MoveToFirstChild(f.c, f.a));
  EXPECT_EQ(Kids(f.t, 0), "2 1");
  EXPECT_EQ(Kids(f.t, f.a), "3 4 5");
  EXPECT_EQ(f.t.Parent(f.c), f.a);
  ASSERT_TRUE(f.t.MoveToLastChild(f.a1, f.b));
  EXPECT_EQ(Kids(f.t, f.a), "3 5");
  EXPECT_EQ(Kids(f.t, f.b), "4");
  ASSERT_TRUE(f.t.MoveToLastChild(f.a2, f.b));
  EXPECT_EQ(Kids(f.t, f.b), "4 5");
  EXPECT_EQ(f.t.PrevSibling(f.a2), f.a1);
  EXPECT_FALSE(f.t.MoveToFirstChild(f.a, 999));
}

TEST(JTree, FailedGrowthLeavesTreeUnchanged) {
  Tree t;
  {
    pstest::AllocFailScope fail(1);
    EXPECT_EQ(t.CreateRoot(P{0}), kNoNode);
  }
  EXPECT_EQ(t.SlotCount(), 0);
  ASSERT_EQ(t.CreateRoot(P{0}), 0);
  for (int i = 1; i < 1024; ++i) ASSERT_NE(t.AppendChild(P{i}, 0), kNoNode);
  {
    pstest::AllocFailScope fail(1);
    EXPECT_EQ(t.AppendChild(P{5000}, 0), kNoNode);
  }
  EXPECT_EQ(t.SlotCount(), 1024);
  EXPECT_EQ(t.ChildCount(0), 1023);
  EXPECT_NE(t.AppendChild(P{5000}, 0), kNoNode);
}

TEST(JTree, StreamRoundTripKeepsSlotsAndFreeList) {
  Fixture f;
  f.t.DeleteSubtree(f.a);
  std::stringstream ss;
  f.t.Write(ss);
  Tree back;
  back.Read(ss);
  ASSERT_TRUE(ss);
  EXPECT_EQ(back.SlotCount(), f.t.SlotCount());
  EXPECT_EQ(back.FreeHead(), f.t.FreeHead());
  for (NodeIndex i = 0; i < f.t.SlotCount(); ++i) {
    EXPECT_EQ(std::memcmp(&back.SlotAt(i), &f.t.SlotAt(i), sizeof(Tree::Slot)), 0) << i;
  }
  EXPECT_EQ(back.AppendChild(P{9}, 0), f.a);
}

// AppendChild goes after the node it appended last only while that one is
// still its parent's last child; whatever happened to it since, the child
// lands at the end.
TEST(JTree, AppendChildAfterAnythingThatMovedTheLastAppended) {
  Fixture f;  // a2 appended last, the last child of a
  EXPECT_EQ(Kids(f.t, f.a), "4 5");
  f.t.InsertAfter(P{6}, f.a2);                   // a sibling after it
  f.t.AppendChild(P{7}, f.a);
  EXPECT_EQ(Kids(f.t, f.a), "4 5 6 7");
  const NodeIndex n8 = f.t.AppendChild(P{8}, 0);  // appended last: 8, under the root
  f.t.MoveToLastChild(n8, f.b);                   // now the last child of b, not of the root
  f.t.AppendChild(P{9}, 0);
  EXPECT_EQ(Kids(f.t, 0), "1 2 3 9");
  const NodeIndex n10 = f.t.AppendChild(P{10}, f.c);
  f.t.DeleteSubtree(n10);                         // freed, its slot then reused
  const NodeIndex n11 = f.t.InsertFirstChild(P{11}, f.a);
  EXPECT_EQ(n11, n10);
  f.t.AppendChild(P{12}, f.a);
  EXPECT_EQ(Kids(f.t, f.a), "11 4 5 6 7 12");
  f.t.AppendChild(P{13}, f.c);
  EXPECT_EQ(Kids(f.t, f.c), "13");
  EXPECT_EQ(Kids(f.t, f.b), "8");
}

// Runs of appends written in place (FreshSlots, then LinkFresh, or the
// links written too and LinkFreshEnds) against the same appends one
// AppendLast at a time: the same store byte for byte, across page ends,
// and no fresh slots where AppendLast would reuse a free one or the tree
// gives pages back.
TEST(JTree, FreshSlotRunsEqualAppendLastOneByOne) {
  for (int32_t runLength : {1, 3, 63, 64, 65, 200}) {
    Tree runs, single;
    runs.CreateRoot(P{0});
    single.CreateRoot(P{0});
    int32_t v = 1;
    for (int32_t parentCount = 0; parentCount < 3; ++parentCount) {
      const NodeIndex pr = runs.AppendChild(P{v}, 0);
      const NodeIndex ps1 = single.AppendChild(P{v}, 0);
      ASSERT_EQ(pr, ps1);
      ++v;
      NodeIndex lastR = kNoNode, lastS = kNoNode;
      for (int32_t left = runLength; left > 0;) {
        int32_t room;
        Tree::Slot* s = runs.FreshSlots(room);
        if (s == nullptr) {
          // No free slots here, and page starts open a page: always fresh.
          ADD_FAILURE() << runs.SlotCount();
          lastR = runs.AppendLast(P{v}, pr, lastR);
          lastS = single.AppendLast(P{v}, ps1, lastS);
          ++v;
          --left;
          continue;
        }
        const int32_t k = room < left ? room : left;
        for (int32_t j = 0; j < k; ++j) s[j].payload = P{v + j};
        if (parentCount == 1) {
          // Every slot as one inside the run; the ends are left wrong.
          const int32_t n = runs.SlotCount();
          for (int32_t j = 0; j < k; ++j) {
            s[j].parent = pr;
            s[j].prevSibling = static_cast<NodeIndex>(n + j - 1);
            s[j].nextSibling = static_cast<NodeIndex>(n + j + 1);
            s[j].firstChild = kNoNode;
          }
          lastR = runs.LinkFreshEnds(pr, lastR, s, k);
        } else {
          lastR = runs.LinkFresh(pr, lastR, k);
        }
        for (int32_t j = 0; j < k; ++j) lastS = single.AppendLast(P{v + j}, ps1, lastS);
        v += k;
        left -= k;
        ASSERT_EQ(lastR, lastS);
      }
    }
    EXPECT_EQ(StoreBytes(runs), StoreBytes(single)) << runLength;
  }
  Tree t;
  t.CreateRoot(P{0});
  const NodeIndex a = t.AppendChild(P{1}, 0);
  t.AppendChild(P{2}, 0);
  int32_t room = -1;
  EXPECT_NE(t.FreshSlots(room), nullptr);
  EXPECT_EQ(room, 61);
  t.DeleteSubtree(a);
  EXPECT_EQ(t.FreshSlots(room), nullptr);
  EXPECT_EQ(room, 0);
  Tree r;
  r.CreateRoot(P{0});
  r.ReleaseEmptiedPages();
  EXPECT_EQ(r.FreshSlots(room), nullptr);
}

// FreshSlots at a page start opens the page; the page is the next one
// used whether the run is linked or left (then the next AppendLast or
// AppendChild takes it), and the store stays as one that never asked.
// Clear and the destructor give an opened, unused page back (the leak
// check of the sanitizer build).
TEST(JTree, FreshSlotsOpenAPageAtAPageStart) {
  for (int32_t then = 0; then < 3; ++then) {
    Tree t, plain;
    t.CreateRoot(P{0});
    plain.CreateRoot(P{0});
    NodeIndex lastT = kNoNode, lastP = kNoNode;
    for (int32_t i = 1; i < 64; ++i) {
      lastT = t.AppendLast(P{i}, 0, lastT);
      lastP = plain.AppendLast(P{i}, 0, lastP);
    }
    ASSERT_EQ(t.SlotCount(), 64);
    int32_t room = 0;
    Tree::Slot* s = t.FreshSlots(room);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(room, 64);
    EXPECT_EQ(t.FreshSlots(room), s) << "asked again: the same page";
    if (then == 0) {
      s[0].payload = P{64};
      lastT = t.LinkFresh(0, lastT, 1);
      lastP = plain.AppendLast(P{64}, 0, lastP);
    } else if (then == 1) {
      lastT = t.AppendLast(P{64}, 0, lastT);
      lastP = plain.AppendLast(P{64}, 0, lastP);
    } else {
      lastT = t.AppendChild(P{64}, 0);
      lastP = plain.AppendChild(P{64}, 0);
    }
    EXPECT_EQ(lastT, 64);
    EXPECT_EQ(lastT, lastP);
    EXPECT_EQ(&t.SlotAt(64), s);
    EXPECT_EQ(StoreBytes(t), StoreBytes(plain)) << then;
  }
  Tree left;
  left.CreateRoot(P{0});
  for (int32_t i = 1; i < 128; ++i) left.AppendChild(P{i}, 0);
  int32_t room = 0;
  ASSERT_NE(left.FreshSlots(room), nullptr);
  left.Clear();
  left.CreateRoot(P{0});
  EXPECT_EQ(left.SlotCount(), 1);
  ASSERT_NE(left.FreshSlots(room), nullptr);
  EXPECT_EQ(room, 63);
  for (int32_t i = 1; i < 64; ++i) left.AppendChild(P{i}, 0);
  ASSERT_NE(left.FreshSlots(room), nullptr);  // opened, left to the destructor
}

namespace {

// The reference deletion: every node detached on its own, each child's
// subtree last child first, then the node.
void DeleteOneByOne(Tree& t, NodeIndex n) {
  for (NodeIndex c = t.LastChild(n); c != kNoNode; c = t.LastChild(n)) DeleteOneByOne(t, c);
  t.DeleteSubtree(n);
}

}  // namespace

// Deleting a subtree leaves every slot and the chain of free slots as
// deleting it one node at a time does (each child's subtree, last child
// first, then the node): on random trees, deleted in random places after
// earlier deletions and reuses.
TEST(JTree, DeleteSubtreeLeavesSlotsAsOneNodeAtATime) {
  uint32_t seed = 7;
  auto rnd = [&](uint32_t k) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % k;
  };
  for (int round = 0; round < 200; ++round) {
    Tree a, b;
    a.CreateRoot(P{0});
    b.CreateRoot(P{0});
    std::vector<NodeIndex> nodes{0};
    for (int i = 1; i < 60; ++i) {
      const NodeIndex parent = nodes[rnd(static_cast<uint32_t>(nodes.size()))];
      const NodeIndex n = a.AppendChild(P{i}, parent);
      ASSERT_EQ(b.AppendChild(P{i}, parent), n);
      nodes.push_back(n);
    }
    for (int cut = 0; cut < 4; ++cut) {
      const NodeIndex n = nodes[1 + rnd(static_cast<uint32_t>(nodes.size() - 1))];
      if (!a.IsValid(n)) continue;
      ASSERT_TRUE(a.DeleteSubtree(n));
      DeleteOneByOne(b, n);
      ASSERT_EQ(StoreBytes(a), StoreBytes(b)) << "round " << round << ", cut " << cut;
      // Reuse some freed slots before the next cut.
      for (int i = 0; i < 5; ++i) {
        const NodeIndex p = nodes[rnd(static_cast<uint32_t>(nodes.size()))];
        if (!a.IsValid(p)) continue;
        const NodeIndex m = a.AppendChild(P{100 + i}, p);
        ASSERT_EQ(b.AppendChild(P{100 + i}, p), m);
        nodes.push_back(m);
      }
    }
  }
}

// The same once pages go back: a subtree dropped whole (its leaves
// without a call each) leaves the slots and the pages given back as
// deleting one node at a time does. Trees of several pages, lines of
// leaves below a few inner nodes, cut in random places.
TEST(JTree, ReleasingDeleteSubtreeLeavesSlotsAsOneNodeAtATime) {
  uint32_t seed = 11;
  auto rnd = [&](uint32_t k) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % k;
  };
  for (int round = 0; round < 100; ++round) {
    Tree a, b;
    a.CreateRoot(P{0});
    b.CreateRoot(P{0});
    std::vector<NodeIndex> inner{0}, all;
    for (int i = 1; i < 400; ++i) {
      // Mostly leaves below the inner node made last (a line's
      // characters), now and then a new inner node anywhere.
      const bool newInner = rnd(10) == 0;
      const NodeIndex parent = newInner ? inner[rnd(static_cast<uint32_t>(inner.size()))] : inner.back();
      const NodeIndex n = a.AppendChild(P{i}, parent);
      ASSERT_EQ(b.AppendChild(P{i}, parent), n);
      if (newInner) inner.push_back(n);
      all.push_back(n);
    }
    a.ReleaseEmptiedPages();
    b.ReleaseEmptiedPages();
    for (int cut = 0; cut < 8; ++cut) {
      const NodeIndex n = rnd(2) == 0 ? inner[rnd(static_cast<uint32_t>(inner.size()))]
                                      : all[rnd(static_cast<uint32_t>(all.size()))];
      if (n == 0 || !a.IsValid(n)) continue;
      ASSERT_TRUE(a.DeleteSubtree(n));
      DeleteOneByOne(b, n);
      ASSERT_EQ(StoreBytes(a), StoreBytes(b)) << "round " << round << ", cut " << cut;
    }
  }
}

// ForEachLive meets exactly the live slots from its start on, in index
// order, over several pages and around freed slots, and stops when asked.
TEST(JTree, ForEachLiveMeetsTheLiveSlotsInOrder) {
  Tree t;
  t.CreateRoot(P{0});
  std::vector<NodeIndex> made;
  for (int i = 1; i < 300; ++i) made.push_back(t.AppendChild(P{i}, made.empty() || i % 7 == 0 ? 0 : made.back()));
  for (size_t i = 0; i < made.size(); i += 11) t.DeleteSubtree(made[i]);
  for (const int32_t from : {0, 1, 63, 64, 65, 200, 299, 300}) {
    std::vector<NodeIndex> want, got;
    for (int32_t i = from; i < t.SlotCount(); ++i) {
      if (t.IsValid(static_cast<NodeIndex>(i))) want.push_back(static_cast<NodeIndex>(i));
    }
    EXPECT_TRUE(t.ForEachLive(from, [&](NodeIndex n, const P& p) {
      EXPECT_EQ(p.v, t.GetPayload(n).v);
      got.push_back(n);
      return true;
    }));
    EXPECT_EQ(got, want) << "from " << from;
  }
  int seen = 0;
  EXPECT_FALSE(t.ForEachLive(0, [&](NodeIndex, const P&) { return ++seen < 5; }));
  EXPECT_EQ(seen, 5);
}

// AppendLastWhile leaves the store as AppendLast once per node does: with
// free slots to reuse first, runs over page boundaries, a parent with and
// without children, a page that cannot be had at the first, second or
// third allocation, the node limit, and a store giving its pages back.
// Emptying both stores afterwards (pages going back as their live count
// reaches zero) shows the counts agree too.
TEST(JTree, AppendLastWhileAsOneAppendAtATime) {
  auto make = [](Tree& t, int before, int freed, int filler) {
    t.CreateRoot(P{0});
    for (int i = 0; i < filler; ++i) t.AppendChild(P{-1}, 0);
    const NodeIndex parent = t.AppendChild(P{-2}, 0);
    std::vector<NodeIndex> kids;
    for (int i = 0; i < before; ++i) kids.push_back(t.AppendChild(P{i}, parent));
    for (int i = 0; i < freed && 2 * i < before; ++i) t.DeleteSubtree(kids[static_cast<size_t>(2 * i)]);
    return parent;
  };
  struct Case {
    int before, freed, count, filler;
  };
  std::vector<Case> cases;
  for (const int before : {0, 1, 62, 63, 100}) {
    for (const int freed : {0, 3}) {
      for (const int count : {0, 1, 5, 64, 130}) cases.push_back({before, freed, count, 0});
    }
  }
  cases.push_back({0, 0, 40, kMaxNodes - 22});  // runs into the node limit
  cases.push_back({4, 2, 40, kMaxNodes - 25});  // with free slots, then the limit
  for (const Case& k : cases) {
    for (const int64_t failAt : {0, 1, 2, 3}) {
      for (const bool releasing : {false, true}) {
        if (releasing && failAt != 0) continue;
        Tree a, b;
        const NodeIndex pa = make(a, k.before, k.freed, k.filler);
        const NodeIndex pb = make(b, k.before, k.freed, k.filler);
        if (releasing) {
          a.ReleaseEmptiedPages();
          b.ReleaseEmptiedPages();
        }
        NodeIndex lastA = a.LastChild(pa), lastB = b.LastChild(pb);
        bool okA = true;
        {
          pstest::AllocFailScope fail(failAt);
          for (int i = 0; i < k.count && okA; ++i) {
            const NodeIndex n = a.AppendLast(P{1000 + i}, pa, lastA);
            okA = n != kNoNode;
            if (okA) lastA = n;
          }
        }
        bool okB;
        {
          pstest::AllocFailScope fail(failAt);
          int i = 0;
          okB = b.AppendLastWhile(pb, lastB, [&] { return i < k.count; }, [&](P& p) { p = P{1000 + i++}; });
        }
        const std::string what = "before " + std::to_string(k.before) + " freed " + std::to_string(k.freed) + " count " +
                                 std::to_string(k.count) + " filler " + std::to_string(k.filler) + " fail " +
                                 std::to_string(failAt) + (releasing ? " releasing" : "");
        ASSERT_EQ(okA, okB) << what;
        ASSERT_EQ(lastA, lastB) << what;
        ASSERT_EQ(StoreBytes(a), StoreBytes(b)) << what;
        a.ReleaseEmptiedPages();
        b.ReleaseEmptiedPages();
        a.DeleteSubtree(pa);
        b.DeleteSubtree(pb);
        ASSERT_EQ(StoreBytes(a), StoreBytes(b)) << what << ", emptied";
      }
    }
  }
}

// AppendCopiesOfChildren leaves both stores as copying the children one
// AppendLast at a time and deleting the source node afterwards does:
// children in runs of consecutive slots, broken by other lines' children,
// by freed and reused slots, by page ends on either side and by children
// with children of their own; a target with free slots, with a parent
// that has children, near the node limit; a source that gives its pages
// back and one that does not. A page that cannot be had fails both at
// the same child; the source then keeps the children not copied (with
// pages going back, the copied ones are gone).
TEST(JTree, AppendCopiesOfChildrenAsOneAppendAtATime) {
  uint32_t seed = 5;
  auto rnd = [&](uint32_t k) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % k;
  };
  auto make = [](P& to, const Tree::Slot& from) { to = P{from.payload.v * 3 + 1}; };
  // The source: lines under the root, their children appended mostly in
  // runs, now and then to another line or below a child; some deleted.
  auto source = [&](Tree& t, uint32_t shape) {
    seed = shape;
    t.CreateRoot(P{0});
    std::vector<NodeIndex> lines, kids;
    for (int i = 0; i < 4; ++i) lines.push_back(t.AppendChild(P{-1 - i}, 0));
    for (int i = 1; i < 500; ++i) {
      const uint32_t r = rnd(40);
      const NodeIndex parent = r == 0 && !kids.empty() ? kids[rnd(static_cast<uint32_t>(kids.size()))]
                               : r < 4                 ? lines[rnd(4)]
                                                       : lines[0];
      kids.push_back(t.AppendChild(P{i}, parent));
      if (rnd(60) == 0) t.DeleteSubtree(kids[rnd(static_cast<uint32_t>(kids.size()))]);
    }
    return lines[0];
  };
  auto target = [](Tree& t, int filler, int before, int freed) {
    t.CreateRoot(P{0});
    for (int i = 0; i < filler; ++i) t.AppendChild(P{-1}, 0);
    const NodeIndex parent = t.AppendChild(P{-2}, 0);
    std::vector<NodeIndex> kids;
    for (int i = 0; i < before; ++i) kids.push_back(t.AppendChild(P{i}, parent));
    for (int i = 0; i < freed && 2 * i < before; ++i) t.DeleteSubtree(kids[static_cast<size_t>(2 * i)]);
    return parent;
  };
  struct Case {
    int filler, before, freed;
  };
  const Case cases[] = {{0, 0, 0}, {30, 2, 0}, {61, 0, 0}, {62, 5, 2}, {100, 40, 3}, {kMaxNodes - 120, 0, 0}};
  for (const uint32_t shape : {1u, 2u, 3u, 4u}) {
    for (const Case& k : cases) {
      for (const int64_t failAt : {0, 1, 2, 4}) {
        for (const bool releasing : {false, true}) {
          Tree srcA, srcB, a, b;
          const NodeIndex x = source(srcA, shape);
          ASSERT_EQ(source(srcB, shape), x);
          const NodeIndex pa = target(a, k.filler, k.before, k.freed);
          const NodeIndex pb = target(b, k.filler, k.before, k.freed);
          if (releasing) {
            srcA.ReleaseEmptiedPages();
            srcB.ReleaseEmptiedPages();
          }
          NodeIndex lastA = a.LastChild(pa), lastB = b.LastChild(pb);
          bool okA;
          {
            pstest::AllocFailScope fail(failAt);
            okA = a.AppendCopiesOfChildren(pa, lastA, srcA, x, make);
          }
          bool okB = true;
          int copied = 0;
          {
            pstest::AllocFailScope fail(failAt);
            for (NodeIndex c = srcB.FirstChild(x); srcB.IsValid(c) && okB; c = srcB.NextSibling(c)) {
              P p;
              make(p, srcB.SlotAt(c));
              const NodeIndex n = b.AppendLast(p, pb, lastB);
              okB = n != kNoNode;
              if (okB) {
                lastB = n;
                ++copied;
              }
            }
          }
          const std::string what = "shape " + std::to_string(shape) + " filler " + std::to_string(k.filler) +
                                   " before " + std::to_string(k.before) + " fail " + std::to_string(failAt) +
                                   (releasing ? " releasing" : "");
          ASSERT_EQ(okA, okB) << what;
          ASSERT_EQ(lastA, lastB) << what;
          ASSERT_EQ(StoreBytes(a), StoreBytes(b)) << what;
          if (okA) {
            srcA.DeleteSubtree(x);
            srcB.DeleteSubtree(x);
            ASSERT_EQ(StoreBytes(srcA), StoreBytes(srcB)) << what;
          } else if (!releasing) {
            ASSERT_EQ(StoreBytes(srcA), StoreBytes(srcB)) << what;
          } else {
            // The children not copied stay below x.
            std::string rest;
            int i = 0;
            for (NodeIndex c = srcB.FirstChild(x); srcB.IsValid(c); c = srcB.NextSibling(c), ++i) {
              if (i < copied) continue;
              if (!rest.empty()) rest += ' ';
              rest += std::to_string(srcB.GetPayload(c).v);
            }
            ASSERT_EQ(Kids(srcA, x), rest) << what;
          }
        }
      }
    }
  }
}

// Pages come from the heap several at a time: growth fails only where a
// new block is asked for, and leaves the tree as it was; a stream whose
// pages cannot all be had leaves nothing behind; a tree given back as it
// is walked returns its blocks during the walk, not only at Clear, and
// none is left after Clear, whatever the count of slots.
TEST(JTree, PageBlocksComeAndGoWithoutLeaks) {
  const int64_t live0 = pstest::LiveBlocks();
  {
    Tree t;
    ASSERT_EQ(t.CreateRoot(P{0}), 0);
    int failedAt = 0, blocks = 1;
    // At each page start from the second page on: the next append fails
    // when it needs a block, and the one after it succeeds.
    for (int i = 1; i < 64 * 20; ++i) {
      if (i % 64 == 0) {
        const int64_t before = pstest::LiveBlocks();
        {
          pstest::AllocFailScope fail(1);
          const NodeIndex n = t.AppendChild(P{i}, 0);
          if (n == kNoNode) {
            ++failedAt;
            EXPECT_EQ(t.SlotCount(), i);
            EXPECT_EQ(pstest::LiveBlocks(), before);
          } else {
            ASSERT_EQ(n, i);
            continue;
          }
        }
        ++blocks;
      }
      ASSERT_EQ(t.AppendChild(P{i}, 0), i);
    }
    EXPECT_GT(failedAt, 0);
    EXPECT_LT(failedAt, 19);  // some pages come without a call
    EXPECT_EQ(pstest::LiveBlocks(), live0 + blocks);
    EXPECT_EQ(t.ChildCount(0), 64 * 20 - 1);
  }
  EXPECT_EQ(pstest::LiveBlocks(), live0);

  for (int32_t slots : {1, 63, 64, 65, 256, 257, 700}) {
    Tree t;
    t.CreateRoot(P{0});
    for (int i = 1; i < slots; ++i) t.AppendChild(P{i}, i < 10 ? 0 : i / 10);
    std::stringstream ss;
    t.Write(ss);
    const std::string bytes = ss.str();
    // Every allocation of the read in turn fails.
    const int64_t full = pstest::LiveBlocks();
    for (int failAt = 1;; ++failAt) {
      Tree back;
      std::stringstream in(bytes);
      bool failed = false;
      {
        pstest::AllocFailScope fail(failAt);
        back.Read(in);
        failed = !in;
      }
      if (!failed) {
        EXPECT_EQ(StoreBytes(back), StoreBytes(t)) << slots;
        break;
      }
      EXPECT_EQ(back.SlotCount(), 0) << slots << " " << failAt;
      EXPECT_EQ(pstest::LiveBlocks(), full) << slots << " " << failAt;
    }
    EXPECT_EQ(pstest::LiveBlocks(), full);
    int64_t least = full;
    struct Watch : JTreeClient {
      int64_t* least;
      WalkResult PostVisit(NodeIndex) override {
        *least = std::min(*least, pstest::LiveBlocks());
        return kWalkContinue;
      }
    } watch;
    watch.least = &least;
    ASSERT_TRUE(t.WalkReleasing(0, watch));
    if (slots > 64 * 4) {
      EXPECT_LT(least, full) << slots;
    }
    t.Clear();
  }
  EXPECT_EQ(pstest::LiveBlocks(), live0);
}
