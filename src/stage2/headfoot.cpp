#include "stage2/headfoot.h"

#include <algorithm>

#include "stage2/blocks.h"
#include "trees/arith.h"

namespace ps {

namespace {

// Coordinate, then top edges first; equal events keep candidate order,
// which is the order they were made in, so the result is that of a
// stable sort.
bool EventBefore(const HfEvent& a, const HfEvent& b) {
  if (a.coordinate != b.coordinate) return a.coordinate < b.coordinate;
  if (a.kind != b.kind) return a.kind < b.kind;
  return a.candidate < b.candidate;
}

// Position of the first occurrence of v in the list, -1 when absent.
int32_t FindIndex(const IndexList& list, uint16_t v) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (list[i] == v) return i;
  }
  return -1;
}

// The kept-regions order check for one mark: the regions so marked keep
// it while their numbers run on one by one from the start of the input
// (0, 1, ...) or, fromEnd, back from its end (count - 1, count - 2, ...);
// the others lose it. True when some region keeps it.
bool KeepNumberedRun(XodTree& x, uint8_t mark, bool fromEnd) {
  bool kept = false;
  int32_t expected = fromEnd ? x.ChildCount(0) : -1;
  for (NodeIndex a = fromEnd ? x.LastChild(0) : x.FirstChild(0); x.IsValid(a);
       a = fromEnd ? x.PrevSibling(a) : x.NextSibling(a)) {
    Xnode& r = x.PayloadRef(a);
    if (r.region.hfMark != mark) continue;
    if (r.region.regionNumber == (fromEnd ? WSub(expected, 1) : WAdd(expected, 1))) {
      kept = true;
      expected = r.region.regionNumber;
    } else {
      r.region.hfMark = 0;
    }
  }
  return kept;
}

// One band sweep: marks the first row of vertically overlapping
// candidates met from the band's outer edge. The header sweep visits the
// events from the top and keeps those above the limit; the footer sweep
// visits them from the bottom and keeps those below it. The edge met
// first (top edge, or bottom edge for the footer) opens a candidate and
// the other closes and marks it; a closing edge whose candidate is not
// open (its 16-bit bottom above its top) only counts as a closed edge.
// False when the open list cannot grow.
bool SweepBand(const GrowArray<HfEvent>& events, bool fromBottom, int32_t limit, uint16_t mark,
               GrowArray<HfCandidate>& candidates) {
  const int32_t m = events.Count();
  const uint16_t opening = fromBottom ? 1 : 0;
  IndexList open;
  int32_t openCount = 0;
  bool scanning = true;
  bool edgeClosed = false;
  for (int32_t i = 0; i < m && scanning; ++i) {
    const HfEvent ev = events[fromBottom ? m - 1 - i : i];
    if (!(fromBottom ? ev.coordinate > limit : ev.coordinate < limit)) continue;
    if (ev.kind == opening) {
      if (open.Append(ev.candidate) < 0) return false;
      ++openCount;
      if (edgeClosed) scanning = false;
    } else {
      edgeClosed = true;
      const int32_t pos = FindIndex(open, ev.candidate);
      if (pos >= 0) {
        candidates[ev.candidate].status = mark;
        open.RemoveAt(pos);
        if (--openCount == 0) scanning = false;
      }
    }
  }
  return true;
}

}  // namespace

bool SeparateHeadersFooters(XOD& xod, SLD& sld, bool keepInputRegions) {
  HFApartor apartor;
  if (!apartor.Analyze(xod, keepInputRegions ? 1 : 0)) return false;
  const int32_t flags = apartor.Flags();
  if (flags == 0) return true;

  NodeIndex header = kNoNode;
  NodeIndex footer = kNoNode;
  if ((flags & HFApartor::kFoundHeader) != 0) {
    header = sld.nodes.AppendChild(MakeSldNode(kSldHeader, apartor.HeaderRect()), 0);
    if (header == kNoNode) return false;
  }
  if ((flags & HFApartor::kFoundFooter) != 0) {
    footer = sld.nodes.AppendChild(MakeSldNode(kSldFooter, apartor.FooterRect()), 0);
    if (footer == kNoNode) return false;
  }

  XHFTansmitter transmitter;
  if (!transmitter.Transmit(xod, sld, header, footer)) return false;

  XodTree& x = xod.nodes;
  NodeIndex a = x.FirstChild(0);
  while (x.IsValid(a)) {
    const NodeIndex next = x.NextSibling(a);
    const uint8_t mark = x.PayloadRef(a).region.hfMark;
    if (mark == kMarkHeader || mark == kMarkFooter) x.DeleteSubtree(a);
    a = next;
  }
  return true;
}

// ---------------------------------------------------------------------------
// HFApartor

Rect HFApartor::HeaderRect() const {
  Rect r;
  if ((hfFlags_ & kFoundHeader) != 0) return headerRect_;
  SetRectEmpty(r);
  return r;
}

Rect HFApartor::FooterRect() const {
  Rect r;
  if ((hfFlags_ & kFoundFooter) != 0) return footerRect_;
  SetRectEmpty(r);
  return r;
}

bool HFApartor::Analyze(XOD& xod, uint16_t keepInputRegions) {
  xod_ = &xod.nodes;
  keepInputRegions_ = keepInputRegions & 1;
  candidates_.ReleaseAll();
  hfFlags_ = 0;
  contentEmpty_ = 1;
  if (!xod_->Walk(0, *this)) return false;
  candidates_.ShrinkToFit();
  return DecideHeadersFooters();
}

WalkResult HFApartor::PreVisit(NodeIndex n) {
  const Xnode& x = xod_->PayloadRef(n);
  switch (x.type) {
    case kXPage:
      return kWalkContinue;
    case kXHTextRegion:
    case kXVTextRegion:
    case kXPictureRegion: {
      if (contentEmpty_ != 0) {
        contentRect_ = x.rect;
        contentEmpty_ = 0;
      }
      UnionRect(contentRect_, contentRect_, x.rect);
      const HfCandidate c{n, Lo16(x.rect.top), Lo16(x.rect.bottom), kHfNone};
      return candidates_.Append(c) < 0 ? kWalkStop : kWalkSkipChildren;
    }
    case kXTableRegion:
      return kWalkSkipChildren;
    default:
      return kWalkContinue;
  }
}

bool HFApartor::DecideHeadersFooters() {
  hfFlags_ = 0;
  if (candidates_.Count() == 0) return true;
  const int32_t band = Height(contentRect_) / kBandDivisor;
  const int32_t headerLimit = WAdd(contentRect_.top, band);
  const int32_t footerLimit = WSub(contentRect_.bottom, band);
  if (!MarkBandCandidates(headerLimit, footerLimit)) return true;

  GrowArray<HfEvent> events;
  if (!CollectEdges(events)) return false;
  bool headerCut = false;
  bool footerCut = false;
  CutAtWidePictures(events, headerCut, footerCut);

  // Header sweep from the top, footer sweep its mirror from the bottom.
  if (!headerCut && !SweepBand(events, false, headerLimit, kHfHeader, candidates_)) return false;
  if (!footerCut && !SweepBand(events, true, footerLimit, kHfFooter, candidates_)) return false;

  WriteMarks(headerCut, footerCut);
  if (keepInputRegions_ != 0 && hfFlags_ != 0) CheckRegionOrder();
  return true;
}

bool HFApartor::MarkBandCandidates(int32_t headerLimit, int32_t footerLimit) {
  bool any = false;
  for (int32_t i = 0; i < candidates_.Count(); ++i) {
    HfCandidate& c = candidates_[i];
    if (c.bottom < headerLimit) {
      c.status = kHfHeaderCandidate;
      any = true;
    } else if (c.top > footerLimit) {
      c.status = kHfFooterCandidate;
      any = true;
    }
  }
  return any;
}

bool HFApartor::CollectEdges(GrowArray<HfEvent>& events) const {
  const int32_t n = candidates_.Count();
  if (!events.Grow(2 * n)) return false;
  for (int32_t i = 0; i < n; ++i) {
    const HfCandidate& c = candidates_[i];
    if (c.status != kHfHeaderCandidate && c.status != kHfFooterCandidate) continue;
    // Room for 2n was made above, so these appends cannot fail.
    events.Append(HfEvent{static_cast<uint16_t>(i), c.top, 0});
    events.Append(HfEvent{static_cast<uint16_t>(i), c.bottom, 1});
  }
  std::sort(events.Data(), events.Data() + events.Count(), EventBefore);
  return true;
}

void HFApartor::CutAtWidePictures(const GrowArray<HfEvent>& events, bool& headerCut, bool& footerCut) {
  const int32_t m = events.Count();
  auto statusOf = [this, &events](int32_t e) -> uint16_t& { return candidates_[events[e].candidate].status; };
  const int32_t wideLimit = WMul(4, Width(contentRect_)) / 5;
  for (int32_t e = 0; e < m; ++e) {
    if (events[e].kind != 0) continue;
    const uint16_t st = statusOf(e);
    if (st != kHfHeaderCandidate && st != kHfFooterCandidate) continue;
    const Xnode& region = xod_->PayloadRef(candidates_[events[e].candidate].node);
    if (region.type != kXPictureRegion) continue;
    if (!(Width(region.rect) > wideLimit)) continue;
    if (st == kHfHeaderCandidate && !headerCut) {
      headerCut = true;
      for (int32_t k = 0; k <= e; ++k) statusOf(k) = kHfHeader;
    } else if (st == kHfFooterCandidate && !footerCut) {
      footerCut = true;
      for (int32_t k = e; k < m; ++k) statusOf(k) = kHfFooter;
    }
  }
}

void HFApartor::WriteMarks(bool headerCut, bool footerCut) {
  // Tall text regions stay in the body unless a cut took them.
  bool headerFirst = true;
  bool footerFirst = true;
  for (int32_t i = 0; i < candidates_.Count(); ++i) {
    const HfCandidate& c = candidates_[i];
    if (c.status != kHfHeader && c.status != kHfFooter) continue;
    Xnode region = xod_->GetPayload(c.node);
    const int32_t h = Height(region.rect);
    const bool picture = region.type == kXPictureRegion;
    const bool header = c.status == kHfHeader;
    if (!((header ? headerCut : footerCut) || picture || h < (header ? kHeaderHeightLimit : kFooterHeightLimit))) {
      continue;
    }
    region.region.hfMark = header ? kMarkHeader : kMarkFooter;
    // The first region gives the rectangle as it is, later ones widen it.
    Rect& band = header ? headerRect_ : footerRect_;
    bool& first = header ? headerFirst : footerFirst;
    if (first) {
      band = region.rect;
      first = false;
    } else {
      UnionRect(band, band, region.rect);
    }
    hfFlags_ |= header ? kFoundHeader : kFoundFooter;
    xod_->SetPayload(region, c.node);
  }
}

void HFApartor::CheckRegionOrder() {
  hfFlags_ = 0;
  if (KeepNumberedRun(*xod_, kMarkHeader, false)) hfFlags_ |= kFoundHeader;
  if (KeepNumberedRun(*xod_, kMarkFooter, true)) hfFlags_ |= kFoundFooter;
}

// ---------------------------------------------------------------------------
// XHFTansmitter

bool XHFTansmitter::Transmit(XOD& xod, SLD& sld, NodeIndex header, NodeIndex footer) {
  xod_ = &xod;
  sld_ = &sld;
  header_ = header;
  footer_ = footer;
  currentBlock_ = kNoNode;
  currentLine_ = kNoNode;
  lastChar_ = kNoNode;
  return xod.nodes.Walk(0, *this);
}

WalkResult XHFTansmitter::PreVisit(NodeIndex n) {
  const Xnode& x = xod_->nodes.PayloadRef(n);
  SldTree& s = sld_->nodes;
  NodeIndex parent = kNoNode;
  if (x.type >= kXHTextRegion && x.type <= kXPictureRegion) {
    if (header_ != kNoNode && x.region.hfMark == kMarkHeader) {
      parent = header_;
    } else if (footer_ != kNoNode && x.region.hfMark == kMarkFooter) {
      parent = footer_;
    }
  }
  switch (x.type) {
    case kXHTextRegion:
    case kXVTextRegion: {
      if (parent == kNoNode) return kWalkSkipChildren;
      const bool horizontal = x.type == kXHTextRegion;
      const NodeIndex column = s.AppendChild(MakeSldNode(horizontal ? kSldHColumn : kSldVColumn, x.rect), parent);
      if (column == kNoNode) return kWalkStop;
      SldNode b = MakeSldNode(horizontal ? kSldHTextBlock : kSldVTextBlock, x.rect);
      b.block.inputRect = x.region.inputRect;
      b.block.regionNumber = Lo16(x.region.regionNumber);
      currentBlock_ = s.AppendChild(b, column);
      return currentBlock_ == kNoNode ? kWalkStop : kWalkContinue;
    }
    case kXPictureRegion: {
      if (parent == kNoNode) return kWalkContinue;
      SldNode p = MakeSldNode(kSldPicture, x.rect);
      p.obj.inputRect = x.region.inputRect;
      p.obj.regionNumber = Lo16(x.region.regionNumber);
      p.obj.hfPicture = 1;
      currentBlock_ = s.AppendChild(p, parent);
      return currentBlock_ == kNoNode ? kWalkStop : kWalkContinue;
    }
    case kXTableRegion:
      return kWalkSkipChildren;
    case kXHLine:
    case kXVLine:
      currentLine_ = s.AppendChild(MakeSldLine(x), currentBlock_);
      lastChar_ = kNoNode;
      return currentLine_ == kNoNode ? kWalkStop : kWalkContinue;
    case kXChar:
      // The line's characters come in order: each goes after the one before.
      lastChar_ = lastChar_ == kNoNode ? s.InsertFirstChild(MakeSldChar(x), currentLine_)
                                       : s.InsertAfter(MakeSldChar(x), lastChar_);
      return lastChar_ == kNoNode ? kWalkStop : kWalkContinue;
    default:
      return kWalkContinue;
  }
}

}  // namespace ps
