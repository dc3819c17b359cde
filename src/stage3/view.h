// View builder: the layout tree to the output records.
//
// One depth-first walk over the finished SLD appends zero, one or two
// records per node, each node before its children, so that containment in
// the output follows from order and type alone. The tree is only read.
#pragma once

#include <cstdint>

#include "trees/jtree.h"
#include "trees/rect.h"
#include "trees/sld.h"
#include "trees/uda.h"

namespace ps {

// Moves r inside a page of width w and height h keeping its size: a
// negative left (top) shifts it to 0; then a bottom beyond h (right beyond
// w) shifts it so that the bottom (right) is h - 1 (w - 1). A bottom equal
// to h stays. No second check follows, so a rectangle larger than the page
// ends with a negative top or left. Sums wrap.
Rect ClampToPage(Rect r, int32_t w, int32_t h);

// True for a picture node whose working rect (not its inputRect) is
// thinner than resolution * 32 / 300 pixels and whose long side is more
// than five times the short one (integer quotient). A short side of 0 is
// never divided by: such a sliver is a rule when the threshold is above 0
// and its long side is above 0. False for every other node type.
bool IsRule(const SldNode& node, int32_t resolution);

// Writes the output records of one SLD into a UDA.
//
// Build releases the UDA's storage, appends the Page record (page width
// and height as 16 bits) and walks the tree from node 0. Per node:
// root - fills record 0's page-record values and resolution; title - a
// title Zone and a text Region; column set - a columns Zone (count,
// mean extent, gap); text block - a text Region; line - a Line (and no
// word stays open); character - an optional Word, then a Char (carriage
// returns write nothing); picture and table - a Region, preceded by a
// zone when they stand under the root or an article; cell - a Cell;
// paragraph - a Para; header/footer - their Zone; anything else nothing.
// Text rectangles are the inputRect with mode bit 0, else rect. Words
// follow the wide rule with mode bit 1, else runs of alphanumerics.
// On an append failure the walk stops and Build returns 2 (else 0); the
// UDA keeps what was appended.
//
// The walk is the preorder of JTree::Walk (a node, then its children
// while they are valid), written out here so that a childless character,
// the bulk of every page, is handled in its parent's loop without a call
// and its record stored whole; and the characters of a line that sit in
// consecutive slots of one page, as stage 2 makes them, go in one loop
// (CharRun).
class ViewBuilder final {
 public:
  explicit ViewBuilder(uint16_t mode) : mode_(mode) {}

  int32_t Build(const SLD& sld, UDA& uda);
  // Build for an SLD nobody reads afterwards: the walk gives each node's
  // page back as it leaves the node (as JTree::WalkReleasing does) and the
  // output grows as the records come, so that the tree and the output are
  // never both at full size. Only SLD::Clear may follow. Same records as
  // Build.
  int32_t BuildConsuming(SLD& sld, UDA& uda);

  // The room the output grows to when full, having written `written`
  // records for the first `visited` (in the walk's order) of `slots`
  // nodes: the nodes left at the rate so far, a thirty-second of them
  // to spare, and never less than an eighth more than is written, so
  // that an ordinary page grows once.
  static int32_t NextRoom(int32_t written, int32_t visited, int32_t slots);

 private:
  enum WordState : uint8_t { kNoWord = 0, kAlnumWord = 1, kWideWord = 2 };

  // kRelease: the consuming build; kWide: mode bit 1.
  template <bool kRelease, bool kWide>
  bool Walk(NodeIndex n);
  template <bool kRelease, bool kWide>
  bool Visit(NodeIndex n);
  template <bool kRelease, bool kWide>
  bool VisitChildren(NodeIndex n);
  template <bool kRelease, bool kWide, bool kOfLine>
  bool Children(NodeIndex c);
  bool OnNode(NodeIndex n, const SldNode& p);  // the records of any node but a character
  [[gnu::always_inline]] inline bool OnLine(const SldNode& p);  // a line's record; no word stays open
  template <bool kWide>
  bool OnChar(NodeIndex n, const SldNode& p);
  template <bool kRelease, bool kWide>
  void CharRun(NodeIndex& c);

  // Records are written in place: out_ is the next one's place in the
  // UDA's storage, outEnd_ the end of its room. The UDA's count is
  // brought up to date (Sync) before the storage grows and when the walk
  // ends, however it ends.
  UdaNode* Place() { return out_ != outEnd_ || Grow() ? out_++ : nullptr; }
  bool Grow();  // the storage grown to NextRoom; false without memory
  void Sync() { uda_->SetCountInPlace(static_cast<int32_t>(out_ - uda_->Data())); }

  Rect TextRect(const SldNode& p) const;
  bool Start(const SLD& sld, UDA& uda, int32_t reserve);  // the Page record
  bool Emit();  // appends record_; false on failure
  void Start(uint16_t type);  // record_ <- zeros with the type
  bool EmitZoneRect(uint16_t kind, const Rect& r);
  bool EmitRegion(const Rect& r, uint8_t kind);
  bool EmitOneColumnZone(const Rect& r);
  bool StandsOnPage(NodeIndex n) const;
  bool OnColumnSet(NodeIndex n, const SldNode& p);
  bool OnPicture(NodeIndex n, const SldNode& p);
  bool OnTable(NodeIndex n, const SldNode& p);
  bool BuildWord(NodeIndex first);

  uint16_t mode_;
  const SLD* sld_ = nullptr;
  UDA* uda_ = nullptr;
  const SldTree* tree_ = nullptr;
  SldTree* released_ = nullptr;  // BuildConsuming's tree, whose nodes go as they are left
  int32_t slotCount_ = 0;        // the tree's, fixed during the walk
  UdaNode* out_ = nullptr;
  UdaNode* outEnd_ = nullptr;
  UdaNode record_{};
  uint8_t wordState_ = kNoWord;
  int32_t visited_ = 0;  // the nodes the walk has entered, for NextRoom
};

// Runs a ViewBuilder with the stage's mode; false when a record could not
// be appended.
bool BuildView(const SLD& sld, UDA& uda, uint16_t mode);
// The same through ViewBuilder::BuildConsuming: sld is given up.
bool BuildViewConsuming(SLD& sld, UDA& uda, uint16_t mode);

}  // namespace ps
