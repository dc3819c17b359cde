// The view builder as it was written first, a JTreeClient driven by
// JTree::Walk (and WalkReleasing for the consuming build) with the
// character classes by their code ranges: the reference the faster walk
// of stage3/view.cpp is compared with, record for record.
#pragma once

#include <cstdint>
#include <cstring>

#include "pagestruct/pagestruct.h"
#include "stage3/view.h"
#include "trees/arith.h"
#include "trees/jtree.h"
#include "trees/sld.h"
#include "trees/uda.h"

namespace pstest {

using namespace ps;

inline bool RangeIn(uint16_t c, uint16_t lo, uint16_t hi) { return c >= lo && c <= hi; }

inline bool RangeIsAlnumChar(uint16_t c) {
  return RangeIn(c, 0x30, 0x39) || RangeIn(c, 0x41, 0x5A) || RangeIn(c, 0x61, 0x7A) ||
         RangeIn(c, 0xFF10, 0xFF19) || RangeIn(c, 0xFF21, 0xFF3A) || RangeIn(c, 0xFF41, 0xFF5A);
}

inline bool RangeIsWordChar(uint16_t c) {
  return RangeIn(c, 0xAC00, 0xD7A3) || RangeIn(c, 0x4E00, 0x9FA5) || RangeIsAlnumChar(c) || c == 0x7E ||
         c == 0xFF5E || c == 0x223C;
}

inline bool RangeIsOpeningMark(uint16_t c) {
  // As the look-up table of the first version held them; 0x300C stood there twice.
  constexpr uint16_t kMarks[] = {0x28,   0x22,   0x27,   0x300C, 0x300A, 0x300E, 0x2018, 0x201C,
                                 0x3010, 0xFF08, 0xFF02, 0xFF07, 0xFF1C, 0xFF3B, 0x300C};
  for (uint16_t m : kMarks) {
    if (m == c) return true;
  }
  return false;
}

inline bool RangeIsWordBreak(uint16_t c) { return c == 0x20 || RangeIsOpeningMark(c) || !RangeIsWordChar(c); }

class ReferenceViewBuilder final : public JTreeClient {
 public:
  explicit ReferenceViewBuilder(uint16_t mode) : mode_(mode) {}

  int32_t Build(const SLD& sld, UDA& uda);
  int32_t BuildConsuming(SLD& sld, UDA& uda);
  WalkResult PreVisit(NodeIndex n) override;

 private:
  enum WordState : uint8_t { kNoWord = 0, kAlnumWord = 1, kWideWord = 2 };
  static constexpr uint16_t kCarriageReturn = 13;
  static constexpr uint16_t kSpace = 0x20;

  Rect TextRect(const SldNode& p) const;
  bool Start(const SLD& sld, UDA& uda, int32_t reserve);
  // The output grows as ViewBuilder's does (NextRoom), so that a failed
  // growth stops both builds at the same record.
  bool Emit() {
    const int32_t n = uda_->Count();
    if (n == uda_->Capacity() && !uda_->Reserve(ViewBuilder::NextRoom(n, visited_, slots_))) return false;
    return uda_->Push(record_);
  }
  void Start(uint16_t type);
  bool EmitZoneRect(uint16_t kind, const Rect& r);
  bool EmitRegion(const Rect& r, uint8_t kind);
  bool EmitOneColumnZone(const Rect& r);
  bool StandsOnPage(NodeIndex n) const;
  bool OnColumnSet(NodeIndex n, const SldNode& p);
  bool OnPicture(NodeIndex n, const SldNode& p);
  bool OnTable(NodeIndex n, const SldNode& p);
  bool OnChar(NodeIndex n, const SldNode& p);
  bool BuildWord(NodeIndex first);

  uint16_t mode_;
  const SLD* sld_ = nullptr;
  UDA* uda_ = nullptr;
  const SldTree* tree_ = nullptr;
  UdaNode record_{};
  uint8_t wordState_ = kNoWord;
  int32_t slots_ = 0;
  int32_t visited_ = 0;  // PreVisit calls so far
};

inline bool ReferenceViewBuilder::Start(const SLD& sld, UDA& uda, int32_t reserve) {
  sld_ = &sld;
  uda_ = &uda;
  tree_ = &sld.nodes;
  slots_ = sld.nodes.SlotCount();
  visited_ = 0;
  uda.Clear();
  if (!uda.Reserve(reserve)) return false;
  Start(kNodePage);
  record_.page.pageWidth = Lo16(sld.pageWidth);
  record_.page.pageHeight = Lo16(sld.pageHeight);
  if (!Emit()) return false;
  wordState_ = kNoWord;
  return true;
}

inline int32_t ReferenceViewBuilder::Build(const SLD& sld, UDA& uda) {
  // About one record a node (characters, lines, blocks; words and zones
  // roughly make up for the nodes without a record): room for that many
  // at once rather than growing step by step, each step a copy. The
  // caller gets the storage shrunk to the records.
  if (!Start(sld, uda, sld.nodes.SlotCount() + 16)) return kDocFailed;
  // Only a failed append stops the walk.
  return tree_->Walk(0, *this) ? kDocOk : kDocFailed;
}

inline int32_t ReferenceViewBuilder::BuildConsuming(SLD& sld, UDA& uda) {
  // A third of the nodes to start with: the tree's pages go back as the
  // walk passes them, and the output grows when full.
  if (!Start(sld, uda, sld.nodes.SlotCount() / 3 + 16)) return kDocFailed;
  return sld.nodes.WalkReleasing(0, *this) ? kDocOk : kDocFailed;
}

inline void ReferenceViewBuilder::Start(uint16_t type) {
  std::memset(&record_, 0, sizeof record_);
  record_.type = type;
}

inline Rect ReferenceViewBuilder::TextRect(const SldNode& p) const {
  return (mode_ & kModeKeepInputRegions) != 0 ? p.block.inputRect : p.rect;
}

inline bool ReferenceViewBuilder::EmitZoneRect(uint16_t kind, const Rect& r) {
  Start(kNodeZone);
  record_.zone.zoneKind = kind;
  record_.zone.u.rect = r;
  return Emit();
}

inline bool ReferenceViewBuilder::EmitRegion(const Rect& r, uint8_t kind) {
  Start(kNodeRegion);
  record_.region.rect = r;
  record_.region.regionKind = kind;
  return Emit();
}

// A picture or table standing on its own: one column as wide as it is,
// bytes 14..23 left zero.
inline bool ReferenceViewBuilder::EmitOneColumnZone(const Rect& r) {
  Start(kNodeZone);
  record_.zone.zoneKind = kZoneColumns;
  record_.zone.u.columns.columnCount = 1;
  record_.zone.u.columns.columnWidth = Lo16(Width(r));
  record_.zone.u.columns.columnGap = 0;
  return Emit();
}

inline bool ReferenceViewBuilder::StandsOnPage(NodeIndex n) const {
  const uint16_t t = tree_->PayloadRef(tree_->Parent(n)).type;
  return t == kSldRoot || t == kSldArticle;
}

// The set's rect goes to bytes 8..23 first; count, mean extent and gap
// then overwrite bytes 8..13, so bytes 14..23 keep the rest of it.
inline bool ReferenceViewBuilder::OnColumnSet(NodeIndex n, const SldNode& p) {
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

inline bool ReferenceViewBuilder::OnPicture(NodeIndex n, const SldNode& p) {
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

inline bool ReferenceViewBuilder::OnTable(NodeIndex n, const SldNode& p) {
  if (StandsOnPage(n) && !EmitOneColumnZone(p.obj.inputRect)) return false;
  return EmitRegion(p.obj.inputRect, kRegionTable);
}

inline bool ReferenceViewBuilder::OnChar(NodeIndex n, const SldNode& p) {
  const uint16_t c = p.chr.code;
  // Paragraph-end marks stay in the tree; an open word stays open.
  if (c == kCarriageReturn) return true;
  const bool wide = (mode_ & kModeWordRule) != 0;
  if (wordState_ != kNoWord && (wide ? RangeIsWordBreak(c) : !RangeIsAlnumChar(c))) wordState_ = kNoWord;
  if (wordState_ == kNoWord) {
    if (wide && (RangeIsWordChar(c) || RangeIsOpeningMark(c))) {
      wordState_ = kWideWord;
      if (!BuildWord(n)) return false;
    } else if (!wide && RangeIsAlnumChar(c)) {
      wordState_ = kAlnumWord;
      if (!BuildWord(n)) return false;
    }
  }
  Start(kNodeChar);
  record_.chr.code = c;
  record_.chr.rect = p.chr.inputRect;
  record_.chr.charData1 = p.chr.charData1;
  record_.chr.charData2 = p.chr.charData2;
  return Emit();
}

// Counts the characters of the word that starts at first, reading ahead
// along its siblings, and appends the Word record.
inline bool ReferenceViewBuilder::BuildWord(NodeIndex first) {
  const bool wide = (mode_ & kModeWordRule) != 0;
  uint32_t count = 0;
  Rect box = tree_->PayloadRef(first).chr.inputRect;
  for (NodeIndex i = first; i != kNoNode; i = tree_->NextSibling(i)) {
    const SldNode& q = tree_->PayloadRef(i);
    if (q.type != kSldChar) break;
    const uint16_t c = q.chr.code;
    if (wide) {
      if (c == kSpace || c == kCarriageReturn) break;
      if (RangeIsOpeningMark(c) && count > 0) break;
      ++count;
      UnionRect(box, box, q.chr.inputRect);
      // A closing mark or punctuation ends the word and belongs to it.
      if (!RangeIsWordChar(c) && !RangeIsOpeningMark(c)) break;
    } else {
      if (!RangeIsAlnumChar(c)) break;
      ++count;
      UnionRect(box, box, q.chr.inputRect);
    }
  }
  Start(kNodeWord);
  record_.word.charCount = count;
  record_.word.rect = box;
  return Emit();
}

inline WalkResult ReferenceViewBuilder::PreVisit(NodeIndex n) {
  ++visited_;
  const SldNode& p = tree_->PayloadRef(n);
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
      Start(kNodeLine);
      record_.line.lineData1 = p.line.lineData1;
      record_.line.lineData2 = p.line.lineData2;
      record_.line.lineData3 = p.line.lineData3;
      record_.line.lineData4 = p.line.lineData4;
      record_.line.columnEnd = p.line.columnEnd;
      ok = Emit();
      if (ok) wordState_ = kNoWord;
      break;
    case kSldChar:
      ok = OnChar(n, p);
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
  return ok ? kWalkContinue : kWalkStop;
}

}  // namespace pstest
