// Header and footer separation.
#pragma once

#include <cstdint>

#include "trees/grow_array.h"
#include "trees/sld.h"
#include "trees/xod.h"

namespace ps {

// Decides the header and footer regions, moves them with their lines and
// characters under a header and a footer node of the SLD (appended to the
// root, header first) and deletes them from the XOD. Nothing changes when
// no region qualifies. False on memory exhaustion or a full tree (the XOD
// may then hold marks and the SLD a header or footer node).
bool SeparateHeadersFooters(XOD& xod, SLD& sld, bool keepInputRegions);

enum HfStatus : uint16_t {
  kHfNone = 0,
  kHfHeader = 1,
  kHfFooter = 2,
  kHfHeaderCandidate = 3,
  kHfFooterCandidate = 4,
};

// A top-level text or picture region with its vertical extent cut to 16 bits.
struct HfCandidate {
  uint16_t node;
  uint16_t top;
  uint16_t bottom;
  uint16_t status;
};
static_assert(sizeof(HfCandidate) == 8);

// One edge of a candidate: kind 0 its top, kind 1 its bottom.
struct HfEvent {
  uint16_t candidate;
  uint16_t coordinate;
  uint16_t kind;
};

// Picks the header and footer regions among the top-level text and
// picture regions of the XOD (tables never take part).
//
// Candidates lie wholly in the top or bottom fifth of the content box
// (the union of those regions), comparing their 16-bit edges with the
// 32-bit band limits. Their edges are swept in coordinate order (top
// edges before bottom edges at one coordinate, otherwise candidate
// order). A picture wider than 4/5 of the content width among the
// candidates cuts: in the top band every candidate with an edge up to the
// picture's top edge becomes header, in the bottom band every one with an
// edge from it on becomes footer, whatever its height. Without a
// cut, the header is the first row of mutually overlapping candidates
// from the top (the sweep stops when the row has closed or a candidate
// starts after one of the row has ended) and the footer the same from
// the bottom. Of those, only pictures, regions lower than 50 (header) or
// 60 (footer) pixels, or any region after a cut get the XOD mark. In
// kept-regions mode marks outside the unbroken run of region numbers at
// the start (header) or end (footer) of the input are taken back; the
// rectangles still cover them.
class HFApartor : public JTreeClient {
 public:
  static constexpr int32_t kBandDivisor = 5;
  static constexpr int32_t kHeaderHeightLimit = 50;
  static constexpr int32_t kFooterHeightLimit = 60;

  // Collects the candidates and decides; writes the marks into the XOD.
  // False only when memory runs out.
  bool Analyze(XOD& xod, uint16_t keepInputRegions);

  // What Flags() reports.
  static constexpr int32_t kFoundHeader = 1;
  static constexpr int32_t kFoundFooter = 2;

  // kFoundHeader and kFoundFooter, or 0 when neither was found.
  int32_t Flags() const { return hfFlags_; }
  // Union of the header-marked regions; all zero when no header.
  Rect HeaderRect() const;
  // Union of the footer-marked regions; all zero when no footer.
  Rect FooterRect() const;

  WalkResult PreVisit(NodeIndex n) override;

 private:
  // The phases of the decision, in order; each works on candidates_.
  bool DecideHeadersFooters();
  // Status kHfHeaderCandidate or kHfFooterCandidate for the candidates
  // wholly inside a band; false when there is none.
  bool MarkBandCandidates(int32_t headerLimit, int32_t footerLimit);
  // The top and bottom edges of the band candidates, in sweep order.
  bool CollectEdges(GrowArray<HfEvent>& events) const;
  // The first picture wider than 4/5 of the content in each band decides
  // that band alone: header (footer) for every candidate with an edge up
  // to (from) the picture's top edge.
  void CutAtWidePictures(const GrowArray<HfEvent>& events, bool& headerCut, bool& footerCut);
  // The XOD marks and the header and footer rectangles of the decided
  // candidates that pass the height rule.
  void WriteMarks(bool headerCut, bool footerCut);
  // Kept-regions mode: takes back the marks outside the unbroken runs of
  // region numbers at the start and end of the input.
  void CheckRegionOrder();

  XodTree* xod_ = nullptr;
  Rect contentRect_{0, 0, 0, 0};
  uint8_t contentEmpty_ = 1;
  Rect headerRect_{0, 0, 0, 0};
  Rect footerRect_{0, 0, 0, 0};
  GrowArray<HfCandidate> candidates_;
  int32_t hfFlags_ = 0;
  uint16_t keepInputRegions_ = 0;
};

// Copies the marked regions of the XOD into the header and footer nodes,
// in walk order: a text region as a column holding one text block (rect,
// inputRect, regionNumber; charSize 0) with its lines and characters, a
// picture as a picture with hfPicture 1. Unmarked regions, regions whose
// node is missing (kNoNode) and tables are not copied. The XOD is not
// changed.
class XHFTansmitter : public JTreeClient {
 public:
  // False when an insertion fails.
  bool Transmit(XOD& xod, SLD& sld, NodeIndex header, NodeIndex footer);

  WalkResult PreVisit(NodeIndex n) override;

 private:
  XOD* xod_ = nullptr;
  SLD* sld_ = nullptr;
  NodeIndex header_ = kNoNode;
  NodeIndex footer_ = kNoNode;
  NodeIndex currentBlock_ = kNoNode;
  NodeIndex currentLine_ = kNoNode;
  NodeIndex lastChar_ = kNoNode;  // the current line's last child
};

}  // namespace ps
