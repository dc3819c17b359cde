// The document model against the C API: the same bytes, every record met
// once in document order, and boxes that hold what they contain.
#include "pagestruct/document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/pages.h"
#include "synth.h"

namespace {

using pagestruct::Box;
using pagestruct::Document;
using pagestruct::Node;
using pagestruct::NodeKind;

// The records are copied, so one synthetic page can be turned into several inputs that differ only
// in mode.
pagestruct::PageInput InputOf(const pstool::SynthPage& sp, uint16_t mode) {
  pagestruct::PageInput in;
  in.records = sp.records;
  in.resolution = sp.resolution;
  in.pageWidth = sp.pageWidth;
  in.pageHeight = sp.pageHeight;
  in.mode = mode;
  return in;
}

// Pages of every kind, straight and skewed, in every mode value.
struct Case {
  std::string name;
  pagestruct::PageInput input;
};
// This returns a value, so it cannot use the ASSERT macros, and a failed synthesis is recorded
// with ADD_FAILURE instead.
std::vector<Case> AllCases() {
  std::vector<Case> cases;
  uint64_t seed = 1;
  for (const std::string& kind : pstool::SynthKinds()) {
    for (double skew : {0.0, 1.2}) {
      for (int columns : {1, 3}) {
        // Three columns are tried only for these two kinds. The skip comes before the seed is
        // advanced, so a skipped combination uses up no seed.
        if (columns == 3 && kind != "columns" && kind != "vertical") continue;
        pstool::SynthOptions opt;
        opt.kind = kind;
        opt.seed = seed++;
        opt.columns = columns;
        opt.skewDegrees = skew;
        pstool::SynthPage sp;
        std::string error;
        if (!pstool::Synthesize(opt, sp, error)) ADD_FAILURE() << error;
        for (uint16_t mode = 0; mode < 4; ++mode) {
          // The name becomes the trace of a failure, for example "columns/c3/skew1.200000/mode2".
          cases.push_back({kind + "/c" + std::to_string(columns) + "/skew" + std::to_string(skew) + "/mode" +
                               std::to_string(mode),
                           InputOf(sp, mode)});
        }
      }
    }
  }
  return cases;
}

// A node's own records come before those of its children, which is the order the flat list must
// have. A node with record 5 and recordCount 2 adds 5 and 6, and one with a count of 0 adds
// nothing itself.
void WalkRecords(const Node& n, std::vector<int32_t>& seen) {
  for (int32_t i = 0; i < n.recordCount; ++i) seen.push_back(n.record + i);
  for (const Node& c : n.children) WalkRecords(c, seen);
}

// Each child is checked against its direct parent. An empty box is excused as a child, but its own
// children are still compared with it.
void CheckBoxes(const Node& n, const std::string& where, int& failures) {
  for (const Node& c : n.children) {
    // The counter is shared by the whole recursion and rises only for a box that lies outside,
    // since the tests before it short-circuit. At most five messages are printed per page.
    if (!c.box.Empty() && !n.box.Contains(c.box) && failures++ < 5) {
      ADD_FAILURE() << where << ": " << pagestruct::KindName(c.kind) << " [" << c.box.left << ',' << c.box.top
                    << ',' << c.box.right << ',' << c.box.bottom << "] outside its "
                    << pagestruct::KindName(n.kind) << " [" << n.box.left << ',' << n.box.top << ','
                    << n.box.right << ',' << n.box.bottom << ']';
    }
    CheckBoxes(c, where, failures);
  }
}

TEST(DocumentModel, RecordsEqualTheCApiAndTheTreeMeetsEachOnceInOrder) {
  for (const Case& c : AllCases()) {
    SCOPED_TRACE(c.name);
    DocStructParams p;
    std::memset(&p, 0, sizeof p);
    // The parameters only point into the case's vector, which must stay alive and unchanged
    // through the call.
    p.records = c.input.records.data();
    p.recordCount = static_cast<int32_t>(c.input.records.size());
    p.resolution = c.input.resolution;
    p.pageWidth = c.input.pageWidth;
    p.pageHeight = c.input.pageHeight;
    p.mode = c.input.mode;
    ASSERT_EQ(UnderstandDocStruct(&p), kDocOk);
    const Document doc = pagestruct::Analyze(c.input);
    ASSERT_EQ(doc.result, kDocOk);
    // The sizes must agree before the memcmp below, which reads that many records from the C API's
    // array.
    ASSERT_EQ(doc.records.size(), static_cast<size_t>(p.nodeCount));
    EXPECT_EQ(std::memcmp(doc.records.data(), p.nodes, doc.records.size() * sizeof(UdaNode)), 0);
    // The array is released after its last use. The checks that follow need only the document.
    SafeFreeNodes(p.nodes);

    std::vector<int32_t> seen;
    WalkRecords(doc.root, seen);
    ASSERT_EQ(seen.size(), doc.records.size());
    // With the sizes equal, seen[i] == i for every i rules out a missing, repeated or misplaced
    // record at once.
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<int32_t>(i));

    int failures = 0;
    CheckBoxes(doc.root, c.name, failures);
  }
}

TEST(DocumentModel, ColumnsPageHasItsStructure) {
  pstool::SynthOptions opt;
  opt.kind = "columns";
  opt.columns = 2;
  opt.seed = 7;
  pstool::SynthPage sp;
  std::string error;
  ASSERT_TRUE(pstool::Synthesize(opt, sp, error)) << error;
  const Document doc = pagestruct::Analyze(InputOf(sp, 0));
  ASSERT_EQ(doc.result, kDocOk);
  EXPECT_EQ(doc.All(NodeKind::kHeader).size(), 1u);
  EXPECT_EQ(doc.All(NodeKind::kFooter).size(), 1u);
  ASSERT_EQ(doc.All(NodeKind::kArticle).size(), 1u);
  EXPECT_EQ(doc.All(NodeKind::kTitle).size(), 1u);
  const auto sets = doc.All(NodeKind::kColumnSet);
  // The ASSERTs on the sizes guard the indexing that follows. The column count is checked twice,
  // as the stored field and as the children in the tree.
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]->columnCount, 2);
  ASSERT_EQ(sets[0]->children.size(), 2u);
  EXPECT_EQ(sets[0]->children[0].kind, NodeKind::kColumn);
  EXPECT_EQ(doc.root.writing, pagestruct::Writing::kHorizontal);
  // Headers lead and footers close the document order.
  EXPECT_EQ(doc.root.children.front().kind, NodeKind::kHeader);
  EXPECT_EQ(doc.root.children.back().kind, NodeKind::kFooter);
  // Reading order numbers follow document order without gaps.
  const auto paras = doc.Paragraphs();
  ASSERT_FALSE(paras.empty());
  // Paragraphs and blocks are numbered independently, each from 0, so a node's number equals its
  // index in its own list.
  for (size_t i = 0; i < paras.size(); ++i) EXPECT_EQ(paras[i]->order, static_cast<int32_t>(i));
  const auto blocks = doc.Blocks();
  for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i]->order, static_cast<int32_t>(i));
  // A paragraph decodes its continuity consistently.
  for (const Node* q : paras) {
    // Taken together, a whole paragraph both starts and ends here, an open end only starts, an
    // open start only ends, and any other code does neither.
    EXPECT_EQ(q->startsHere, q->continuityCode == kContWhole || q->continuityCode == kContOpenEnd);
    EXPECT_EQ(q->endsHere, q->continuityCode == kContWhole || q->continuityCode == kContOpenStart);
    EXPECT_FALSE(q->Text().empty());
  }
}

TEST(DocumentModel, VerticalPageIsVerticalDespiteItsHorizontalHeader) {
  pstool::SynthOptions opt;
  opt.kind = "vertical";
  opt.seed = 3;
  pstool::SynthPage sp;
  std::string error;
  ASSERT_TRUE(pstool::Synthesize(opt, sp, error)) << error;
  const Document doc = pagestruct::Analyze(InputOf(sp, 0));
  ASSERT_EQ(doc.result, kDocOk);
  // The header has to be the first child, or the next check would look at the writing direction of
  // some other node.
  ASSERT_EQ(doc.root.children.front().kind, NodeKind::kHeader);
  EXPECT_EQ(doc.root.children.front().writing, pagestruct::Writing::kHorizontal);
  EXPECT_EQ(doc.root.writing, pagestruct::Writing::kVertical);
}

TEST(DocumentModel, SkewIsMeasuredAndBoxesStayInImageCoordinates) {
  pstool::SynthOptions opt;
  opt.kind = "columns";
  opt.seed = 3;
  opt.skewDegrees = 1.5;
  pstool::SynthPage sp;
  std::string error;
  ASSERT_TRUE(pstool::Synthesize(opt, sp, error)) << error;
  const Document doc = pagestruct::Analyze(InputOf(sp, 0));
  ASSERT_EQ(doc.result, kDocOk);
  // The sign is dropped, so only the size of the angle is tested: anything from 1.2 to 1.8 degrees
  // passes.
  EXPECT_NEAR(std::abs(doc.page.skewDegrees), 1.5, 0.3);
  // Every line holds its characters as the host gave them.
  for (const Node* line : doc.All(NodeKind::kLine)) {
    for (const Node& c : line->children) {
      if (!c.box.Empty()) {
        EXPECT_TRUE(line->box.Contains(c.box));
      }
    }
  }
}

// One horizontal region, one line, the given characters.
pagestruct::PageInput OneLine(const std::vector<uint16_t>& codes) {
  // Characters are 36 wide at a step of 40, starting at x = 100. Four codes therefore give a
  // region from 100 to 260, with the last character ending at 256.
  pagestruct::PageInput in;
  in.pageWidth = 1000;
  in.pageHeight = 1000;
  IodRecord r{};
  r.type = kNodeRegion;
  r.region.rect = {100, 100, 100 + 40 * static_cast<int32_t>(codes.size()), 140};
  in.records.push_back(r);
  r = IodRecord{};
  r.type = kNodeLine;
  in.records.push_back(r);
  int32_t x = 100;
  for (uint16_t c : codes) {
    // A fresh zeroed record is used each time, so nothing of the previous one is carried over.
    r = IodRecord{};
    r.type = kNodeChar;
    r.chr.code = c;
    r.chr.rect = {x, 100, x + 36, 140};
    // The left edge doubles as the host value, so a test can tell which record a value came from.
    r.chr.charData2 = x;
    in.records.push_back(r);
    x += 40;
  }
  return in;
}

TEST(DocumentModel, SurrogatePairBecomesOneCharacterWithItsHostValues) {
  // "가" U+20BB7 "나"
  const Document doc = pagestruct::Analyze(OneLine({0xAC00, 0xD842, 0xDFB7, 0xB098}));
  ASSERT_EQ(doc.result, kDocOk);
  const auto chars = doc.All(NodeKind::kChar);
  ASSERT_EQ(chars.size(), 3u);
  // The high half gives 0x42 * 0x400 + 0x10000 = 0x20800, and the low half adds 0x3B7, which makes
  // 0x20BB7.
  EXPECT_EQ(chars[1]->code, U'\U00020BB7');
  EXPECT_EQ(chars[1]->recordCount, 2);
  // 140 is the host value of the first half; the second half carries 180.
  EXPECT_EQ(chars[1]->charData2, 140);
  // The box is the union of both halves, 140 to 176 and 180 to 216, with the gap between them
  // included.
  EXPECT_EQ(chars[1]->box, (Box{140, 100, 216, 140}));
  EXPECT_EQ(doc.All(NodeKind::kLine)[0]->Text(), "가\xF0\xA0\xAE\xB7나");
}

TEST(DocumentModel, RefusedPagesNameTheRecord) {
  struct Row {
    const char* what;
    std::vector<uint16_t> types;  // record types; regions take the kind below
    uint8_t regionKind;
    // The expected record is the zero-based position in types of the entry that is refused, not of
    // the region around it.
    int32_t result, record;
  };
  const Row rows[] = {
      {"type above 6", {kNodeRegion, kNodeLine, 9}, kRegionHorizontalText, kDocBadRecordKind, 2},
      {"region kind above 3", {kNodeLine, kNodeRegion}, 7, kDocBadRecordKind, 1},
      {"cell outside a table", {kNodeRegion, kNodeCell}, kRegionHorizontalText, kDocBadNesting, 1},
      {"line in a picture", {kNodeRegion, kNodeChar, kNodeLine}, kRegionPicture, kDocBadNesting, 2},
      {"line before the first cell", {kNodeRegion, kNodeLine}, kRegionTable, kDocBadNesting, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    pagestruct::PageInput in;
    in.pageWidth = in.pageHeight = 100;
    for (uint16_t t : row.types) {
      IodRecord r{};
      r.type = t;
      // The kind is set on region records only; the others stay zero apart from their type.
      if (t == kNodeRegion) r.region.regionKind = row.regionKind;
      in.records.push_back(r);
    }
    const Document doc = pagestruct::Analyze(in);
    EXPECT_EQ(doc.result, row.result);
    EXPECT_EQ(doc.errorRecord, row.record);
    // A refused page leaves nothing partial behind, even when the records before the bad one were
    // acceptable.
    EXPECT_TRUE(doc.records.empty());
    EXPECT_TRUE(doc.root.children.empty());
  }
}

}  // namespace
