#include "stage1/ciod2xod.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "stage1/geometry.h"
#include "stage1/removal.h"

namespace ps {

namespace {

// The containers the next records belong to.
struct BuildCursor {
  NodeIndex region = kNoNode;
  NodeIndex cell = kNoNode;
  NodeIndex line = kNoNode;
  // The last child of the page, region, cell and line above: records only
  // ever append, so this spares AppendChild's walk along the siblings.
  NodeIndex lastRegion = kNoNode;
  NodeIndex regionLast = kNoNode;
  NodeIndex cellLast = kNoNode;
  NodeIndex lineLast = kNoNode;
  bool inTable = false;
  int32_t nextRegionNumber = 0;
  // With the line boxes: the page slope's sums over the lines closed so
  // far, and the centres of the open line's characters (lines are built
  // one after another in preorder, so each is closed before the next one
  // opens).
  PageSlopeSums slope;
  LineCentres centres;
  // Also with the line boxes: whether a line was closed without a
  // character, and a text region without a line, so that stage 1 runs
  // the removals only where they have something to remove.
  bool emptyLine = false;
  bool emptyTextRegion = false;
};

// regionKind to node type; 0 for a kind the library does not know.
uint16_t RegionType(uint8_t kind) {
  switch (kind) {
    case kRegionHorizontalText: return kXHTextRegion;
    case kRegionVerticalText: return kXVTextRegion;
    case kRegionTable: return kXTableRegion;
    case kRegionPicture: return kXPictureRegion;
    default: return 0;
  }
}

bool IsBlankCode(uint16_t code) { return code == 0x20 || code == 0x09 || code == 0x0D; }

// AppendChild for a parent whose last child (or kNoNode) is known.
[[gnu::always_inline]] inline NodeIndex AppendAfter(XodTree& t, const Xnode& x, NodeIndex parent, NodeIndex& last) {
  const NodeIndex n = t.AppendLast(x, parent, last);
  if (n != kNoNode) last = n;
  return n;
}

typedef int32_t V4i __attribute__((vector_size(16)));
typedef uint32_t V4u __attribute__((vector_size(16)));

// The line box as a chain of UnionRect from the line's box makes it: the
// smallest box holding the non-empty ones, all zero without one (the
// build's line boxes are all zero or not empty). Kept as one vector
// {left, top, ~right, ~bottom} whose lanes only go down (~ turns the
// order of int32 around), so that adding a box is one lane-wise minimum.
struct BoxUnion {
  V4i low = V4i{} + INT32_MAX;
  void Add(const Rect& r) {
    if (IsRectEmpty(r)) return;
    V4i v;
    std::memcpy(&v, &r, sizeof v);
    AddUnchecked(v);
  }
  // A box {left, top, right, bottom} taken as it is: the caller vouches
  // that it is not empty, or makes the box afresh.
  void AddUnchecked(V4i v) {
    v ^= V4i{0, 0, -1, -1};
    // Where v is below: low ^ (low ^ v) is v.
    low ^= (low ^ v) & (v < low);
  }
  Rect Box() const {
    // {left, top, right, bottom} in one go; a non-empty box added leaves
    // right above left.
    const V4i v = low ^ V4i{0, 0, -1, -1};
    Rect r{0, 0, 0, 0};
    if (v[2] > v[0]) std::memcpy(&r, &v, sizeof r);
    return r;
  }
};

// The line box afresh from the line's characters, as a chain of
// UnionRect (LineBox's box).
Rect LineBoxOfChildren(const XodTree& t, NodeIndex line) {
  BoxUnion u;
  for (NodeIndex c = t.FirstChild(line); t.IsValid(c); c = t.SlotAt(c).nextSibling) {
    const Xnode& ch = t.PayloadRef(c);
    if (ch.chr.code != 0x20) u.Add(ch.rect);
  }
  return u.Box();
}

// A character's slot in a run of fresh slots, written as whole words:
// bytes 0-3 type and reserved, 4-19 rect, 20-35 inputRect, 36-39 code
// and pad1, then the 16 bytes from charData2 on: charData2, charData1 and
// pad2, and the links (the parent, the slots before and after it, no
// child), two to a 32-bit lane. The next slot's links are this one's
// plus kLinkStep. The lanes are laid out little-endian; elsewhere the
// fields are written one by one.
static_assert(offsetof(Xnode, chr) + offsetof(XCharArea, charData2) == 40 &&
              offsetof(Xnode, chr) + offsetof(XCharArea, charData1) == 44 &&
              offsetof(XodTree::Slot, parent) == 48 && offsetof(XodTree::Slot, prevSibling) == 50 &&
              offsetof(XodTree::Slot, nextSibling) == 52 && offsetof(XodTree::Slot, firstChild) == 54 &&
              sizeof(XodTree::Slot) == 56);
constexpr bool kWholeWords = std::endian::native == std::endian::little;
constexpr V4u kLinkStep = {0, 0, 1u << 16, 1};
// The links of slot n inside a run below parent, in lanes 2 and 3.
inline V4u Links(NodeIndex parent, int32_t n) {
  return V4u{0, 0, parent | (static_cast<uint32_t>(n - 1) << 16), static_cast<uint32_t>(n + 1) | (uint32_t{kNoNode} << 16)};
}

// Writes character record rec into slot s, with box (all zero for a
// blank) and the links in lanes 2 and 3 of links.
[[gnu::always_inline]] inline void WriteCharSlot(XodTree::Slot* s, const IodRecord& rec, uint32_t code, V4i box,
                                                 V4u links) {
  if constexpr (kWholeWords) {
    unsigned char* p = reinterpret_cast<unsigned char*>(s);
    const uint32_t head = kXChar;
    // Record bytes 16-31: right, bottom, charData1 and a spare, charData2.
    V4u tail;
    std::memcpy(&tail, reinterpret_cast<const unsigned char*>(&rec) + 16, sizeof tail);
    tail = (__builtin_shufflevector(tail, tail, 3, 2, 0, 0) & V4u{~0u, 0xFFFFu, 0, 0}) | links;
    std::memcpy(p, &head, 4);
    std::memcpy(p + 4, &box, sizeof box);
    std::memcpy(p + 20, &box, sizeof box);
    std::memcpy(p + 36, &code, 4);
    std::memcpy(p + 40, &tail, sizeof tail);
  } else {
    Xnode& x = s->payload;
    x = MakeXnode(kXChar);
    std::memcpy(&x.rect, &box, sizeof box);
    std::memcpy(&x.chr.inputRect, &box, sizeof box);
    x.chr.code = static_cast<uint16_t>(code);
    x.chr.charData1 = rec.chr.charData1;
    x.chr.charData2 = rec.chr.charData2;
    s->parent = static_cast<NodeIndex>(links[2]);
    s->prevSibling = static_cast<NodeIndex>(links[2] >> 16);
    s->nextSibling = static_cast<NodeIndex>(links[3]);
    s->firstChild = kNoNode;
  }
}

// The Char record i and those right after it, up to the first record of
// another type, appended to the open line (as the Char case would, one by
// one); with LineBoxes the line's box grows by them and the line's
// centres by theirs. Returns the index of the last Char record taken, or
// -1 when an insertion failed.
template <bool LineBoxes>
[[gnu::noinline]] int32_t AppendChars(XodTree& t, const IodRecord* records, int32_t i, int32_t recordCount,
                                      BuildCursor& cur) {
  const NodeIndex line = cur.line;
  NodeIndex last = cur.lineLast;
  LineCentres& centres = cur.centres;
  BoxUnion u;
  // Lanes 0 and 1 stay all ones while every box taken into u unchecked
  // had right above left and bottom below top; else the box is made
  // afresh from the characters.
  V4i wide = V4i{} - 1;
  const auto storeBox = [&] {
    if constexpr (LineBoxes) {
      const bool allWide = wide[0] & wide[1];
      t.PayloadRef(line).rect = allWide ? u.Box() : LineBoxOfChildren(t, line);
      if (!allWide) centres.boxed = false;
    }
  };
  // A line without characters yet has the all-zero box, which adds
  // nothing.
  if constexpr (LineBoxes) {
    if (last != kNoNode) u.Add(t.PayloadRef(line).rect);
  }
  const IodRecord* rec = records + i;
  const IodRecord* const recEnd = records + recordCount;
  while (rec != recEnd && rec->type == kNodeChar) {
    int32_t room;
    XodTree::Slot* const first = t.FreshSlots(room);
    if (first == nullptr && room < 0) {
      // No page for the next slot: the append fails as AppendLast's would.
      cur.lineLast = last;
      storeBox();
      return -1;
    }
    if (first == nullptr) {
      // The one record as the Char case takes it, written in place.
      const uint16_t code = rec->chr.code;
      const Rect box = IsBlankCode(code) ? Rect{0, 0, 0, 0} : rec->chr.rect;
      const NodeIndex n = t.AppendLastMade(line, last, [&](Xnode& x) {
        x = MakeXnode(kXChar);
        x.rect = box;
        x.chr.inputRect = box;
        x.chr.code = code;
        x.chr.charData1 = rec->chr.charData1;
        x.chr.charData2 = rec->chr.charData2;
      });
      if (n == kNoNode) {
        cur.lineLast = last;
        storeBox();
        return -1;
      }
      last = n;
      if constexpr (LineBoxes) {
        if (code != 0x20) {
          if (!IsBlankCode(code) && IsRectEmpty(box)) centres.boxed = false;
          u.Add(box);
          int32_t* xy = centres.Next();
          xy[0] = WAdd(box.left, box.right);
          xy[1] = WAdd(box.top, box.bottom);
          ++centres.count;
        }
      }
      ++rec;
      continue;
    }
    // As many as the page holds, every byte of their slots written in
    // place, then the run's ends linked.
    const IodRecord* const runEnd = recEnd - rec < room ? recEnd : rec + room;
    const IodRecord* const runStart = rec;
    V4u links = Links(line, t.SlotCount());
    int32_t* const xy0 = LineBoxes ? centres.Next() : nullptr;
    int32_t* xy = xy0;
    XodTree::Slot* s = first;
    do {
      const uint32_t code = rec->chr.code;
      V4i box;
      if (code <= 0x20 && IsBlankCode(static_cast<uint16_t>(code))) {
        // A blank's box is all zero and adds nothing to the line box; the
        // space is no centre.
        box = V4i{};
        if constexpr (LineBoxes) {
          if (code != 0x20) {
            xy[0] = xy[1] = 0;
            xy += 2;
          }
        }
      } else {
        std::memcpy(&box, &rec->chr.rect, sizeof box);
        if constexpr (LineBoxes) {
          // {right, bottom, left, top}: the centres and the box test.
          const V4i swapped = __builtin_shufflevector(box, box, 2, 3, 0, 1);
          const V4u centre = reinterpret_cast<V4u>(box) + reinterpret_cast<V4u>(swapped);
          std::memcpy(xy, &centre, 2 * sizeof(int32_t));
          xy += 2;
          wide &= swapped > box;
          u.AddUnchecked(box);
        }
      }
      WriteCharSlot(s, *rec, code, box, links);
      ++rec;
      ++s;
      links += kLinkStep;
    } while (rec != runEnd && rec->type == kNodeChar);
    last = t.LinkFreshEnds(line, last, first, static_cast<int32_t>(rec - runStart));
    if constexpr (LineBoxes) centres.count += static_cast<int32_t>(static_cast<size_t>(xy - xy0) / 2);
  }
  cur.lineLast = last;
  storeBox();
  return static_cast<int32_t>(rec - records) - 1;
}

// With LineBoxes, the open line, whose box and characters are complete,
// joins the page slope's sums.
template <bool LineBoxes>
void CloseLine(const XodTree& t, BuildCursor& cur) {
  if constexpr (LineBoxes) {
    if (cur.line == kNoNode) return;
    // Only AppendChars gives a line children, and only characters.
    if (cur.lineLast == kNoNode) cur.emptyLine = true;
    cur.centres.AddTo(cur.slope, t, cur.line);
    cur.centres.count = 0;
    cur.centres.boxed = true;
  }
}

// With LineBoxes, notes the open region as a text region without a line
// when it is one: only the Line case gives a text region children. Called
// before another region opens, and at the end.
template <bool LineBoxes>
void CloseRegion(const XodTree& t, BuildCursor& cur) {
  if constexpr (LineBoxes) {
    if (cur.region != kNoNode && cur.regionLast == kNoNode && IsXTextRegion(t.PayloadRef(cur.region).type)) {
      cur.emptyTextRegion = true;
    }
  }
}

// What stage 1 takes from the build besides the tree.
struct BuildFacts {
  PageSlopeSums slope;
  bool emptyLine = false;
  bool emptyTextRegion = false;
};

// BuildXod; with LineBoxes, each line's box grows as its characters come,
// as ComputeRects would make it (spaces left out, in the same order), and
// facts gets the page slope's sums as SlopeCalc makes them and whether a
// line without characters or a text region without lines was made.
template <bool LineBoxes>
int32_t Build(const IodRecord* records, int32_t recordCount, XOD& xod, BuildFacts* facts);

}  // namespace

int32_t CIod2Xod(const IodRecord* records, int32_t recordCount, const PageValues& page, XOD& xod,
                 double& slope) {
  BuildFacts facts;
  if (const int32_t rc = Build<true>(records, recordCount, xod, &facts); rc != kDocOk) return rc;
  xod.resolution = page.resolution;
  xod.pageWidth = page.pageWidth;
  xod.pageHeight = page.pageHeight;
  // A removal with nothing to take changes nothing, so it is left out:
  // the build's lines hold only characters and no picture region holds a
  // line, so the empty lines are those closed without a character; the
  // text regions are the page's children and get children only from
  // lines, so without an empty line the empty text regions are those
  // closed without a line.
  if (facts.emptyLine) {
    EmptyLineRemover lines;
    if (!lines.Run(xod.nodes)) return kDocFailed;
  }
  if (facts.emptyLine || facts.emptyTextRegion) {
    EmptyTextRegionRemover regions;
    if (!regions.Run(xod.nodes)) return kDocFailed;
  }
  // The removals take only lines without characters (boxes all zero) and
  // regions without lines, so the boxes made during the build stand, and
  // so does the slope: such lines add nothing to it.
  slope = facts.slope.Slope();
  ShiftAndMeasure(xod, slope);
  return kDocOk;
}

int32_t BuildXod(const IodRecord* records, int32_t recordCount, XOD& xod) {
  return Build<false>(records, recordCount, xod, nullptr);
}

namespace {

template <bool LineBoxes>
int32_t Build(const IodRecord* records, int32_t recordCount, XOD& xod, BuildFacts* facts) {
  xod.Clear();
  XodTree& t = xod.nodes;
  if (t.CreateRoot(MakeXnode(kXPage)) == kNoNode) return kDocFailed;
  BuildCursor cur;
  for (int32_t i = 0; i < recordCount; ++i) {
    const IodRecord& rec = records[i];
    switch (rec.type) {
      case kNodePage: {
        Xnode page = t.GetPayload(0);
        page.page.pageData1 = rec.page.pageData1;
        page.page.pageData2 = rec.page.pageData2;
        page.page.pageData3 = rec.page.pageData3;
        t.SetPayload(page, 0);
        break;
      }
      case kNodeZone:
      case kNodePara:
        break;
      case kNodeRegion: {
        const uint16_t type = RegionType(rec.region.regionKind);
        if (type == 0) return kDocBadRecordKind;
        Xnode x = MakeXnode(type);
        x.rect = rec.region.rect;
        x.region.inputRect = rec.region.rect;
        x.region.regionNumber = cur.nextRegionNumber;
        const NodeIndex n = AppendAfter(t, x, 0, cur.lastRegion);
        if (n == kNoNode) return kDocFailed;
        CloseRegion<LineBoxes>(t, cur);
        cur.region = n;
        cur.regionLast = kNoNode;
        ++cur.nextRegionNumber;
        if (type == kXTableRegion) {
          // The open line survives: characters after a table region still
          // go to the last text line.
          cur.inTable = true;
          cur.cell = kNoNode;
        } else {
          cur.inTable = false;
          CloseLine<LineBoxes>(t, cur);
          cur.line = kNoNode;
        }
        break;
      }
      case kNodeCell: {
        if (!cur.inTable) return kDocBadNesting;
        Xnode x = MakeXnode(kXCell);
        x.rect = rec.cell.rect;
        x.cell.inputRect = rec.cell.rect;
        x.cell.cellData = rec.cell.cellData;
        const NodeIndex n = AppendAfter(t, x, cur.region, cur.regionLast);
        if (n == kNoNode) return kDocFailed;
        cur.cell = n;
        cur.cellLast = kNoNode;
        CloseLine<LineBoxes>(t, cur);
        cur.line = kNoNode;
        break;
      }
      case kNodeLine: {
        if (cur.region == kNoNode && cur.cell == kNoNode) break;
        NodeIndex parent;
        uint16_t type;
        if (cur.inTable) {
          if (cur.cell == kNoNode || t.PayloadRef(cur.cell).type != kXCell) return kDocBadNesting;
          parent = cur.cell;
          type = kXHLine;
        } else {
          parent = cur.region;
          const uint16_t regionType = t.PayloadRef(parent).type;
          if (regionType == kXHTextRegion) {
            type = kXHLine;
          } else if (regionType == kXVTextRegion) {
            type = kXVLine;
          } else {
            return kDocBadNesting;
          }
        }
        Xnode x = MakeXnode(type);
        x.line.lineData1 = rec.line.lineData1;
        x.line.lineData2 = rec.line.lineData2;
        x.line.lineData3 = rec.line.lineData3;
        x.line.lineData4 = rec.line.lineData4;
        const NodeIndex n = AppendAfter(t, x, parent, cur.inTable ? cur.cellLast : cur.regionLast);
        if (n == kNoNode) return kDocFailed;
        CloseLine<LineBoxes>(t, cur);
        cur.line = n;
        cur.lineLast = kNoNode;
        // The line's characters right away, as the Char case would take
        // them next (the line is open).
        if (i + 1 < recordCount && records[i + 1].type == kNodeChar) {
          i = AppendChars<LineBoxes>(t, records, i + 1, recordCount, cur);
          if (i < 0) return kDocFailed;
        }
        break;
      }
      case kNodeChar: {
        if (cur.line == kNoNode) break;
        i = AppendChars<LineBoxes>(t, records, i, recordCount, cur);
        if (i < 0) return kDocFailed;
        break;
      }
      default:
        return kDocBadRecordKind;
    }
  }
  CloseLine<LineBoxes>(t, cur);
  CloseRegion<LineBoxes>(t, cur);
  if constexpr (LineBoxes) {
    facts->slope = cur.slope;
    facts->emptyLine = cur.emptyLine;
    facts->emptyTextRegion = cur.emptyTextRegion;
  }
  return kDocOk;
}

}  // namespace

}  // namespace ps
