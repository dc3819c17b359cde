/*
 * Builds layout lines from XOD lines, streams the SLD through the page tree helpers and prints the
 * tree as nested tags. DumpSld walks from node 0 with a Dumper, whose PreVisit opens a tag and
 * whose PostVisit closes it. Both append to one string, so the braces nest as the nodes do.
 */
#include "trees/sld.h"

#include <cstring>

#include "trees/le_io.h"
#include "trees/xod.h"

namespace ps {

namespace {

// Tag of a node type in the dump; null for types that print nothing.
const char* Tag(uint16_t type) {
  switch (type) {
    case kSldRoot: return "R";
    case kSldArticle: return "A";
    case kSldHTitle:
    case kSldVTitle: return "T";
    case kSldHColumnSet:
    case kSldVColumnSet: return "CS";
    case kSldHColumn:
    case kSldVColumn: return "C";
    case kSldHTextBlock:
    case kSldVTextBlock: return "TB";
    case kSldHLine:
    case kSldVLine: return "L";
    case kSldPicture: return "PIC";
    case kSldTable: return "TAB";
    case kSldCell: return "Cell";
    case kSldParagraph: return "P";
    case kSldHeader: return "Header";
    case kSldFooter: return "Footer";
    default: return nullptr;
  }
}

// Suffix of a paragraph's opening tag only: continuity 4 gives {PCT, closed by a plain P}. Values
// outside 2..5 add nothing.
const char* ContinuityLetters(uint16_t c) {
  switch (c) {
    case 2: return "T";
    case 3: return "TC";
    case 4: return "CT";
    case 5: return "CTC";
    default: return "";
  }
}

class Dumper : public JTreeClient {
 public:
  Dumper(const SldTree& t, std::string& out) : t_(t), out_(out) {}
  WalkResult PreVisit(NodeIndex n) override {
    const SldNode& p = t_.PayloadRef(n);
    const char* tag = Tag(p.type);
    // The children of an untagged node are still walked, so their tags land inside the nearest
    // tagged ancestor.
    if (tag == nullptr) return kWalkContinue;
    // A line is written whole here and its characters are skipped. PostVisit has no case for
    // lines, so a walk that called it after a skip would add a stray L}.
    if (IsSldLine(p.type)) {
      out_ += "{L}";
      return kWalkSkipChildren;
    }
    if (p.type == kSldRoot || p.type == kSldArticle) out_ += '\n';
    out_ += '{';
    out_ += tag;
    if (p.type == kSldParagraph) out_ += ContinuityLetters(p.para.continuity);
    return kWalkContinue;
  }
  WalkResult PostVisit(NodeIndex n) override {
    const SldNode& p = t_.PayloadRef(n);
    const char* tag = Tag(p.type);
    if (tag == nullptr) return kWalkContinue;
    // A picture closes with a bare brace, giving {PIC}, and a cell opened as {Cell closes as
    // CELL}.
    if (p.type == kSldPicture) {
      out_ += '}';
    } else if (p.type == kSldCell) {
      out_ += "CELL}";
    } else {
      out_ += tag;
      out_ += '}';
    }
    if (p.type == kSldRoot || p.type == kSldArticle) out_ += '\n';
    return kWalkContinue;
  }

 private:
  const SldTree& t_;
  std::string& out_;
};
}  // namespace

SldNode MakeSldLine(const Xnode& x) {
  // MakeSldNode zeroes the record, so columnEnd starts at 0. Any type but kXHLine gives a vertical
  // line.
  SldNode l = MakeSldNode(x.type == kXHLine ? kSldHLine : kSldVLine, x.rect);
  l.line.centre = x.line.centre;
  l.line.charSize = x.line.charSize;
  l.line.centreSamples = x.line.centreSamples;
  l.line.sizeSamples = x.line.sizeSamples;
  l.line.lineData1 = x.line.lineData1;
  l.line.lineData2 = x.line.lineData2;
  l.line.lineData3 = x.line.lineData3;
  l.line.lineData4 = x.line.lineData4;
  return l;
}

void SLD::Write(std::ostream& os) const { WritePageTree(os, *this); }

void SLD::Read(std::istream& is) { ReadPageTree(is, *this); }

std::string DumpSld(const SLD& sld) {
  std::string out;
  Dumper d(sld.nodes, out);
  sld.nodes.Walk(0, d);
  return out;
}

}  // namespace ps
