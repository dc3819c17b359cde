#include "stage3/view.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "pagestruct/pagestruct.h"
#include "stage3/char_classes.h"
#include "trees/arith.h"

namespace ps {

namespace {

constexpr uint16_t kCarriageReturn = 13;
constexpr uint16_t kSpace = 0x20;

// Character records are put together as little-endian words.
static_assert(std::endian::native == std::endian::little);

}  // namespace

Rect ClampToPage(Rect r, int32_t w, int32_t h) {
  if (r.left < 0) {
    r.right = Width(r);
    r.left = 0;
  }
  if (r.top < 0) {
    r.bottom = Height(r);
    r.top = 0;
  }
  if (r.bottom > h) {
    r.top = WAdd(r.top, WSub(WSub(h, r.bottom), 1));
    r.bottom = WSub(h, 1);
  }
  if (r.right > w) {
    r.left = WAdd(r.left, WSub(WSub(w, r.right), 1));
    r.right = WSub(w, 1);
  }
  return r;
}

bool IsRule(const SldNode& node, int32_t resolution) {
  if (node.type != kSldPicture) return false;
  const int32_t w = Width(node.rect);
  const int32_t h = Height(node.rect);
  const int32_t m = w < h ? w : h;
  const int32_t big = w < h ? h : w;
  const int32_t threshold = WMul(resolution, 32) / 300;
  if (!(m < threshold)) return false;
  // A zero-thickness sliver reads as a rule; it must not be divided by.
  if (m == 0) return big > 0;
  return WDiv(big, m) > 5;
}

bool ViewBuilder::Start(const SLD& sld, UDA& uda, int32_t reserve) {
  sld_ = &sld;
  uda_ = &uda;
  tree_ = &sld.nodes;
  slotCount_ = sld.nodes.SlotCount();
  uda.Clear();
  if (!uda.Reserve(reserve)) return false;
  out_ = uda.Data();
  outEnd_ = out_ + uda.Capacity();
  Start(kNodePage);
  record_.page.pageWidth = Lo16(sld.pageWidth);
  record_.page.pageHeight = Lo16(sld.pageHeight);
  const bool ok = Emit();
  Sync();
  wordState_ = kNoWord;
  visited_ = 0;
  return ok;
}

int32_t ViewBuilder::NextRoom(int32_t written, int32_t visited, int32_t slots) {
  const int64_t rest = std::max<int64_t>(0, int64_t{slots} - visited);
  const int64_t ahead = visited > 0 ? rest * written / visited : rest;
  const int64_t w = written;
  const int64_t want = std::max(w + ahead + rest / 32, w + w / 8) + 16;
  return static_cast<int32_t>(std::min<int64_t>(want, INT32_MAX));
}

bool ViewBuilder::Grow() {
  Sync();
  const int32_t written = uda_->Count();
  if (!uda_->Reserve(NextRoom(written, visited_, slotCount_))) return false;
  out_ = uda_->Data() + written;
  outEnd_ = uda_->Data() + uda_->Capacity();
  return true;
}

int32_t ViewBuilder::Build(const SLD& sld, UDA& uda) {
  // About one record a node (characters, lines, blocks; words and zones
  // roughly make up for the nodes without a record): room for that many
  // at once rather than growing step by step, each step a copy. The
  // caller gets the storage shrunk to the records.
  if (!Start(sld, uda, sld.nodes.SlotCount() + 16)) return kDocFailed;
  released_ = nullptr;
  // Only a failed append stops the walk.
  if (!tree_->IsValid(0)) return kDocFailed;
  const bool ok = (mode_ & kModeWordRule) != 0 ? Walk<false, true>(0) : Walk<false, false>(0);
  return ok ? kDocOk : kDocFailed;
}

int32_t ViewBuilder::BuildConsuming(SLD& sld, UDA& uda) {
  // A third of the nodes to start with, then, once the walk has given a
  // part of the tree's pages back, room for all at once (NextRoom): one
  // copy of a third of the records where doubling copied three quarters,
  // and the whole tree and the whole output never there together (85
  // bytes a character at the peak on the real page, 74 with doubling).
  if (!Start(sld, uda, sld.nodes.SlotCount() / 3 + 16)) return kDocFailed;
  if (!sld.nodes.IsValid(0)) return kDocFailed;
  released_ = &sld.nodes;
  released_->ReleaseEmptiedPages();
  const bool ok = (mode_ & kModeWordRule) != 0 ? Walk<true, true>(0) : Walk<true, false>(0);
  return ok ? kDocOk : kDocFailed;
}

template <bool kRelease, bool kWide>
bool ViewBuilder::Walk(NodeIndex n) {
  const bool ok = Visit<kRelease, kWide>(n);
  Sync();
  return ok;
}

// Inlined into the children loop, for the characters a run (CharRun) leaves.
template <bool kWide>
[[gnu::always_inline]] inline bool ViewBuilder::OnChar(NodeIndex n, const SldNode& p) {
  const uint16_t c = p.chr.code;
  // Paragraph-end marks stay in the tree; an open word stays open.
  if (c == kCarriageReturn) return true;
  if constexpr (kWide) {
    const uint8_t k = CharClass(c);
    if (wordState_ != kNoWord && (k & kClassBreak) != 0) wordState_ = kNoWord;
    if (wordState_ == kNoWord && (k & (kClassWord | kClassOpening)) != 0) {
      wordState_ = kWideWord;
      if (!BuildWord(n)) return false;
    }
  } else {
    // Alphanumerics lie below 0x80 or from 0xFF10 on: two comparisons
    // tell the codes between, most of a page, without the table.
    if ((c >= 0x80 && c < 0xFF10) || (CharClass(c) & kClassAlnum) == 0) {
      wordState_ = kNoWord;
    } else if (wordState_ == kNoWord) {
      wordState_ = kAlnumWord;
      if (!BuildWord(n)) return false;
    }
  }
  // Every byte of the record in three stores: type, code and the zeros
  // around them; the input rectangle; the two host values.
  // Not through Place: its null result would be tested for every
  // character although only a failed Grow gives one.
  if (out_ == outEnd_ && !Grow()) return false;
  UdaNode* const r = out_++;
  const uint64_t head = kNodeChar | uint64_t{c} << 32;
  const uint64_t tail = p.chr.charData1 | uint64_t{static_cast<uint32_t>(p.chr.charData2)} << 32;
  std::memcpy(r->bytes, &head, 8);
  std::memcpy(r->bytes + 8, &p.chr.inputRect, 16);
  std::memcpy(r->bytes + 24, &tail, 8);
  return true;
}

// A node's records, then its children's; in the consuming build the node
// goes once its children have gone (they may share its page).
template <bool kRelease, bool kWide>
bool ViewBuilder::Visit(NodeIndex n) {
  ++visited_;
  const SldNode& p = tree_->PayloadRef(n);
  if (!(p.type == kSldChar ? OnChar<kWide>(n, p) : OnNode(n, p))) return false;
  if (!VisitChildren<kRelease, kWide>(n)) return false;
  if constexpr (kRelease) released_->ReleaseLeftNode(n);
  return true;
}

// A run of childless characters in consecutive slots of one page, each
// the next sibling of the one before: their records in one loop, with the
// word state and the pages' live counts left as OnChar and
// ReleaseLeftNode for each in turn would leave them. The run stops before
// a character that is more than one record or none (a carriage return,
// the start of a word, whose Word record reads ahead), before any other
// node, at the end of the page and at the end of the output's room; the
// walk takes the node there one at a time. c: a childless character; on
// return the node after the run, or c itself when the run took nothing
// (so no room is made here for a record that may never be written).
template <bool kRelease, bool kWide>
[[gnu::always_inline]] inline void ViewBuilder::CharRun(NodeIndex& c) {
  using Slot = SldTree::Slot;
  const int32_t first = c;
  const int32_t pageEnd = std::min(slotCount_, (first | (SlotPages<Slot>::kPageSlots - 1)) + 1);
  UdaNode* const o0 = out_;
  if (o0 == outEnd_) return;
  const ptrdiff_t n = std::min<ptrdiff_t>(pageEnd - first, outEnd_ - o0);
  const Slot* const s0 = &tree_->SlotAt(c);
  uint8_t state = wordState_;
  // Whether the character at t is written as a record of its own.
  auto alone = [&](const Slot* t) {
    const uint16_t code = t->payload.chr.code;
    if constexpr (kWide) {
      if (code == kCarriageReturn) return false;
      const uint8_t k = CharClass(code);
      if ((k & kClassBreak) != 0) state = kNoWord;
      return !(state == kNoWord && (k & (kClassWord | kClassOpening)) != 0);
    } else {
      if (static_cast<uint16_t>(code - 0x80) < 0xFF10 - 0x80) return true;  // no alphanumeric (see OnChar)
      if (code == kCarriageReturn) return false;
      if ((CharClass(code) & kClassAlnum) == 0) return true;
      // An alphanumeric continues an open word: the run so far is all
      // alphanumerics (else the state would be closed by now).
      return t == s0 ? state != kNoWord : IsAlnumChar(t[-1].payload.chr.code);
    }
  };
  auto write = [](const Slot* t, UdaNode* r) {
    // OnChar's record, field by field.
    const SldCharArea& ch = t->payload.chr;
    const uint32_t type = kNodeChar;
    const uint32_t code = ch.code;
    const uint32_t data1 = ch.charData1;
    std::memcpy(r->bytes, &type, 4);
    std::memcpy(r->bytes + 4, &code, 4);
    std::memcpy(r->bytes + 8, &ch.inputRect, 16);
    std::memcpy(r->bytes + 24, &data1, 4);
    std::memcpy(r->bytes + 28, &ch.charData2, 4);
  };
  // A character inside the run has as links (nextSibling, then
  // firstChild, as one little-endian word) the following slot and no
  // child: one comparison for both.
  static_assert(offsetof(Slot, firstChild) == offsetof(Slot, nextSibling) + 2);
  uint32_t inside = (uint32_t{kNoNode} << 16) | static_cast<uint32_t>(first + 1);
  // k: the records written so far, of slots s0[0..k). One index for both
  // arrays rather than two pointers stepped apart.
  ptrdiff_t k = 0;
  for (;;) {
    const Slot* const t = s0 + k;
    if (t->payload.type != kSldChar) break;
    uint32_t links;
    std::memcpy(&links, &t->nextSibling, 4);
    if (links != inside) {
      // The run's last character, or a node with a child.
      if (t->firstChild != kNoNode || !alone(t)) break;
      write(t, o0 + k++);
      break;
    }
    if (!alone(t)) break;
    write(t, o0 + k++);
    ++inside;
    if (k == n) break;
  }
  if (k == 0) return;
  UdaNode* const o = o0 + k;
  const Slot& last = s0[k - 1];
  if constexpr (!kWide) {
    // Past a character that is no alphanumeric no word is open; a run of
    // alphanumerics only continued the word. The range test first, as in
    // the loop: most runs end on a character the table need not see.
    const uint16_t code = last.payload.chr.code;
    if (static_cast<uint16_t>(code - 0x80) < 0xFF10 - 0x80 || !IsAlnumChar(code)) state = kNoWord;
  }
  out_ = o;
  visited_ += static_cast<int32_t>(o - o0);
  wordState_ = state;
  c = last.nextSibling;
  if constexpr (kRelease) released_->ReleaseLeftRun(static_cast<NodeIndex>(first), static_cast<int32_t>(o - o0));
}

template <bool kRelease, bool kWide>
bool ViewBuilder::VisitChildren(NodeIndex n) {
  return Children<kRelease, kWide, false>(tree_->FirstChild(n));
}

// The children loop from c on (kNoNode: none). A line's children loop is
// written into its parent's (kOfLine), without a call for every line;
// the rare line under a line goes through VisitChildren.
template <bool kRelease, bool kWide, bool kOfLine>
[[gnu::always_inline]] inline bool ViewBuilder::Children(NodeIndex c) {
  const int32_t count = slotCount_;
  // JTree::IsValid on the slot read once: in range, not free.
  while (c < count) {
    const SldTree::Slot& s = tree_->SlotAt(c);
    if (s.firstChild == 0) break;
    if (s.payload.type == kSldChar && s.firstChild == kNoNode) {
      const NodeIndex at = c;
      CharRun<kRelease, kWide>(c);
      if (c != at) continue;
    }
    const NodeIndex next = s.nextSibling;
    // A character without a (valid) child: no call; anything else but a
    // line through Visit. A line or a block need not look at its child.
    if (s.payload.type == kSldChar && !(s.firstChild < count && tree_->SlotAt(s.firstChild).firstChild != 0)) {
      ++visited_;
      if (!OnChar<kWide>(c, s.payload)) return false;
      if constexpr (kRelease) released_->ReleaseLeftNode(c);
    } else if (IsSldLine(s.payload.type)) {
      // Visit for a line, the node above every run, without its calls.
      ++visited_;
      if (!OnLine(s.payload)) return false;
      if constexpr (kOfLine) {
        if (!VisitChildren<kRelease, kWide>(c)) return false;
      } else {
        if (!Children<kRelease, kWide, true>(s.firstChild)) return false;
      }
      if constexpr (kRelease) released_->ReleaseLeftNode(c);
    } else if (!Visit<kRelease, kWide>(c)) {
      return false;
    }
    c = next;
  }
  return true;
}

bool ViewBuilder::OnLine(const SldNode& p) {
  UdaNode* r = Place();
  if (r == nullptr) return false;
  UdaNode line;
  std::memset(&line, 0, sizeof line);
  line.type = kNodeLine;
  line.line.lineData1 = p.line.lineData1;
  line.line.lineData2 = p.line.lineData2;
  line.line.lineData3 = p.line.lineData3;
  line.line.lineData4 = p.line.lineData4;
  line.line.columnEnd = p.line.columnEnd;
  *r = line;
  wordState_ = kNoWord;
  return true;
}

bool ViewBuilder::Emit() {
  UdaNode* r = Place();
  if (r == nullptr) return false;
  *r = record_;
  return true;
}

void ViewBuilder::Start(uint16_t type) {
  std::memset(&record_, 0, sizeof record_);
  record_.type = type;
}

Rect ViewBuilder::TextRect(const SldNode& p) const {
  return (mode_ & kModeKeepInputRegions) != 0 ? p.block.inputRect : p.rect;
}

bool ViewBuilder::EmitZoneRect(uint16_t kind, const Rect& r) {
  Start(kNodeZone);
  record_.zone.zoneKind = kind;
  record_.zone.u.rect = r;
  return Emit();
}

bool ViewBuilder::EmitRegion(const Rect& r, uint8_t kind) {
  Start(kNodeRegion);
  record_.region.rect = r;
  record_.region.regionKind = kind;
  return Emit();
}

// A picture or table standing on its own: one column as wide as it is,
// bytes 14..23 left zero.
bool ViewBuilder::EmitOneColumnZone(const Rect& r) {
  Start(kNodeZone);
  record_.zone.zoneKind = kZoneColumns;
  record_.zone.u.columns.columnCount = 1;
  record_.zone.u.columns.columnWidth = Lo16(Width(r));
  record_.zone.u.columns.columnGap = 0;
  return Emit();
}

bool ViewBuilder::StandsOnPage(NodeIndex n) const {
  const uint16_t t = tree_->PayloadRef(tree_->Parent(n)).type;
  return t == kSldRoot || t == kSldArticle;
}

// The set's rect goes to bytes 8..23 first; count, mean extent and gap
// then overwrite bytes 8..13, so bytes 14..23 keep the rest of it.
bool ViewBuilder::OnColumnSet(NodeIndex n, const SldNode& p) {
  Start(kNodeZone);
  record_.zone.zoneKind = kZoneColumns;
  record_.zone.u.rect = p.rect;
  const int32_t count = tree_->ChildCount(n);
  const int32_t width = p.colset.meanColumnExtent;
  int32_t gap = 0;
  if (count > 1) {
    const int32_t extent = p.type == kSldHColumnSet ? Width(p.rect)
                                                     : Height(p.rect);
    gap = WSub(extent, WMul(count, width)) / (count - 1);
  }
  uint8_t* b = record_.bytes;
  const uint16_t fields[3] = {Lo16(count), Lo16(width), Lo16(gap)};
  std::memcpy(b + 8, fields, sizeof fields);
  return Emit();
}

bool ViewBuilder::OnPicture(NodeIndex n, const SldNode& p) {
  const Rect moved = ClampToPage(p.obj.inputRect, sld_->pageWidth, sld_->pageHeight);
  if (StandsOnPage(n)) {
    if (IsRule(p, sld_->resolution)) {
      if (!EmitZoneRect(kZoneRule, moved)) return false;
    } else if (p.obj.hfPicture == 0) {
      if (!EmitOneColumnZone(moved)) return false;
    }
  }
  return EmitRegion(moved, kRegionPicture);
}

bool ViewBuilder::OnTable(NodeIndex n, const SldNode& p) {
  if (StandsOnPage(n) && !EmitOneColumnZone(p.obj.inputRect)) return false;
  return EmitRegion(p.obj.inputRect, kRegionTable);
}

// Counts the characters of the word that starts at first, reading ahead
// along its siblings, and appends the Word record.
bool ViewBuilder::BuildWord(NodeIndex first) {
  const bool wide = (mode_ & kModeWordRule) != 0;
  uint32_t count = 0;
  Rect box = tree_->PayloadRef(first).chr.inputRect;
  for (NodeIndex i = first; i != kNoNode; i = tree_->NextSibling(i)) {
    const SldNode& q = tree_->PayloadRef(i);
    if (q.type != kSldChar) break;
    const uint16_t c = q.chr.code;
    const uint8_t k = CharClass(c);
    if (wide) {
      if (c == kSpace || c == kCarriageReturn) break;
      if ((k & kClassOpening) != 0 && count > 0) break;
      ++count;
      UnionRect(box, box, q.chr.inputRect);
      // A closing mark or punctuation ends the word and belongs to it.
      if ((k & (kClassWord | kClassOpening)) == 0) break;
    } else {
      if ((k & kClassAlnum) == 0) break;
      ++count;
      UnionRect(box, box, q.chr.inputRect);
    }
  }
  Start(kNodeWord);
  record_.word.charCount = count;
  record_.word.rect = box;
  return Emit();
}

bool ViewBuilder::OnNode(NodeIndex n, const SldNode& p) {
  bool ok = true;
  switch (p.type) {
    case kSldRoot: {
      UdaNode& page = (*uda_)[0];
      page.page.pageData1 = p.root.pageData1;
      page.page.pageData2 = p.root.pageData2;
      page.page.pageData3 = p.root.pageData3;
      page.page.resolution = sld_->resolution;
      break;
    }
    case kSldHTitle:
    case kSldVTitle: {
      const Rect r = TextRect(p);
      ok = EmitZoneRect(kZoneTitle, r) &&
           EmitRegion(r, p.type == kSldHTitle ? kRegionHorizontalText : kRegionVerticalText);
      break;
    }
    case kSldHColumnSet:
    case kSldVColumnSet:
      ok = OnColumnSet(n, p);
      break;
    case kSldHTextBlock:
    case kSldVTextBlock:
      ok = EmitRegion(TextRect(p), p.type == kSldHTextBlock ? kRegionHorizontalText : kRegionVerticalText);
      break;
    case kSldHLine:
    case kSldVLine:
      ok = OnLine(p);
      break;
    case kSldPicture:
      ok = OnPicture(n, p);
      break;
    case kSldTable:
      ok = OnTable(n, p);
      break;
    case kSldCell:
      Start(kNodeCell);
      record_.cell.rect = p.obj.inputRect;
      record_.cell.cellData = p.obj.cellData;
      ok = Emit();
      break;
    case kSldParagraph:
      Start(kNodePara);
      record_.para.continuity = p.para.continuity;
      record_.para.alignment = p.para.alignment;
      record_.para.startGap = p.para.startGap;
      record_.para.endGap = p.para.endGap;
      record_.para.firstIndent = p.para.firstIndent;
      ok = Emit();
      break;
    case kSldHeader:
      ok = EmitZoneRect(kZoneHeader, p.rect);
      break;
    case kSldFooter:
      ok = EmitZoneRect(kZoneFooter, p.rect);
      break;
    default:  // articles, columns, codes never made: their children speak
      break;
  }
  return ok;
}

bool BuildView(const SLD& sld, UDA& uda, uint16_t mode) {
  ViewBuilder builder(mode);
  return builder.Build(sld, uda) == kDocOk;
}

bool BuildViewConsuming(SLD& sld, UDA& uda, uint16_t mode) {
  ViewBuilder builder(mode);
  return builder.BuildConsuming(sld, uda) == kDocOk;
}

}  // namespace ps
