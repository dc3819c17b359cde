/*
 * Puts paragraph nodes between text blocks and their lines, one column set at a time. BuildSet
 * drives the work: it takes a first line from NextLine and its last line from ParaEnd, then hands
 * both to MakeParagraph, which measures the paragraph and moves the lines under it. The tree is
 * the shared state, so order matters: end marks must already be there, column ends are flagged
 * while lines are still direct children of their blocks, and continuity is reconciled once the
 * set's paragraphs exist.
 */
#include "stage3/paragraphs.h"

#include "stage3/last_children.h"
#include "trees/arith.h"

namespace ps {

namespace {

// Must equal the code ColumnSetCutter::AppendEndMark gives its marks, or no marked line is
// recognised here.
constexpr uint16_t kEndMarkCode = 13;
// Must differ from the four continuity codes, so that neither branch of FixContinuity applies to a
// column's first paragraph.
constexpr uint16_t kNoParagraphYet = 6;

}  // namespace

NodeIndex ParaEndLineFinder::Find(NodeIndex set, NodeIndex start) {
  // Nothing happens in the walk before it meets start: go on from there.
  const auto closed = [](uint16_t type) { return type == kSldParagraph || IsSldLine(type); };
  // The closed test has to name the same nodes whose children PreVisit skips; otherwise this
  // shortcut and FindByWalk could give different answers.
  if (start == kNoNode || !WalkMeets(tree_, set, start, closed) || !IsSldLine(tree_.PayloadRef(start).type)) {
    return FindByWalk(set, start);
  }
  const NodeIndex block = tree_.Parent(start);
  NodeIndex previous = start;
  for (NodeIndex n = start; n != kNoNode;) {
    const uint16_t type = tree_.PayloadRef(n).type;
    if (!IsSldLine(type)) {
      n = WalkSuccessor(tree_, set, n, type != kSldParagraph);
      continue;
    }
    // A line inside a picture or table within the block has another parent too, so it ends the
    // paragraph at the line before it.
    if (tree_.Parent(n) != block) return previous;
    const NodeIndex last = LastChildFromRun(tree_, n);
    if (last != kNoNode && tree_.PayloadRef(last).chr.code == kEndMarkCode) return n;
    previous = n;
    n = WalkSuccessor(tree_, set, n, false);
  }
  return kNoNode;
}

NodeIndex ParaEndLineFinder::FindByWalk(NodeIndex set, NodeIndex start) {
  start_ = start;
  startBlock_ = start == kNoNode ? kNoNode : tree_.Parent(start);
  result_ = kNoNode;
  previous_ = start;
  // Without a start line the search is open at once while startBlock_ is kNoNode, so the first
  // line met stops the walk and the result stays kNoNode.
  found_ = (start == kNoNode);
  tree_.Walk(set, *this);
  return result_;
}

WalkResult ParaEndLineFinder::PreVisit(NodeIndex node) {
  const uint16_t type = tree_.PayloadRef(node).type;
  if (type == kSldParagraph) return kWalkSkipChildren;
  if (!IsSldLine(type)) return kWalkContinue;
  if (node == start_) found_ = true;
  if (found_) {
    if (tree_.Parent(node) != startBlock_) {
      result_ = previous_;
      return kWalkStop;
    }
    const NodeIndex last = LastChildFromRun(tree_, node);
    if (last != kNoNode && tree_.PayloadRef(last).chr.code == kEndMarkCode) {
      result_ = node;
      return kWalkStop;
    }
  }
  previous_ = node;
  return kWalkSkipChildren;
}

// No answer is remembered between calls, since MakeParagraph moves lines in the meantime.
NodeIndex ParagraphBuilder::NextLine(NodeIndex after) const {
  NextLineFinder finder(tree_);
  return finder.Find(set_, after);
}

NodeIndex ParagraphBuilder::ParaEnd(NodeIndex start) const {
  ParaEndLineFinder finder(tree_);
  return finder.Find(set_, start);
}

void ParagraphBuilder::MarkColumnEnds() {
  for (NodeIndex col = tree_.FirstChild(set_); tree_.IsValid(col); col = tree_.NextSibling(col)) {
    NodeIndex blk = tree_.LastChild(col);
    while (blk != kNoNode && !IsSldTextBlock(tree_.PayloadRef(blk).type)) blk = tree_.PrevSibling(blk);
    if (blk == kNoNode) continue;
    // This relies on running before MakeParagraph, after which a block's last child is a paragraph
    // and no longer a line.
    const NodeIndex line = tree_.LastChild(blk);
    if (line == kNoNode) continue;
    SldNode p = tree_.GetPayload(line);
    p.line.columnEnd = 1;
    tree_.SetPayload(p, line);
  }
}

namespace {

// Start and end edges along the writing direction.
int32_t StartEdge(const Rect& r, bool vertical) { return vertical ? r.top : r.left; }
int32_t EndEdge(const Rect& r, bool vertical) { return vertical ? r.bottom : r.right; }

// A distance that counts only above its limit; 0 otherwise.
int32_t Counted(int32_t d, int32_t limit, bool& counts) {
  counts = d > limit;
  return counts ? d : 0;
}

}  // namespace

// Needs the finished union rectangle and the vertical flag. With a line charSize of 160 the limit
// is 20: an indent of 30 is stored and marks a real start, one of 20 is stored as 0. A paragraph
// of one line has that line's own rectangle, so both distances are 0 and it comes out as
// kContOpenBoth.
void ParagraphBuilder::SetIndents(SldNode& paragraph, NodeIndex first, NodeIndex last) const {
  const SldNode& f = tree_.PayloadRef(first);
  const SldNode& l = tree_.PayloadRef(last);
  const bool v = paragraph.para.vertical != 0;
  bool startsHere;
  bool endsHere;
  const int32_t fi = Counted(Distance(StartEdge(f.rect, v), StartEdge(paragraph.rect, v)), f.line.charSize >> 3,
                             startsHere);
  const int32_t ls = Counted(Distance(EndEdge(paragraph.rect, v), EndEdge(l.rect, v)), l.line.charSize >> 3,
                             endsHere);
  paragraph.para.firstIndent = Lo16(fi);
  paragraph.para.lastShortfall = Lo16(ls);
  if (startsHere) {
    paragraph.para.continuity = endsHere ? kContWhole : kContOpenEnd;
  } else {
    paragraph.para.continuity = endsHere ? kContOpenStart : kContOpenBoth;
  }
}

void ParagraphBuilder::SetAlignment(SldNode& paragraph, const SldNode& block) {
  const bool v = paragraph.para.vertical != 0;
  // Half the stored size is four times the charSize >> 3 used for the indents: 160 gives 80 here
  // against 20 there. Gaps of 100 and 90 then mean centred, 100 and 40 end-aligned with endGap
  // stored as 0.
  const int32_t limit = block.block.charSize >> 1;
  bool startGap;
  bool endGap;
  paragraph.para.startGap =
      Lo16(Counted(Distance(StartEdge(paragraph.rect, v), StartEdge(block.rect, v)), limit, startGap));
  paragraph.para.endGap = Lo16(Counted(Distance(EndEdge(block.rect, v), EndEdge(paragraph.rect, v)), limit, endGap));
  if (startGap) {
    paragraph.para.alignment = endGap ? kAlignCentre : kAlignEnd;
  } else {
    paragraph.para.alignment = endGap ? kAlignStart : kAlignFull;
  }
}

bool ParagraphBuilder::MakeParagraph(NodeIndex first, NodeIndex last) {
  const NodeIndex blk = tree_.Parent(first);
  // Not a failure: the lines stay where they are and BuildSet goes on with the next line.
  if (tree_.Parent(last) != blk) return true;
  const SldNode block = tree_.GetPayload(blk);

  SldNode para = MakeSldNode(kSldParagraph, tree_.PayloadRef(first).rect);
  para.para.vertical = tree_.PayloadRef(first).type == kSldHLine ? 0 : 1;
  // The lines from first on up to last, the block's last child or the one
  // before a child that is not a line move as one run: moved one by one,
  // each after the one before, every move would unlink and relink its
  // neighbours. The run's end is found in the walk that unites the
  // rectangles (which goes on past a non-line up to last): the paragraph
  // appended below comes after the block's last child, where the walk
  // stops anyway.
  NodeIndex end = first;
  bool inRun = true;
  // With children L1, L2, X, L3 and last L3, where X is not a line, end stays at L2 while the
  // rectangle also takes in X and L3; inRun never turns true again.
  for (NodeIndex cur = first; cur != last;) {
    cur = tree_.NextSibling(cur);
    if (cur == kNoNode) break;
    const SldNode& pc = tree_.PayloadRef(cur);
    if (inRun) {
      if (IsSldLine(pc.type)) {
        end = cur;
      } else {
        inRun = false;
      }
    }
    UnionRect(para.rect, para.rect, pc.rect);
  }
  SetIndents(para, first, last);
  SetAlignment(para, block);

  const NodeIndex p = tree_.AppendChild(para, blk);
  if (p == kNoNode) return false;
  tree_.MoveRunToChildless(first, end, p);
  return true;
}

void ParagraphBuilder::FixContinuity() {
  for (NodeIndex col = tree_.FirstChild(set_); tree_.IsValid(col); col = tree_.NextSibling(col)) {
    // Reset for each column but carried across its blocks, so a paragraph can continue from one
    // block into the next.
    uint16_t s = kNoParagraphYet;
    for (NodeIndex blk = tree_.FirstChild(col); tree_.IsValid(blk); blk = tree_.NextSibling(blk)) {
      if (!IsSldTextBlock(tree_.PayloadRef(blk).type)) continue;
      for (NodeIndex p = tree_.FirstChild(blk); tree_.IsValid(p); p = tree_.NextSibling(p)) {
        if (tree_.PayloadRef(p).type != kSldParagraph) continue;
        SldNode pay = tree_.GetPayload(p);
        uint16_t k = pay.para.continuity;
        if (s == kContWhole || s == kContOpenStart) {
          if (k == kContOpenStart) k = kContWhole;
          else if (k == kContOpenBoth) k = kContOpenEnd;
        } else if (s == kContOpenEnd || s == kContOpenBoth) {
          if (k == kContWhole) k = kContOpenStart;
          else if (k == kContOpenEnd) k = kContOpenBoth;
        }
        pay.para.continuity = k;
        tree_.SetPayload(pay, p);
        // The corrected code is carried on, not the measured one: OpenEnd, Whole, OpenBoth becomes
        // OpenEnd, OpenStart, OpenEnd. Only a paragraph's start is changed, never its end.
        s = k;
      }
    }
  }
}

bool ParagraphBuilder::BuildSet() {
  MarkColumnEnds();
  NodeIndex a = NextLine(kNoNode);
  while (a != kNoNode) {
    NodeIndex b = ParaEnd(a);
    if (b == kNoNode) {
      if (tree_.NextSibling(a) == kNoNode) return true;
      b = tree_.LastChild(tree_.Parent(a));
    }
    // Taken before the lines move: NextLine does not look inside paragraphs.
    const NodeIndex c = NextLine(b);
    if (!MakeParagraph(a, b)) return false;
    a = c;
  }
  FixContinuity();
  return true;
}

bool BuildParagraphs(SLD& sld) {
  ColumnSetLister finder(sld.nodes);
  // The sets are gathered before any paragraph is inserted, so the loop over them does not depend
  // on the changing tree.
  if (!finder.Collect()) return false;
  return BuildParagraphs(sld, finder.columnSets);
}

bool BuildParagraphs(SLD& sld, const IndexList& columnSets) {
  for (int32_t i = columnSets.Count() - 1; i >= 0; --i) {
    ParagraphBuilder builder(sld.nodes, columnSets[i]);
    if (!builder.BuildSet()) return false;
  }
  return true;
}

}  // namespace ps
