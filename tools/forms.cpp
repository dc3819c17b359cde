/*
 * Turns an analysed Document into the bytes of one output form. RenderForm chooses by name: the
 * record forms are made from doc.records, the tree, text and plain forms by recursive walks over
 * the nodes, and other names go to the library's format writers. The walks go depth first and
 * follow the order of each node's children, so that order decides the reading order of the output.
 * The tree form keeps running heads and feet, while text and plain include them only on request.
 * The document is only read.
 */
#include "forms.h"

#include <cstdio>

#include "page_io.h"
#include "page_json.h"
#include "pagestruct/formats.h"

namespace pstool {

using json = nlohmann::ordered_json;
using pagestruct::AppendUtf8;  // a lone half of a pair becomes U+FFFD
using pagestruct::Box;
using pagestruct::Document;
using pagestruct::Node;
using pagestruct::NodeKind;

namespace {

// Readers find the edges by position: left, top, right, bottom, the same order BoxText prints.
json BoxJson(const Box& b) { return json::array({b.left, b.top, b.right, b.bottom}); }

// The characters below a node; control characters other than tab left out.
void CharsOf(const Node& n, std::string& s) {
  if (n.kind == NodeKind::kChar) {
    // A line feed among the characters would split one line of the text forms into two, so it is
    // dropped here. The tree form does not filter: NodeJson writes each character with its code.
    if (n.code == 0x09 || n.code >= 0x20) AppendUtf8(s, n.code);
    return;
  }
  for (const Node& c : n.children) CharsOf(c, s);
}

// The json type is the ordered one, so keys come out in the order they are set here; moving a
// statement changes the output. Characters take the short branch and return early, without writing
// direction or children.
json NodeJson(const Node& n) {
  json o = {{"kind", pagestruct::KindName(n.kind)}};
  if (n.kind == NodeKind::kChar) {
    std::string t;
    AppendUtf8(t, n.code);
    o["text"] = t;
    o["code"] = static_cast<uint32_t>(n.code);
    o["box"] = BoxJson(n.box);
    o["records"] = json::array({n.record, n.recordCount});
    o["charData1"] = n.charData1;
    o["charData2"] = n.charData2;
    return o;
  }
  o["writing"] = n.writing == pagestruct::Writing::kVertical ? "vertical" : "horizontal";
  o["box"] = BoxJson(n.box);
  if (n.kind != NodeKind::kWord) o["libraryBox"] = BoxJson(n.libraryBox);
  o["records"] = json::array({n.record, n.recordCount});
  // A negative order means the node has no place in the reading order, and the key is then left
  // out. The value counts from 0 here, while the text form shows it from 1.
  if (n.order >= 0) o["order"] = n.order;
  switch (n.kind) {
    case NodeKind::kColumnSet:
      o["columnCount"] = n.columnCount;
      o["columnWidth"] = n.columnWidth;
      o["columnGap"] = n.columnGap;
      break;
    case NodeKind::kParagraph:
      o["continuity"] = n.continuityCode;
      o["continuityName"] = pagestruct::ContinuityName(n.continuity);
      o["startsHere"] = n.startsHere;
      o["endsHere"] = n.endsHere;
      o["alignment"] = n.alignmentCode;
      o["alignmentName"] = pagestruct::AlignmentName(n.alignment);
      o["startGap"] = n.startGap;
      o["endGap"] = n.endGap;
      o["firstIndent"] = n.firstIndent;
      break;
    case NodeKind::kLine:
      o["lineData"] = json::array({n.lineData[0], n.lineData[1], n.lineData[2], n.lineData[3]});
      o["columnEnd"] = n.columnEnd;
      break;
    case NodeKind::kCell:
      o["cellData"] = n.cellData;
      break;
    default:
      break;
  }
  if (!n.children.empty()) {
    json kids = json::array();
    for (const Node& c : n.children) kids.push_back(NodeJson(c));
    // Moved in, so a subtree is not copied again at each level on the way up. A node without
    // children has no "children" key at all, not an empty array.
    o["children"] = std::move(kids);
  }
  return o;
}

std::string BoxText(const Box& b) {
  // Four 32-bit numbers take at most 11 characters each, which with 5 marks and the closing zero
  // makes 50, so 96 is ample.
  char buf[96];
  std::snprintf(buf, sizeof buf, "[%d,%d,%d,%d]", b.left, b.top, b.right, b.bottom);
  return buf;
}

// Brings its own leading space, so callers add it straight after a word: order 0 gives " 1" and a
// negative order gives nothing.
std::string Order(const Node& n) { return n.order >= 0 ? " " + std::to_string(n.order + 1) : ""; }

// Writes one row per node, indented two spaces per level, then goes on to the children one level
// deeper. Cases that return instead of break end the walk at that node.
void Outline(const Node& n, int depth, bool headers, std::string& out) {
  const std::string pad(static_cast<size_t>(depth) * 2, ' ');
  const char* dir = n.writing == pagestruct::Writing::kVertical ? "vertical" : "horizontal";
  switch (n.kind) {
    case NodeKind::kHeader:
    case NodeKind::kFooter:
      // Returning here leaves out the whole header or footer, its paragraphs and lines included,
      // not just its own row.
      if (!headers) return;
      out += pad + pagestruct::KindName(n.kind) + " " + BoxText(n.box) + "\n";
      break;
    case NodeKind::kArticle:
      out += pad + "article " + BoxText(n.box) + "\n";
      break;
    case NodeKind::kColumnSet:
      out += pad + "column set: " + std::to_string(n.columnCount) + (n.columnCount == 1 ? " column" : " columns") +
             ", width " + std::to_string(n.columnWidth) + ", gap " + std::to_string(n.columnGap) + " " +
             BoxText(n.box) + "\n";
      break;
    case NodeKind::kColumn:
      out += pad + "column " + BoxText(n.box) + "\n";
      break;
    case NodeKind::kTitle:
      out += pad + "title" + Order(n) + " " + dir + " " + BoxText(n.box) + "\n";
      break;
    case NodeKind::kTextBlock:
      out += pad + "block" + Order(n) + " " + dir + " " + BoxText(n.box) + "\n";
      break;
    case NodeKind::kTable:
    case NodeKind::kPicture:
    case NodeKind::kRule:
      out += pad + pagestruct::KindName(n.kind) + Order(n) + " " + BoxText(n.box) + "\n";
      break;
    case NodeKind::kCell:
      out += pad + "cell " + BoxText(n.box) + "\n";
      break;
    case NodeKind::kParagraph: {
      out += pad + "paragraph" + Order(n) + " (" + pagestruct::ContinuityName(n.continuity) + ", " +
             pagestruct::AlignmentName(n.alignment);
      if (n.firstIndent != 0) out += ", indent " + std::to_string(n.firstIndent);
      out += ")\n";
      break;
    }
    case NodeKind::kLine: {
      std::string text;
      // The text is gathered from all levels below the line, so the walk stops here; words and
      // characters get no rows of their own.
      CharsOf(n, text);
      out += pad + "| " + text + "\n";
      return;
    }
    case NodeKind::kWord:
    case NodeKind::kChar:
      return;
    case NodeKind::kPage:
      break;
  }
  for (const Node& c : n.children) Outline(c, depth + 1, headers, out);
}

void Plain(const Node& n, bool headers, std::string& out) {
  // Opens a gap only when the text ends in a single newline. "a\n" becomes "a\n\n" and a second
  // call changes nothing, so a block, its paragraph and a cell starting together leave one empty
  // row, not three. Nothing is added at the very start.
  auto blank = [&] {
    if (!out.empty() && out.back() == '\n' && (out.size() < 2 || out[out.size() - 2] != '\n')) out += '\n';
  };
  switch (n.kind) {
    case NodeKind::kHeader:
    case NodeKind::kFooter:
      if (!headers) return;
      blank();
      out += n.kind == NodeKind::kHeader ? "[header]\n" : "[footer]\n";
      break;
    case NodeKind::kTitle:
      blank();
      out += "[title]\n";
      break;
    case NodeKind::kPicture:
      blank();
      out += "[picture]\n";
      // A picture is shown by its mark alone; whatever lies below it is not written.
      return;
    case NodeKind::kRule:
      return;
    case NodeKind::kTextBlock:
    case NodeKind::kParagraph:
    case NodeKind::kCell:
    case NodeKind::kTable:
      blank();
      break;
    case NodeKind::kLine: {
      CharsOf(n, out);
      out += '\n';
      return;
    }
    default:
      // The remaining kinds, such as articles and columns, leave no trace of their own and just
      // pass the walk on to their children.
      break;
  }
  for (const Node& c : n.children) Plain(c, headers, out);
}

}  // namespace

json DocumentTree(const Document& doc) {
  json o = NodeJson(doc.root);
  json page = {{"width", doc.page.width},         {"height", doc.page.height},
               {"resolution", doc.page.resolution}, {"mode", doc.page.mode},
               {"skewSlope", doc.page.skewSlope},   {"skewDegrees", doc.page.skewDegrees},
               {"pageData1", doc.page.pageData1},   {"pageData2", doc.page.pageData2},
               {"pageData3", doc.page.pageData3}};
  // The page values first, then the structure.
  json out = {{"kind", "page"}, {"page", std::move(page)}};
  // The root's own kind is skipped because "page" is already set as the first key, and assigning
  // it again would overwrite that value. The other keys are moved in after the page values,
  // keeping their order.
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (it.key() != "kind") out[it.key()] = std::move(it.value());
  }
  return out;
}

std::string DocumentOutline(const Document& doc, bool headers) {
  char head[200];
  std::snprintf(head, sizeof head, "page %d x %d, %d dpi, skew %.2f degrees, mode %u\n", doc.page.width,
                doc.page.height, doc.page.resolution, doc.page.skewDegrees, static_cast<unsigned>(doc.page.mode));
  std::string out = head;
  // The root gets no row, as the heading already stands for it; its children start at depth 1, two
  // spaces in.
  for (const Node& c : doc.root.children) Outline(c, 1, headers, out);
  return out;
}

std::string DocumentPlain(const Document& doc, bool headers) {
  std::string out;
  Plain(doc.root, headers, out);
  while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
  return out;
}

// Returns false only for a name that neither the branches here nor ParseFormat know, and bytes is
// then empty. Earlier contents of bytes are always lost.
bool RenderForm(const Document& doc, const std::string& fmt, const FormOptions& f, std::string& bytes) {
  bytes.clear();
  const UdaNode* recs = doc.records.data();
  const int32_t count = static_cast<int32_t>(doc.records.size());
  if (fmt == "records") {
    // The records are copied as they lie in memory, so the size is the record count times
    // sizeof(UdaNode). No page name is added, even when manyToStream is set.
    bytes.assign(reinterpret_cast<const char*>(recs), doc.records.size() * sizeof(UdaNode));
  } else if (fmt == "listing") {
    for (int32_t i = 0; i < count; ++i) bytes += std::to_string(i) + " " + FormatRecord(recs[i]) + "\n";
  } else if (fmt == "json") {
    const json a = RecordsToJson(recs, count);
    if (f.manyToStream) {
      // JSON Lines: one page a line, named.
      const json line = {{"input", f.input}, {"records", a}};
      // dump without an indent writes no line breaks, and those inside strings are escaped, so one
      // page stays one line. The pretty flag is therefore ignored in this branch.
      bytes = line.dump() + "\n";
    } else {
      bytes = (f.pretty ? a.dump(2) : DumpRecordArray(a)) + "\n";
    }
  } else if (fmt == "tree") {
    json t = DocumentTree(doc);
    if (f.manyToStream) {
      // "input" is set first so that it leads the line; the keys of the tree follow it at the same
      // level.
      json line = {{"input", f.input}};
      for (auto it = t.begin(); it != t.end(); ++it) line[it.key()] = std::move(it.value());
      bytes = line.dump() + "\n";
    } else {
      bytes = (f.pretty ? t.dump(1) : t.dump()) + "\n";
    }
  } else if (fmt == "text" || fmt == "plain") {
    // The heading names the page and the extra newline below parts it from the next one. It is
    // added outside DocumentPlain, whose trimming of trailing newlines would otherwise remove that
    // gap.
    if (f.manyToStream) bytes = "== " + f.input + " ==\n";
    bytes += fmt == "text" ? DocumentOutline(doc, f.headers) : DocumentPlain(doc, f.headers);
    if (f.manyToStream) bytes += "\n";
  } else {
    pagestruct::Format x;
    if (!pagestruct::ParseFormat(fmt, x)) return false;
    pagestruct::FormatOptions o;
    o.imageFile = f.imageFile;
    o.confidences = f.confidences;
    o.created = f.created;
    bytes = pagestruct::Write(doc, x, o);
  }
  return true;
}

}  // namespace pstool
