// Paragraph building.
//
// Turns the end marks left in each column set into paragraph nodes (type
// 19) between a text block and its lines, measures each paragraph (first
// indent, last-line shortfall, gaps to the block, continuity, alignment),
// flags the last line of every column and makes the continuity codes of
// consecutive paragraphs agree along each column. Text blocks outside
// column sets keep their lines as direct children.
#pragma once

#include "stage3/column_walk.h"
#include "trees/sld.h"

namespace ps {

// Finds the last line of the paragraph that begins at a given line: the
// first line from there on whose last child has code 13, or the line
// before the first one that sits in another parent, whichever comes first.
// Pictures and tables are entered (their lines end the paragraph),
// paragraphs are not. A line without children never ends a paragraph.
class ParaEndLineFinder : public JTreeClient {
 public:
  explicit ParaEndLineFinder(const SldTree& tree) : tree_(tree) {}

  // kNoNode when the walk of `set` runs out first. Nothing happens in the
  // walk before it meets `start`, so when it is sure to meet it (as
  // NextLineFinder::Find, paragraphs the only nodes besides lines it does
  // not enter) Find goes on in the walk's order from `start` itself.
  NodeIndex Find(NodeIndex set, NodeIndex start);
  // Find by the walk from the set alone: the reference of the tests.
  NodeIndex FindByWalk(NodeIndex set, NodeIndex start);

  WalkResult PreVisit(NodeIndex node) override;

 private:
  const SldTree& tree_;
  NodeIndex start_ = kNoNode;
  NodeIndex startBlock_ = kNoNode;
  NodeIndex result_ = kNoNode;
  NodeIndex previous_ = kNoNode;
  bool found_ = false;
};

// Builds the paragraphs of one column set; made on the stack per set.
class ParagraphBuilder {
 public:
  ParagraphBuilder(SldTree& tree, NodeIndex set) : tree_(tree), set_(set) {}

  // Flags column ends, then gathers the set's lines into paragraphs in
  // reading order and fixes their continuity. Returns true at once,
  // without fixing continuity, when a paragraph has no end and its first
  // line is its parent's last child. False when a paragraph node cannot
  // be inserted (paragraphs made before stay).
  bool BuildSet();

  // Sets columnEnd 1 on the last line of the last text block of every
  // child of the set; a column whose last text block has no lines, or
  // that has no text block, gets no flag.
  void MarkColumnEnds();
  // Makes the paragraph of lines first..last (siblings) as the last child
  // of their parent and moves the lines into it, stopping early at a child
  // that is not a line. Nothing when the two have different parents.
  // False when the paragraph node cannot be inserted.
  bool MakeParagraph(NodeIndex first, NodeIndex last);
  // firstIndent, lastShortfall and continuity from the first and last line
  // against the paragraph's rectangle; a distance counts when it exceeds
  // that line's character size in pixels (compared in 32 bits, stored in
  // 16).
  void SetIndents(SldNode& paragraph, NodeIndex first, NodeIndex last) const;
  // startGap, endGap and alignment against the block's rectangle; a gap
  // counts when it exceeds four block character sizes.
  static void SetAlignment(SldNode& paragraph, const SldNode& block);
  // Along each column (text blocks and paragraphs that are its direct
  // children and grandchildren), makes each paragraph's start agree with
  // the end of the one before; the first paragraph keeps its code.
  void FixContinuity();

  NodeIndex NextLine(NodeIndex after) const;
  NodeIndex ParaEnd(NodeIndex start) const;

 private:
  SldTree& tree_;
  NodeIndex set_;
};

// Builds the paragraphs of every column set, from the last listed set to
// the first. False when the set list or a paragraph node cannot be made.
bool BuildParagraphs(SLD& sld);
// The same for the sets a ColumnSetLister listed.
bool BuildParagraphs(SLD& sld, const IndexList& columnSets);

}  // namespace ps
