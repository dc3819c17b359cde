#include "stage2/articles.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "stage2/rect_bands.h"
#include "stage2/rect_tree.h"
#include "trees/arith.h"

namespace ps {

namespace {

// x * 100 / d, wrapping; d is never 0 at the call sites.
int32_t Percent(int32_t x, int32_t d) { return WDiv(WMul(x, 100), d); }

int32_t HalfSpan(int32_t b, int32_t c) {
  const int32_t h = Sar(WSub(c, b), 1);
  return h == 0 ? 1 : h;
}

int32_t Centre(int32_t lo, int32_t hi) { return Sar(WAdd(lo, hi), 1); }

}  // namespace

int32_t PeakScore(int32_t a, int32_t b, int32_t c) {
  const int32_t m = Centre(b, c);
  if (a <= b) return 0;
  if (a < m) return Percent(WSub(a, b), WSub(m, b));  // b < a < m: m - b != 0
  if (a == m) return 100;
  if (a >= c) return 0;
  return Percent(WSub(c, a), WSub(c, m));  // m < a < c: c - m != 0
}

int32_t TopBandScore(int32_t a, int32_t b, int32_t c) {
  const int32_t h = HalfSpan(b, c);
  if (a <= WSub(b, h)) return 0;
  if (a < b) return Percent(WSub(a, WSub(b, h)), h);
  if (a <= WSub(c, h)) return 100;
  if (a >= c) return 0;
  return Percent(WSub(c, a), h);
}

int32_t SpanScore(int32_t a, int32_t b, int32_t c) {
  const int32_t h = HalfSpan(b, c);
  if (a <= WSub(b, h)) return 0;
  if (a < b) return Percent(WSub(a, WSub(b, h)), h);
  if (a <= c) return 100;
  if (a < WAdd(c, h)) return Percent(WSub(WAdd(c, h), a), h);
  return 0;
}

int32_t InsideScore(int32_t a, int32_t b, int32_t c) { return (b <= a && a <= c) ? 100 : 0; }

int32_t ThreePeakScore(int32_t a, int32_t b, int32_t c) {
  int32_t q = Sar(WSub(c, b), 2);
  if (q == 0) q = 1;
  const int32_t h = HalfSpan(b, c);
  if (a < WSub(b, q)) return 0;
  if (a < b) return Percent(WSub(a, WSub(b, q)), q);
  if (a < WAdd(b, q)) return Percent(WSub(WAdd(b, q), a), q);
  if (a < WAdd(b, h)) return Percent(WSub(WSub(a, b), q), q);
  if (a < WSub(c, q)) return Percent(WSub(WSub(c, q), a), q);
  if (a < c) return Percent(WSub(a, WSub(c, q)), q);
  if (a < WAdd(c, q)) return Percent(WSub(WAdd(c, q), a), q);
  return 0;
}

int32_t TitleSetScore(const SldTree& sld, NodeIndex t, NodeIndex s) {
  const SldNode& tp = sld.PayloadRef(t);
  const Rect T = tp.rect;
  const Rect S = sld.PayloadRef(s).rect;
  // A product that has reached 0 stays 0: the remaining factors are not
  // formed (most sets of a page lie outside a title's band).
  if (tp.type == kSldHTitle) {
    int32_t v = TopBandScore(Centre(T.top, T.bottom), S.top, S.bottom);
    if (v == 0) return 0;
    v = WMul(v, PeakScore(Centre(T.left, T.right), S.left, S.right));
    if (v == 0) return 0;
    v = WMul(v, SpanScore(T.right, S.left, S.right));
    if (v == 0) return 0;
    return WMul(v, SpanScore(T.left, S.left, S.right));
  }
  if (tp.type == kSldVTitle) {
    int32_t v = InsideScore(Centre(T.top, T.bottom), S.top, S.bottom);
    if (v == 0) return 0;
    v = WMul(v, ThreePeakScore(Centre(T.left, T.right), S.left, S.right));
    if (v == 0) return 0;
    v = WMul(v, SpanScore(T.bottom, S.top, S.bottom));
    if (v == 0) return 0;
    return WMul(v, SpanScore(T.top, S.top, S.bottom));
  }
  return 0;
}

bool TitleColSetChecker::Check(const SldTree& sld, NodeIndex title, NodeIndex set) {
  sld_ = &sld;
  title_ = title;
  set_ = set;
  titleRect_ = sld.PayloadRef(title).rect;
  setRect_ = sld.PayloadRef(set).rect;
  UnionRect(spanRect_, titleRect_, setRect_);
  ok_ = 1;
  sld.Walk(0, *this);
  return ok_ != 0;
}

WalkResult TitleColSetChecker::PreVisit(NodeIndex n) {
  const SldNode& p = sld_->PayloadRef(n);
  Rect overlap;
  switch (p.type) {
    case kSldHTitle:
    case kSldVTitle:
      return n == title_ ? kWalkSkipChildren : kWalkContinue;
    case kSldHColumnSet:
    case kSldVColumnSet:
      return n == set_ ? kWalkSkipChildren : kWalkContinue;
    case kSldHTextBlock:
    case kSldVTextBlock:
      if (IntersectRect(overlap, p.rect, titleRect_) || IntersectRect(overlap, p.rect, setRect_)) {
        return kWalkSkipChildren;
      }
      if (IntersectRect(overlap, p.rect, spanRect_)) {
        ok_ = 0;
        return kWalkStop;
      }
      return kWalkContinue;
    default:
      return kWalkContinue;
  }
}

namespace {

// The text blocks TitleColSetChecker looks at, by position. Pairing
// changes no rectangle and moves no node, so the set is fixed while the
// titles are paired. The checker's walk reaches every text block but
// those under the title or the set, and stops at the first that overlaps
// the span of the two and neither of them; Clear asks exactly that of the
// blocks reaching into the span outside the set's rectangle (one that
// overlaps the span but not the set must), so the answer does not depend
// on the order the blocks are met in.
class TitleBlockIndex {
 public:
  // False when a text block lies under another text block or under more
  // than one title or column set (the walk's pruning would then matter):
  // the walk runs then.
  bool Build(const SldTree& t, int64_t scanBudget) {
    std::vector<Rect> rects;
    // Each node waits with what its parent lies under (the parent, which
    // pushed it, is the one its parent link names), in place of a table
    // over every slot of the tree.
    std::vector<std::pair<NodeIndex, Under>> stack;
    if (!t.IsValid(0)) return false;
    stack.push_back({0, Under{}});
    while (!stack.empty()) {
      const NodeIndex n = stack.back().first;
      Under u = stack.back().second;
      stack.pop_back();
      const uint16_t type = t.PayloadRef(n).type;
      if (IsSldTextBlock(type)) {
        rects.push_back(t.PayloadRef(n).rect);
        blocks_.push_back(u);
        continue;  // its lines and characters are never blocks
      }
      if (IsSldTitle(type)) {
        if (u.title != kNoNode) return false;
        u.title = n;
      } else if (IsSldColumnSet(type)) {
        if (u.set != kNoNode) return false;
        u.set = n;
      }
      for (NodeIndex c = t.FirstChild(n); t.IsValid(c); c = t.NextSibling(c)) stack.push_back({c, u});
    }
    // A text block under a text block was left out above: refuse it.
    if (!Flat(t)) return false;
    bands_.Build(rects, scanBudget);
    tree_.Reserve(rects.size());
    treeBuilt_ = false;
    rects_ = std::move(rects);
    return true;
  }

  // TitleColSetChecker::Check(t, title, set). The bands offer every block
  // reaching into the span outside the set, and refuse those reaching
  // into the set or the title one by one; past the bands' scan budget
  // (blocks overlapping one another by the thousand) a k-d tree of the
  // blocks, which offers only those overlapping the span and neither
  // rectangle, made then in the room Build reserved and asked from then on.
  bool Clear(const SldTree& t, NodeIndex title, NodeIndex set) const {
    const Rect tr = t.PayloadRef(title).rect;
    const Rect sr = t.PayloadRef(set).rect;
    Rect span;
    UnionRect(span, tr, sr);
    auto mayStand = [&](int32_t i) { return blocks_[i].title != title && blocks_[i].set != set; };
    if (!treeBuilt_) {
      auto blocks = [&](int32_t i) { return mayStand(i) && !Overlaps(rects_[i], tr) && !Overlaps(rects_[i], sr); };
      int64_t work = 0;
      const bool blocked = bands_.AnyAround(span, sr, tr, blocks, &work);
      if (work <= bands_.ScanBudget()) return !blocked;
      tree_.Build(rects_);
      treeBuilt_ = true;
    }
    return !tree_.AnyMissingBoth(span, sr, tr, mayStand);
  }

 private:
  struct Under {
    NodeIndex title = kNoNode, set = kNoNode;
  };

  // No live text block (from slot 1 on) has a text block among its
  // ancestors. The slots are read page by page, the type before the
  // liveness: nearly every slot is a character, which the type alone
  // passes (ForEachLive would test each one's liveness first).
  static bool Flat(const SldTree& t) {
    constexpr int32_t kPage = SlotPages<SldTree::Slot>::kPageSlots;
    const int32_t count = t.SlotCount();
    for (int32_t i = 1; i < count;) {
      const int32_t end = std::min(count, (i | (kPage - 1)) + 1);
      const SldTree::Slot* const base = &t.SlotAt(static_cast<NodeIndex>(i));
      for (const SldTree::Slot* s = base; s != base + (end - i); ++s) {
        if (!IsSldTextBlock(s->payload.type) || s->firstChild == 0) continue;
        const NodeIndex n = static_cast<NodeIndex>(i + (s - base));
        for (NodeIndex a = t.Parent(n); a != 0 && t.InRange(a); a = t.Parent(a)) {
          if (IsSldTextBlock(t.PayloadRef(a).type)) return false;
        }
      }
      i = end;
    }
    return true;
  }
  std::vector<Under> blocks_;  // entry i: the title and set block i lies under
  std::vector<Rect> rects_;
  RectBands bands_;
  mutable RectTree tree_;
  mutable bool treeBuilt_ = false;
};

// Pairing moves no node and changes no type, so the column sets under the
// root can be listed once, in root order (sets empty when the list could
// not be made: the root's children are then read for every title).
bool PairTitles(SldTree& t, const TitleBlockIndex* index, const std::vector<NodeIndex>* sets) {
  for (NodeIndex h = t.FirstChild(0); t.IsValid(h); h = t.NextSibling(h)) {
    if (!IsSldTitle(t.PayloadRef(h).type)) continue;
    int32_t best = 0;
    size_t k = 0;
    auto nextSet = [&](NodeIndex s) {
      if (sets != nullptr) return k < sets->size() ? (*sets)[k++] : kNoNode;
      for (s = s == kNoNode ? t.FirstChild(0) : t.NextSibling(s); t.IsValid(s); s = t.NextSibling(s)) {
        if (IsSldColumnSet(t.PayloadRef(s).type)) return s;
      }
      return kNoNode;
    };
    for (NodeIndex s = nextSet(kNoNode); s != kNoNode; s = nextSet(s)) {
      const int32_t v = TitleSetScore(t, h, s);
      if (v > best) {
        bool clear;
        if (index != nullptr) {
          clear = index->Clear(t, h, s);
        } else {
          TitleColSetChecker checker;
          clear = checker.Check(t, h, s);
        }
        if (clear) {
          best = v;
          t.PayloadRef(h).block.leftNeighbour = s;  // titleColumnSet
        }
      }
    }
  }
  return true;
}

}  // namespace

bool GroupTitles(SLD& sld) { return GroupTitlesWith(sld, true); }

bool GroupTitlesWith(SLD& sld, bool indexed, int64_t scanBudget) {
  SldTree& t = sld.nodes;
  const bool lists = indexed;  // the reference (indexed false) passes over the root throughout

  // Pairing.
  TitleBlockIndex index;
  if (indexed) {
    try {
      indexed = index.Build(t, scanBudget);
    } catch (const std::bad_alloc&) {
      indexed = false;  // the walks need no memory of their own
    }
  }
  std::vector<NodeIndex> sets;
  bool listed = indexed;
  if (listed) {
    try {
      for (NodeIndex s = t.FirstChild(0); t.IsValid(s); s = t.NextSibling(s)) {
        if (IsSldColumnSet(t.PayloadRef(s).type)) sets.push_back(s);
      }
    } catch (const std::bad_alloc&) {
      listed = false;
    }
  }
  PairTitles(t, indexed ? &index : nullptr, listed ? &sets : nullptr);

  // Articles. Each set takes the root's titles whose titleColumnSet names
  // it, in root order. Those fields no longer change and a title leaves
  // the root only for its own set's article, so the titles of the root
  // are listed once by that field, root order kept, instead of a pass over
  // the root for every set (with the list unmade, for want of memory, the
  // passes run).
  std::vector<std::pair<NodeIndex, NodeIndex>> byField;  // (titleColumnSet, title)
  bool listedTitles = lists;
  if (listedTitles) {
    try {
      for (NodeIndex h = t.FirstChild(0); t.IsValid(h); h = t.NextSibling(h)) {
        const SldNode& hp = t.PayloadRef(h);
        if (IsSldTitle(hp.type)) byField.emplace_back(hp.block.leftNeighbour, h);
      }
      std::stable_sort(byField.begin(), byField.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
    } catch (const std::bad_alloc&) {
      listedTitles = false;
    }
  }
  NodeIndex s = t.FirstChild(0);
  while (t.IsValid(s)) {
    NodeIndex next = t.NextSibling(s);
    if (!IsSldColumnSet(t.PayloadRef(s).type)) {
      s = next;
      continue;
    }
    SldNode a = MakeSldNode(kSldArticle, t.PayloadRef(s).rect);
    const NodeIndex article = t.AppendChild(a, 0);
    if (article == kNoNode) return false;
    t.MoveToFirstChild(s, article);
    NodeIndex prevTitle = kNoNode;
    auto take = [&](NodeIndex h, NodeIndex hNext) {
      UnionRect(a.rect, a.rect, t.PayloadRef(h).rect);
      if (h == next) next = hNext;
      if (prevTitle == kNoNode) {
        t.MoveToFirstChild(h, article);
      } else {
        t.MoveAfter(h, prevTitle);
      }
      prevTitle = h;
    };
    if (listedTitles) {
      auto it = std::lower_bound(byField.begin(), byField.end(), s,
                                 [](const auto& x, NodeIndex key) { return x.first < key; });
      for (; it != byField.end() && it->first == s; ++it) take(it->second, t.NextSibling(it->second));
    } else {
      NodeIndex h = t.FirstChild(0);
      while (t.IsValid(h)) {
        const NodeIndex hNext = t.NextSibling(h);
        const SldNode& hp = t.PayloadRef(h);
        if (IsSldTitle(hp.type) && hp.block.leftNeighbour == s) take(h, hNext);
        h = hNext;
      }
    }
    t.SetPayload(a, article);
    s = next;
  }
  return true;
}

}  // namespace ps
