#include "stage2/articles.h"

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
  if (tp.type == kSldHTitle) {
    int32_t v = TopBandScore(Centre(T.top, T.bottom), S.top, S.bottom);
    v = WMul(v, PeakScore(Centre(T.left, T.right), S.left, S.right));
    v = WMul(v, SpanScore(T.right, S.left, S.right));
    return WMul(v, SpanScore(T.left, S.left, S.right));
  }
  if (tp.type == kSldVTitle) {
    int32_t v = InsideScore(Centre(T.top, T.bottom), S.top, S.bottom);
    v = WMul(v, ThreePeakScore(Centre(T.left, T.right), S.left, S.right));
    v = WMul(v, SpanScore(T.bottom, S.top, S.bottom));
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

bool GroupTitles(SLD& sld) {
  SldTree& t = sld.nodes;

  // Pairing.
  for (NodeIndex h = t.FirstChild(0); t.IsValid(h); h = t.NextSibling(h)) {
    if (!IsSldTitle(t.PayloadRef(h).type)) continue;
    int32_t best = 0;
    for (NodeIndex s = t.FirstChild(0); t.IsValid(s); s = t.NextSibling(s)) {
      if (!IsSldColumnSet(t.PayloadRef(s).type)) continue;
      const int32_t v = TitleSetScore(t, h, s);
      if (v > best) {
        TitleColSetChecker checker;
        if (checker.Check(t, h, s)) {
          best = v;
          t.PayloadRef(h).block.leftNeighbour = s;  // titleColumnSet
        }
      }
    }
  }

  // Articles.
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
    NodeIndex h = t.FirstChild(0);
    while (t.IsValid(h)) {
      const NodeIndex hNext = t.NextSibling(h);
      const SldNode& hp = t.PayloadRef(h);
      if (IsSldTitle(hp.type) && hp.block.leftNeighbour == s) {
        UnionRect(a.rect, a.rect, hp.rect);
        if (h == next) next = hNext;
        if (prevTitle == kNoNode) {
          t.MoveToFirstChild(h, article);
        } else {
          t.MoveAfter(h, prevTitle);
        }
        prevTitle = h;
      }
      h = hNext;
    }
    t.SetPayload(a, article);
    s = next;
  }
  return true;
}

}  // namespace ps
