// The document model: runs the pipeline, then reads the finished layout
// tree beside the output records it was written to.
//
// The view builder writes zero, one or two records per layout node in one
// depth-first walk. The builder below walks the same tree in the same
// order and takes the records as it goes, so each node learns exactly
// which records it stands for; a record of an unexpected type means the
// two walks disagree, which is a bug and is reported as one.
#include "pagestruct/document.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "pipeline/o2u.h"
#include "trees/rect.h"
#include "trees/sld.h"

namespace pagestruct {

namespace {

constexpr uint16_t kCarriageReturn = 0x0D;

Box ToBox(const PsRect& r) { return Box{r.left, r.top, r.right, r.bottom}; }

// The flag any says whether into holds a box yet. Empty boxes are skipped so that their
// coordinates cannot pull the union outwards.
void Unite(Box& into, bool& any, const Box& b) {
  if (b.Empty()) return;
  if (!any) {
    into = b;
    any = true;
    return;
  }
  if (b.left < into.left) into.left = b.left;
  if (b.top < into.top) into.top = b.top;
  if (b.right > into.right) into.right = b.right;
  if (b.bottom > into.bottom) into.bottom = b.bottom;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The plain intersection with the page; a page without a size clamps
// nothing.
Box ClampToPage(Box b, int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return b;
  b.left = Clamp(b.left, 0, w);
  b.right = Clamp(b.right, 0, w);
  b.top = Clamp(b.top, 0, h);
  b.bottom = Clamp(b.bottom, 0, h);
  return b;
}

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Two Char nodes of one surrogate pair become one character; a pair split
// by a word boundary stays as two halves, since each half then belongs to
// a different container.
void JoinSurrogates(std::vector<Node>& items) {
  // Compacts in place: out trails i by one for each pair joined so far, and the tail is cut off at
  // the end.
  size_t out = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    Node& c = items[i];
    if (c.kind == NodeKind::kChar && IsHighSurrogate(c.code) && i + 1 < items.size() &&
        items[i + 1].kind == NodeKind::kChar && IsLowSurrogate(items[i + 1].code)) {
      const Node& low = items[i + 1];
      // For example D842 and DFB7 give 0x10000 + (0x42 << 10) + 0x3B7 = 0x20BB7.
      c.code = 0x10000 + ((c.code - 0xD800) << 10) + (low.code - 0xDC00);
      // The joined node now stands for both Char records, which are adjacent; RetakeLeaves uses
      // this count to unite their boxes again.
      c.recordCount += low.recordCount;
      bool any = !c.box.Empty();
      Unite(c.box, any, low.box);
      c.libraryBox = c.box;
      ++i;
    }
    // The test avoids moving a node onto itself while nothing has been joined yet.
    if (out != static_cast<size_t>(&c - items.data())) items[out] = std::move(c);
    ++out;
  }
  items.resize(out);
}

// Descends through words. Once JoinSurrogates has run, a joined pair counts as one character.
int64_t CharsBelow(const Node& node) {
  int64_t n = 0;
  for (const Node& c : node.children) n += c.kind == NodeKind::kChar ? 1 : CharsBelow(c);
  return n;
}

// The direction is taken from the line, not from the blocks around it. Characters that sit outside
// any line are not counted.
void CountChars(const Node& node, int64_t& horizontal, int64_t& vertical) {
  for (const Node& c : node.children) {
    if (c.kind == NodeKind::kLine) {
      (c.writing == Writing::kVertical ? vertical : horizontal) += CharsBelow(c);
    } else if (c.kind != NodeKind::kChar) {
      CountChars(c, horizontal, vertical);
    }
  }
}

// Post-order: every container covers its children; a leaf or an empty
// container falls back to its own rectangle, clamped to the page.
void FinishBoxes(Node& node, int32_t width, int32_t height) {
  // Characters and words already have the boxes of their records, so they end the recursion and
  // must be filled in before this runs.
  if (node.kind == NodeKind::kChar || node.kind == NodeKind::kWord) return;
  bool any = false;
  Box b;
  for (Node& c : node.children) {
    FinishBoxes(c, width, height);
    Unite(b, any, c.box);
  }
  node.box = any ? b : ClampToPage(node.libraryBox, width, height);
  // Zones, articles and the page have no direction of their own: they
  // take the direction most of their characters are written in (a
  // vertical page's running header is often horizontal).
  if (node.kind == NodeKind::kPage || node.kind == NodeKind::kHeader || node.kind == NodeKind::kFooter ||
      node.kind == NodeKind::kArticle) {
    int64_t horizontal = 0, vertical = 0;
    CountChars(node, horizontal, vertical);
    // A tie, or a container without characters, gives horizontal.
    node.writing = vertical > horizontal ? Writing::kVertical : Writing::kHorizontal;
  }
}

class TreeBuilder final : public ps::PipelineObserver {
 public:
  TreeBuilder(Document& doc, const ps::O2U& pipeline) : doc_(doc), pipeline_(pipeline) {}

  // The slope is the tangent of the skew angle: 0.01 gives about 0.573 degrees.
  void AfterStage1(const ps::XOD&, double slope) override {
    doc_.page.skewSlope = slope;
    doc_.page.skewDegrees = std::atan(slope) * 180.0 / 3.14159265358979323846;
  }

  // Builds the whole tree in one call. The order matters: Visit creates the nodes and consumes the
  // records, FinishBoxes needs the leaf boxes from that walk, and Number runs over the finished
  // structure.
  void AfterStage3(const ps::SLD& sld) override {
    sld_ = &sld;
    uda_ = &pipeline_.Uda();
    pos_ = 1;  // record 0 is the page
    Node& root = doc_.root;
    root = Node{};
    root.kind = NodeKind::kPage;
    root.record = 0;
    root.recordCount = 1;
    Visit(0, root);
    // Take cannot move past the end, so a difference here means that records remain which no
    // layout node claimed.
    if (pos_ != uda_->Count()) {
      throw std::logic_error("document model: " + std::to_string(uda_->Count() - pos_) +
                             " output records left over after the layout tree");
    }
    root.libraryBox = Box{0, 0, doc_.page.width, doc_.page.height};
    FinishBoxes(root, doc_.page.width, doc_.page.height);
    int32_t blockOrder = 0, paraOrder = 0;
    Number(root, blockOrder, paraOrder);
  }

 private:
  // The type of the next record, or 0xFFFF past the end.
  uint16_t Peek() const { return pos_ < uda_->Count() ? (*uda_)[pos_].type : 0xFFFF; }

  // Takes the next record, which must be of the given type.
  const UdaNode& Take(Node& node, uint16_t type) {
    // Past the end Peek gives 0xFFFF, so running out of records is reported here too, before the
    // array is indexed.
    if (Peek() != type) {
      throw std::logic_error("document model: output record " + std::to_string(pos_) + " has type " +
                             std::to_string(Peek()) + " where the layout tree gives type " +
                             std::to_string(type));
    }
    const UdaNode& r = (*uda_)[pos_];
    // The first record taken fixes the node's position and later ones only raise the count. A
    // node's records are therefore the run from record to record + recordCount - 1, which holds
    // only if it takes them all before its children are visited.
    if (node.recordCount == 0) node.record = pos_;
    ++node.recordCount;
    ++pos_;
    return r;
  }

  // The reference points into the parent's vector. Another Add to the same parent may reallocate
  // that vector and leave the reference dangling, so each caller finishes with its node before
  // adding a sibling, or has reserved the room.
  Node& Add(Node& parent, NodeKind kind, Writing writing) {
    parent.children.emplace_back();
    Node& n = parent.children.back();
    n.kind = kind;
    n.writing = writing;
    return n;
  }

  void VisitChildren(ps::NodeIndex n, Node& node) {
    const ps::SldTree& t = sld_->nodes;
    // A page has hundreds of containers: each gets its children in one
    // allocation rather than a growing series of them. A container with
    // no record of its own may add to its parent's; then the vector grows.
    if (node.children.capacity() == 0) {
      // A line with items comes here with room already reserved from LineItems and skips this
      // count, which would count characters rather than words.
      size_t count = 0;
      for (ps::NodeIndex c = t.FirstChild(n); t.IsValid(c); c = t.NextSibling(c)) ++count;
      node.children.reserve(count);
    }
    for (ps::NodeIndex c = t.FirstChild(n); t.IsValid(c); c = t.NextSibling(c)) Visit(c, node);
  }

  // How many nodes the line whose records start at pos_ holds: its words
  // and the characters outside them.
  size_t LineItems() const {
    // Looks ahead without moving pos_. With the records Word(3), Char, Char, Char, Char, Word(1),
    // Char the first three characters belong to the first word, the fourth stands alone and the
    // last belongs to the second word: 3 items. The first record of another type ends the line.
    size_t items = 0;
    uint32_t inWord = 0;
    for (int32_t i = pos_; i < uda_->Count(); ++i) {
      const UdaNode& r = (*uda_)[i];
      if (r.type == kNodeWord) {
        ++items;
        inWord = r.word.charCount;
      } else if (r.type == kNodeChar) {
        if (inWord > 0) {
          --inWord;
        } else {
          ++items;
        }
      } else {
        break;
      }
    }
    return items;
  }

  // Adds the node for one layout node, takes its records and then descends, since a container's
  // records come before those of its children. Articles and columns have no record of their own
  // and take their rectangle from the layout tree.
  void Visit(ps::NodeIndex n, Node& parent) {
    const ps::SldNode& p = sld_->nodes.PayloadRef(n);
    const Writing vertical = Writing::kVertical, horizontal = Writing::kHorizontal;
    switch (p.type) {
      case ps::kSldRoot:
        VisitChildren(n, parent);
        return;
      case ps::kSldHeader:
      case ps::kSldFooter: {
        Node& z = Add(parent, p.type == ps::kSldHeader ? NodeKind::kHeader : NodeKind::kFooter, horizontal);
        z.libraryBox = ToBox(Take(z, kNodeZone).zone.u.rect);
        VisitChildren(n, z);
        return;
      }
      case ps::kSldArticle: {
        Node& a = Add(parent, NodeKind::kArticle, horizontal);
        a.libraryBox = ToBox(p.rect);
        VisitChildren(n, a);
        return;
      }
      case ps::kSldHTitle:
      case ps::kSldVTitle: {
        Node& b = Add(parent, NodeKind::kTitle, p.type == ps::kSldVTitle ? vertical : horizontal);
        // A title is written as two records, the zone first and then the region; only the region's
        // rectangle is kept.
        Take(b, kNodeZone);
        b.libraryBox = ToBox(Take(b, kNodeRegion).region.rect);
        VisitChildren(n, b);
        return;
      }
      case ps::kSldHColumnSet:
      case ps::kSldVColumnSet: {
        Node& s = Add(parent, NodeKind::kColumnSet, p.type == ps::kSldVColumnSet ? vertical : horizontal);
        // The record supplies the column figures, the layout tree the rectangle.
        const UdaNode& z = Take(s, kNodeZone);
        s.libraryBox = ToBox(p.rect);
        s.columnCount = z.zone.u.columns.columnCount;
        s.columnWidth = z.zone.u.columns.columnWidth;
        s.columnGap = static_cast<int16_t>(z.zone.u.columns.columnGap);
        VisitChildren(n, s);
        return;
      }
      case ps::kSldHColumn:
      case ps::kSldVColumn: {
        Node& c = Add(parent, NodeKind::kColumn, p.type == ps::kSldVColumn ? vertical : horizontal);
        c.libraryBox = ToBox(p.rect);
        VisitChildren(n, c);
        return;
      }
      case ps::kSldHTextBlock:
      case ps::kSldVTextBlock: {
        Node& b = Add(parent, NodeKind::kTextBlock, p.type == ps::kSldVTextBlock ? vertical : horizontal);
        b.libraryBox = ToBox(Take(b, kNodeRegion).region.rect);
        VisitChildren(n, b);
        return;
      }
      case ps::kSldParagraph: {
        Node& q = Add(parent, NodeKind::kParagraph, p.para.vertical != 0 ? vertical : horizontal);
        const UdaParaRec& r = Take(q, kNodePara).para;
        q.libraryBox = ToBox(p.rect);
        q.continuityCode = r.continuity;
        switch (r.continuity) {
          case kContWhole: q.continuity = Continuity::kWhole; break;
          case kContOpenEnd: q.continuity = Continuity::kOpenEnd; break;
          case kContOpenStart: q.continuity = Continuity::kOpenStart; break;
          case kContOpenBoth: q.continuity = Continuity::kOpenBoth; break;
          default: q.continuity = Continuity::kOther; break;
        }
        // A paragraph open at its end still starts here, and one open at its start still ends
        // here. With kOpenBoth or kOther both flags are false.
        q.startsHere = q.continuity == Continuity::kWhole || q.continuity == Continuity::kOpenEnd;
        q.endsHere = q.continuity == Continuity::kWhole || q.continuity == Continuity::kOpenStart;
        q.alignmentCode = r.alignment;
        // Codes up to kAlignFull are cast directly, so the Alignment enumerators must keep the
        // same numbers as the record codes. Larger codes become kOther, with the raw value kept in
        // alignmentCode.
        q.alignment = r.alignment <= kAlignFull ? static_cast<Alignment>(r.alignment) : Alignment::kOther;
        q.startGap = r.startGap;
        q.endGap = r.endGap;
        q.firstIndent = r.firstIndent;
        VisitChildren(n, q);
        return;
      }
      case ps::kSldHLine:
      case ps::kSldVLine: {
        Node& l = Add(parent, NodeKind::kLine, p.type == ps::kSldVLine ? vertical : horizontal);
        const UdaLineRec& r = Take(l, kNodeLine).line;
        l.libraryBox = ToBox(p.rect);
        l.lineData[0] = r.lineData1;
        l.lineData[1] = r.lineData2;
        l.lineData[2] = r.lineData3;
        l.lineData[3] = r.lineData4;
        l.columnEnd = r.columnEnd != 0;
        // Clearing the word state keeps an unfinished count from the previous line from claiming
        // this line's characters.
        word_ = nullptr;
        wordLeft_ = 0;
        // word_ points into this vector while later characters are added, so it must not
        // reallocate; LineItems counts words and loose characters in advance for that reason.
        l.children.reserve(LineItems());
        VisitChildren(n, l);
        // Pairs are joined only after the whole line has been walked, when word_ is no longer
        // needed. Each word is treated separately and then the loose characters, so no pair is
        // joined across a word's edge.
        for (Node& w : l.children) {
          if (w.kind == NodeKind::kWord) JoinSurrogates(w.children);
        }
        JoinSurrogates(l.children);
        word_ = nullptr;
        return;
      }
      case ps::kSldChar: {
        // Returning before Take keeps the two walks in step: this layout node has no record to
        // consume.
        if (p.chr.code == kCarriageReturn) return;  // paragraph-end marks write nothing
        Node* into = &parent;
        // The layout tree has no word nodes, so words are recovered from the records. A Word
        // record with charCount 2 opens a word, the next two characters go into it, and the one
        // after that may open another.
        if (wordLeft_ == 0 && Peek() == kNodeWord) {
          Node& w = Add(parent, NodeKind::kWord, parent.writing);
          const UdaWordRec& r = Take(w, kNodeWord).word;
          w.box = w.libraryBox = ToBox(r.rect);
          w.children.reserve(r.charCount);
          word_ = &w;
          wordLeft_ = r.charCount;
        }
        // The count is lowered for the word's first character as well, so it reaches 0 exactly at
        // its last one.
        if (wordLeft_ > 0) {
          into = word_;
          --wordLeft_;
        }
        Node& c = Add(*into, NodeKind::kChar, parent.writing);
        const UdaCharRec& r = Take(c, kNodeChar).chr;
        c.code = r.code;
        c.box = c.libraryBox = ToBox(r.rect);
        c.charData1 = r.charData1;
        c.charData2 = r.charData2;
        return;
      }
      case ps::kSldPicture: {
        Node& b = Add(parent, NodeKind::kPicture, horizontal);
        // The zone record is optional here, so the node's record count is 1 or 2. Only the zone
        // can tell a rule from a picture; without one the node stays a picture.
        if (Peek() == kNodeZone) {
          if (Take(b, kNodeZone).zone.zoneKind == kZoneRule) b.kind = NodeKind::kRule;
        }
        b.libraryBox = ToBox(Take(b, kNodeRegion).region.rect);
        VisitChildren(n, b);
        return;
      }
      case ps::kSldTable: {
        Node& b = Add(parent, NodeKind::kTable, horizontal);
        // As with pictures, the zone may be absent, but the region record is required.
        if (Peek() == kNodeZone) Take(b, kNodeZone);
        b.libraryBox = ToBox(Take(b, kNodeRegion).region.rect);
        VisitChildren(n, b);
        return;
      }
      case ps::kSldCell: {
        Node& c = Add(parent, NodeKind::kCell, horizontal);
        const UdaCellRec& r = Take(c, kNodeCell).cell;
        c.libraryBox = ToBox(r.rect);
        c.cellData = r.cellData;
        VisitChildren(n, c);
        return;
      }
      default:  // no record of its own; its children speak
        VisitChildren(n, parent);
        return;
    }
  }

  static bool IsBlock(NodeKind k) {
    return k == NodeKind::kTitle || k == NodeKind::kTextBlock || k == NodeKind::kTable ||
           k == NodeKind::kPicture || k == NodeKind::kRule;
  }

  // Numbers blocks and paragraphs in walk order with two separate counters, both from 0.
  // CollectBlocks takes an order of 0 or more as the mark of a block, so other kinds must be left
  // unnumbered. Lines end the descent, as nothing below them is numbered.
  void Number(Node& node, int32_t& blocks, int32_t& paras) {
    if (IsBlock(node.kind)) node.order = blocks++;
    if (node.kind == NodeKind::kParagraph) node.order = paras++;
    if (node.kind == NodeKind::kLine) return;
    for (Node& c : node.children) Number(c, blocks, paras);
  }

  Document& doc_;
  const ps::O2U& pipeline_;
  // Both pointers are set in AfterStage3 before the walk starts; the helpers below it dereference
  // them without a check.
  const ps::SLD* sld_ = nullptr;
  const ps::UDA* uda_ = nullptr;
  // Index of the next record not yet taken; it only moves forward, in Take.
  int32_t pos_ = 0;
  // The word being filled, which lies in the current line's children; it is used only while
  // wordLeft_ is above 0.
  Node* word_ = nullptr;
  uint32_t wordLeft_ = 0;
};

// The first record the library refuses, by the rules of its record build,
// for the result codes 3 and 5; -1 when none is found.
int32_t FindRefusedRecord(const std::vector<IodRecord>& records, int32_t result) {
  bool inTable = false, haveRegion = false, haveCell = false;
  uint8_t regionKind = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const IodRecord& r = records[i];
    const int32_t at = static_cast<int32_t>(i);
    switch (r.type) {
      case kNodePage:
      case kNodeZone:
      case kNodePara:
      case kNodeChar:
        break;
      case kNodeRegion:
        if (r.region.regionKind > kRegionPicture) return result == kDocBadRecordKind ? at : -1;
        haveRegion = true;
        regionKind = r.region.regionKind;
        inTable = regionKind == kRegionTable;
        // Each table starts without a cell, so a cell of an earlier table does not license lines
        // in this one.
        if (inTable) haveCell = false;
        break;
      case kNodeCell:
        if (!inTable) return result == kDocBadNesting ? at : -1;
        haveCell = true;
        break;
      case kNodeLine:
        // A line before the first region breaks no nesting rule.
        if (!haveRegion) break;
        // In a table a line needs a cell before it; elsewhere it is refused only in a picture
        // region.
        if (inTable ? !haveCell : regionKind == kRegionPicture) return result == kDocBadNesting ? at : -1;
        break;
      default:
        return result == kDocBadRecordKind ? at : -1;
    }
  }
  return -1;
}

// Adds matches in walk order, a parent before its children, and goes on below a match, so nested
// nodes of the same kind are found too.
void Collect(const Node& n, NodeKind kind, std::vector<const Node*>& out) {
  if (n.kind == kind) out.push_back(&n);
  if (n.kind == NodeKind::kChar) return;
  for (const Node& c : n.children) Collect(c, kind, out);
}

void CollectBlocks(const Node& n, std::vector<const Node*>& out) {
  // Paragraphs are numbered as well, from their own counter, so they have to be excluded by kind.
  if (n.order >= 0 && n.kind != NodeKind::kParagraph) out.push_back(&n);
  if (n.kind == NodeKind::kLine) return;
  for (const Node& c : n.children) CollectBlocks(c, out);
}

}  // namespace

const char* Version() { return PAGESTRUCT_VERSION_STRING; }

void AppendUtf8(std::string& s, char32_t c) {
  // A surrogate half left alone, such as one of a pair split between two words, has no UTF-8 form
  // and is written as U+FFFD.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // For example 0x20BB7 gives F0 A0 AE B7: the top three bits go into the lead byte and six bits
    // into each byte after it.
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}


// The switch has no default, so compilers can warn when a new kind lacks a name; a value outside
// the enumeration gives "?".
const char* KindName(NodeKind kind) {
  switch (kind) {
    case NodeKind::kPage: return "page";
    case NodeKind::kHeader: return "header";
    case NodeKind::kFooter: return "footer";
    case NodeKind::kArticle: return "article";
    case NodeKind::kTitle: return "title";
    case NodeKind::kColumnSet: return "columnset";
    case NodeKind::kColumn: return "column";
    case NodeKind::kTextBlock: return "textblock";
    case NodeKind::kTable: return "table";
    case NodeKind::kCell: return "cell";
    case NodeKind::kPicture: return "picture";
    case NodeKind::kRule: return "rule";
    case NodeKind::kParagraph: return "paragraph";
    case NodeKind::kLine: return "line";
    case NodeKind::kWord: return "word";
    case NodeKind::kChar: return "char";
  }
  return "?";
}

const char* ContinuityName(Continuity c) {
  switch (c) {
    case Continuity::kWhole: return "whole";
    case Continuity::kOpenEnd: return "open-end";
    case Continuity::kOpenStart: return "open-start";
    case Continuity::kOpenBoth: return "open-both";
    case Continuity::kOther: break;
  }
  return "other";
}

const char* AlignmentName(Alignment a) {
  switch (a) {
    case Alignment::kStart: return "start";
    case Alignment::kEnd: return "end";
    case Alignment::kCentre: return "centre";
    case Alignment::kFull: return "full";
    case Alignment::kOther: break;
  }
  return "other";
}

// Joins the children's texts recursively. The first child's kind sets the separator for all of
// them: none between words or characters, a line break between lines, a blank line between larger
// parts. Two lines "ab" and "cd" in a paragraph give "ab", a line break, "cd".
std::string Node::Text() const {
  std::string s;
  if (kind == NodeKind::kChar) {
    AppendUtf8(s, code);
    return s;
  }
  const char* sep = "\n\n";
  for (const Node& c : children) {
    if (c.kind == NodeKind::kChar || c.kind == NodeKind::kWord) sep = "";
    if (c.kind == NodeKind::kLine) sep = "\n";
    break;
  }
  for (const Node& c : children) {
    std::string t = c.Text();
    // Children without text, such as pictures, are skipped so that they leave no doubled
    // separators.
    if (t.empty()) continue;
    if (!s.empty()) s += sep;
    s += t;
  }
  return s;
}

// The pointers lead into this document's own tree, so they hold only while the tree is neither
// changed nor destroyed.
std::vector<const Node*> Document::All(NodeKind kind) const {
  std::vector<const Node*> out;
  Collect(root, kind, out);
  return out;
}

std::vector<const Node*> Document::Blocks() const {
  std::vector<const Node*> out;
  CollectBlocks(root, out);
  return out;
}

namespace {

Document AnalyzeRecords(const PageInput& page, const std::vector<IodRecord>& records) {
  Document doc;
  doc.page.width = page.pageWidth;
  doc.page.height = page.pageHeight;
  doc.page.resolution = page.resolution;
  doc.page.mode = page.mode;
  doc.root.kind = NodeKind::kPage;
  // Records are counted and indexed in 32 bits from here on, so a longer list is refused before
  // the cast below.
  if (records.size() > static_cast<size_t>(INT32_MAX)) {
    doc.result = kDocFailed;
    return doc;
  }
  ps::O2U pipeline;
  pipeline.SetInput(records.data(), static_cast<int32_t>(records.size()), page.resolution, page.pageWidth,
                    page.pageHeight);
  TreeBuilder builder(doc, pipeline);
  // The builder is called back during this run and fills doc.root while the pipeline's trees are
  // alive.
  if (!pipeline.RunStages(page.mode, &builder)) {
    doc.result = pipeline.PipelineError();
    doc.errorRecord = FindRefusedRecord(records, doc.result);
    // A failed run leaves an empty root rather than whatever part of the tree was built; the
    // caller has the result code and, where one is found, the refused record.
    doc.root = Node{};
    return doc;
  }
  const ps::UDA& uda = pipeline.Uda();
  // The pipeline is local to this function, so its records are copied before it goes out of scope.
  doc.records.assign(uda.Data(), uda.Data() + uda.Count());
  const UdaPageRec& p = doc.records[0].page;
  doc.page.pageData1 = p.pageData1;
  doc.page.pageData2 = p.pageData2;
  doc.page.pageData3 = p.pageData3;
  return doc;
}

// Characters and words take their boxes and host values from the
// restored records, as the builder takes them.
void RetakeLeaves(Node& node, const std::vector<UdaNode>& records) {
  if (node.kind == NodeKind::kChar) {
    const UdaCharRec& first = records[static_cast<size_t>(node.record)].chr;
    node.box = ToBox(first.rect);
    bool any = !node.box.Empty();
    // A joined surrogate pair has two records, whose boxes are united here as JoinSurrogates did
    // the first time.
    for (int32_t k = 1; k < node.recordCount; ++k)
      Unite(node.box, any, ToBox(records[static_cast<size_t>(node.record + k)].chr.rect));
    node.libraryBox = node.box;
    node.charData2 = first.charData2;
    return;
  }
  // The Word records must already hold their recomputed rectangles. Other containers are only
  // passed through: their box is rebuilt by FinishBoxes, and their libraryBox stays as the
  // analysis gave it.
  if (node.kind == NodeKind::kWord) node.box = node.libraryBox = ToBox(records[static_cast<size_t>(node.record)].word.rect);
  for (Node& c : node.children) RetakeLeaves(c, records);
}

}  // namespace

// The analysis must see the stretched boxes, and no output record says
// which input record it came from; so each Char record carries its input
// index through the analysis in charData2, which the library copies and
// never reads. The index then finds the true box and the host value.
Document Analyze(const PageInput& page) {
  // Without true boxes there is nothing to put back, so the records need neither a copy nor tags.
  if (page.trueBoxes.empty()) return AnalyzeRecords(page, page.records);
  const size_t n = page.records.size();
  // Maps an input record to its entry in trueBoxes, or -1 if it has none. If a record is listed
  // twice, the later entry wins.
  std::vector<int32_t> restore(n, -1);
  for (size_t i = 0; i < page.trueBoxes.size(); ++i) {
    const size_t r = page.trueBoxes[i].record;
    if (r >= n || page.records[r].type != kNodeChar || r > static_cast<size_t>(INT32_MAX))
      throw std::invalid_argument("true box " + std::to_string(i) + ": input record " + std::to_string(r) +
                                  " is not a Char record");
    restore[r] = static_cast<int32_t>(i);
  }
  // The tags go into a copy, because the original host values are still needed below to replace
  // them.
  std::vector<IodRecord> tagged = page.records;
  for (size_t i = 0; i < n; ++i)
    if (tagged[i].type == kNodeChar) tagged[i].chr.charData2 = static_cast<int32_t>(i);
  Document doc = AnalyzeRecords(page, tagged);
  // A failed analysis has no output records to restore.
  if (doc.result != kDocOk) return doc;

  std::vector<UdaNode>& out = doc.records;
  std::vector<bool> changed(out.size(), false);
  for (size_t k = 0; k < out.size(); ++k) {
    if (out[k].type != kNodeChar) continue;
    UdaCharRec& c = out[k].chr;
    const auto from = static_cast<size_t>(c.charData2);
    // The tag is checked before it is used as an index; a value that points to no input Char
    // record means that it did not survive the analysis.
    if (c.charData2 < 0 || from >= n || page.records[from].type != kNodeChar)
      throw std::logic_error("document model: output record " + std::to_string(k) +
                             " names no input character");
    // For example, input record 7 with host value 42 goes through the analysis carrying 7. Here 7
    // finds the 42 to write back and, through restore[7], the true box if there is one.
    c.charData2 = page.records[from].chr.charData2;
    if (restore[from] >= 0) {
      const Box& b = page.trueBoxes[static_cast<size_t>(restore[from])].box;
      c.rect = {b.left, b.top, b.right, b.bottom};
      changed[k] = true;
    }
  }
  // A word's box is the union of its characters', which follow it.
  for (size_t k = 0; k < out.size(); ++k) {
    if (out[k].type != kNodeWord) continue;
    const size_t count = out[k].word.charCount;
    // A word whose count would reach past the last record is left as it is.
    if (k + count >= out.size()) continue;
    bool any = false;
    // Only words with at least one restored character are recomputed; the others keep the
    // library's rectangle.
    for (size_t j = k + 1; j <= k + count; ++j) any |= changed[j];
    if (!any) continue;
    PsRect box = out[k + 1].chr.rect;
    for (size_t j = k + 1; j <= k + count; ++j) ps::UnionRect(box, box, out[j].chr.rect);
    out[k].word.rect = box;
  }
  // The order is fixed: the records are corrected first, then characters and words copy from them,
  // and then the containers are rebuilt from those boxes.
  RetakeLeaves(doc.root, out);
  FinishBoxes(doc.root, doc.page.width, doc.page.height);
  return doc;
}

}  // namespace pagestruct
