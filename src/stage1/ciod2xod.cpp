#include "stage1/ciod2xod.h"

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
  // far, and the slots of the open line's characters (lines are built one
  // after another in preorder, so each is closed before the next one
  // opens).
  PageSlopeSums slope;
  LineRuns runs;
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
    v ^= V4i{0, 0, -1, -1};
    const V4i less = v < low;
    low = (v & less) | (low & ~less);
  }
  Rect Box() const {
    const int32_t left = low[0], top = low[1], right = ~low[2], bottom = ~low[3];
    // A non-empty box added leaves right above left.
    return right > left ? Rect{left, top, right, bottom} : Rect{0, 0, 0, 0};
  }
};

// The Char record i and those right after it, up to the first record of
// another type, appended to the open line (as the Char case would, one by
// one); with LineBoxes the line's box grows by them. Returns the index of
// the last Char record taken, or -1 when an insertion failed.
template <bool LineBoxes>
[[gnu::noinline]] int32_t AppendChars(XodTree& t, const IodRecord* records, int32_t i, int32_t recordCount,
                                      BuildCursor& cur) {
  const NodeIndex line = cur.line;
  NodeIndex last = cur.lineLast;
  BoxUnion u;
  if constexpr (LineBoxes) u.Add(t.PayloadRef(line).rect);
  while (i < recordCount && records[i].type == kNodeChar) {
    int32_t room;
    XodTree::Slot* s = t.FreshSlots(room);
    if (s == nullptr) {
      // The one record as the Char case takes it.
      const IodRecord& rec = records[i];
      Xnode x = MakeXnode(kXChar);
      x.chr.code = rec.chr.code;
      x.chr.charData1 = rec.chr.charData1;
      x.chr.charData2 = rec.chr.charData2;
      if (!IsBlankCode(rec.chr.code)) {
        x.rect = rec.chr.rect;
        x.chr.inputRect = rec.chr.rect;
      }
      const NodeIndex n = t.AppendLast(x, line, last);
      if (n == kNoNode) {
        cur.lineLast = last;
        if constexpr (LineBoxes) t.PayloadRef(line).rect = u.Box();
        return -1;
      }
      last = n;
      if constexpr (LineBoxes) {
        if (rec.chr.code != 0x20) u.Add(x.rect);
        cur.runs.Add(&t.SlotAt(n), n, 1);
      }
      ++i;
      continue;
    }
    // As many as the page holds, written in place, then linked.
    const int32_t end = recordCount - i < room ? recordCount : i + room;
    const int32_t from = i;
    for (; i < end && records[i].type == kNodeChar; ++i) {
      const IodRecord& rec = records[i];
      const bool blank = IsBlankCode(rec.chr.code);
      const Rect box = blank ? Rect{0, 0, 0, 0} : rec.chr.rect;
      // Every byte of the payload: MakeXnode(kXChar) with the fields below.
      Xnode& x = s[i - from].payload;
      std::memset(&x, 0, sizeof x);
      x.type = kXChar;
      x.rect = box;
      x.chr.inputRect = box;
      x.chr.code = rec.chr.code;
      x.chr.charData1 = rec.chr.charData1;
      x.chr.charData2 = rec.chr.charData2;
      // A blank's box is all zero and adds nothing; the space is one.
      if constexpr (LineBoxes) {
        if (!blank) u.Add(rec.chr.rect);
      }
    }
    last = t.LinkFresh(line, last, i - from);
    if constexpr (LineBoxes) cur.runs.Add(s, last - (i - from - 1), i - from);
  }
  cur.lineLast = last;
  if constexpr (LineBoxes) t.PayloadRef(line).rect = u.Box();
  return i - 1;
}

// With LineBoxes, the open line, whose box and characters are complete,
// joins the page slope's sums.
template <bool LineBoxes>
void CloseLine(const XodTree& t, BuildCursor& cur) {
  if constexpr (LineBoxes) {
    if (cur.line == kNoNode) return;
    cur.runs.AddTo(cur.slope, t, cur.line);
    cur.runs.runs = 0;
  }
}

// BuildXod; with LineBoxes, each line's box grows as its characters come,
// as ComputeRects would make it (spaces left out, in the same order), and
// slope gets the page slope's sums as SlopeCalc makes them.
template <bool LineBoxes>
int32_t Build(const IodRecord* records, int32_t recordCount, XOD& xod, PageSlopeSums* slope);

}  // namespace

int32_t CIod2Xod(const IodRecord* records, int32_t recordCount, const PageValues& page, XOD& xod,
                 double& slope) {
  PageSlopeSums sums;
  if (const int32_t rc = Build<true>(records, recordCount, xod, &sums); rc != kDocOk) return rc;
  xod.resolution = page.resolution;
  xod.pageWidth = page.pageWidth;
  xod.pageHeight = page.pageHeight;
  {
    EmptyLineRemover lines;
    if (!lines.Run(xod.nodes)) return kDocFailed;
  }
  {
    EmptyTextRegionRemover regions;
    if (!regions.Run(xod.nodes)) return kDocFailed;
  }
  // The removals take only lines without characters (boxes all zero) and
  // regions without lines, so the boxes made during the build stand, and
  // so does the slope: such lines add nothing to it.
  slope = sums.Slope();
  ShiftAndMeasure(xod, slope);
  return kDocOk;
}

int32_t BuildXod(const IodRecord* records, int32_t recordCount, XOD& xod) {
  return Build<false>(records, recordCount, xod, nullptr);
}

namespace {

template <bool LineBoxes>
int32_t Build(const IodRecord* records, int32_t recordCount, XOD& xod, PageSlopeSums* slope) {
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
  if constexpr (LineBoxes) *slope = cur.slope;
  return kDocOk;
}

}  // namespace

}  // namespace ps
