#include "stage3/paragraphs.h"

#include "trees/arith.h"

namespace ps {

namespace {

constexpr uint16_t kEndMarkCode = 13;
constexpr uint16_t kNoParagraphYet = 6;

}  // namespace

NodeIndex ParaEndLineFinder::Find(NodeIndex set, NodeIndex start) {
  start_ = start;
  startBlock_ = start == kNoNode ? kNoNode : tree_.Parent(start);
  result_ = kNoNode;
  previous_ = start;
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
    const NodeIndex last = tree_.LastChild(node);
    if (last != kNoNode && tree_.PayloadRef(last).chr.code == kEndMarkCode) {
      result_ = node;
      return kWalkStop;
    }
  }
  previous_ = node;
  return kWalkSkipChildren;
}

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
    const NodeIndex line = tree_.LastChild(blk);
    if (line == kNoNode) continue;
    SldNode p = tree_.GetPayload(line);
    p.line.columnEnd = 1;
    tree_.SetPayload(p, line);
  }
}

void ParagraphBuilder::SetIndents(SldNode& paragraph, NodeIndex first, NodeIndex last) const {
  const SldNode& f = tree_.PayloadRef(first);
  const SldNode& l = tree_.PayloadRef(last);
  int32_t fi;
  int32_t ls;
  if (paragraph.para.vertical == 0) {
    fi = Distance(f.rect.left, paragraph.rect.left);
    ls = Distance(paragraph.rect.right, l.rect.right);
  } else {
    fi = Distance(f.rect.top, paragraph.rect.top);
    ls = Distance(paragraph.rect.bottom, l.rect.bottom);
  }
  const int32_t tf = f.line.charSize >> 3;
  const int32_t tl = l.line.charSize >> 3;
  const bool startsHere = fi > tf;
  const bool endsHere = ls > tl;
  if (!startsHere) fi = 0;
  if (!endsHere) ls = 0;
  paragraph.para.firstIndent = Lo16(fi);
  paragraph.para.lastShortfall = Lo16(ls);
  if (startsHere) {
    paragraph.para.continuity = endsHere ? kContWhole : kContOpenEnd;
  } else {
    paragraph.para.continuity = endsHere ? kContOpenStart : kContOpenBoth;
  }
}

void ParagraphBuilder::SetAlignment(SldNode& paragraph, const SldNode& block) {
  int32_t sg;
  int32_t eg;
  if (paragraph.para.vertical == 0) {
    sg = Distance(paragraph.rect.left, block.rect.left);
    eg = Distance(block.rect.right, paragraph.rect.right);
  } else {
    sg = Distance(paragraph.rect.top, block.rect.top);
    eg = Distance(block.rect.bottom, paragraph.rect.bottom);
  }
  const int32_t t = block.block.charSize >> 1;
  const bool startGap = sg > t;
  const bool endGap = eg > t;
  if (!startGap) sg = 0;
  if (!endGap) eg = 0;
  paragraph.para.startGap = Lo16(sg);
  paragraph.para.endGap = Lo16(eg);
  if (startGap) {
    paragraph.para.alignment = endGap ? kAlignCentre : kAlignEnd;
  } else {
    paragraph.para.alignment = endGap ? kAlignStart : kAlignFull;
  }
}

bool ParagraphBuilder::MakeParagraph(NodeIndex first, NodeIndex last) {
  const NodeIndex blk = tree_.Parent(first);
  if (tree_.Parent(last) != blk) return true;
  const SldNode block = tree_.GetPayload(blk);

  SldNode para = MakeSldNode(kSldParagraph, tree_.PayloadRef(first).rect);
  para.para.vertical = tree_.PayloadRef(first).type == kSldHLine ? 0 : 1;
  for (NodeIndex cur = first; cur != last;) {
    cur = tree_.NextSibling(cur);
    if (cur == kNoNode) break;
    UnionRect(para.rect, para.rect, tree_.PayloadRef(cur).rect);
  }
  SetIndents(para, first, last);
  SetAlignment(para, block);

  const NodeIndex p = tree_.AppendChild(para, blk);
  if (p == kNoNode) return false;
  for (NodeIndex cur = first;;) {
    const NodeIndex next = tree_.NextSibling(cur);
    tree_.MoveToLastChild(cur, p);
    if (cur == last || next == kNoNode || !IsSldLine(tree_.PayloadRef(next).type)) break;
    cur = next;
  }
  return true;
}

void ParagraphBuilder::FixContinuity() {
  for (NodeIndex col = tree_.FirstChild(set_); tree_.IsValid(col); col = tree_.NextSibling(col)) {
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
  SldTree& tree = sld.nodes;
  ColumnSetLister finder(tree);
  if (!finder.Collect()) return false;
  for (int32_t i = finder.columnSets.Count() - 1; i >= 0; --i) {
    ParagraphBuilder builder(tree, finder.columnSets[i]);
    if (!builder.BuildSet()) return false;
  }
  return true;
}

}  // namespace ps
