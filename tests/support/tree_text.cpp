/*
 * Reads a text notation for layout trees, and uses it both to build SLD and XOD trees and to check
 * existing ones. Reader parses the text into a tree of Spec values; Builder then turns a Spec into
 * nodes, or Matcher walks a Spec and a real tree side by side. SldTraits and XodTraits supply the
 * tags, field names and default measures, so the three templates work on either tree. References
 * by label are settled after the whole tree has been visited, since a label may stand later in the
 * text than its use. Print writes a shortened form of the notation for failure messages.
 */
#include "support/tree_text.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace pstest {

namespace {

// ---- The notation, read into a tree of specs -----------------------------

struct Value {
  // Says which member holds the value: number, rect or ref. kNone uses none of them and stands for
  // ps::kNoNode.
  enum Kind { kNumber, kRect, kNone, kRef } kind = kNumber;
  int64_t number = 0;
  ps::Rect rect{0, 0, 0, 0};
  std::string ref;
};

// One node as written, before any tree exists. The flags keep "not said" apart from a zero value:
// Builder derives what was not said, and Matcher does not check it.
struct Spec {
  std::string tag;
  int orientation = 0;  // 0 not said, 1 horizontal, 2 vertical
  bool hasRect = false;
  ps::Rect rect{0, 0, 0, 0};
  std::vector<std::pair<std::string, Value>> fields;
  bool hasText = false;
  std::u16string text;
  std::string label;
  std::vector<Spec> children;
  bool more = false;  // "...": further children are not checked
  bool closed = false;
};

// Whether a word is a tag of the tree being read.
using IsTagFn = bool (*)(const std::string&);

// The closing word the dump writes after a node with this tag.
bool ClosesTag(const std::string& tag, const std::string& word) {
  if (word == tag) return true;
  if (tag == "Cell") return word == "CELL";
  // The paragraph tags PT, PTC, PCT and PCTC all close with P. PIC also starts with P but closes
  // with its own name, so it is excluded.
  return tag.size() > 1 && tag[0] == 'P' && tag != "PIC" && word == "P";
}

// A recursive descent parser over one string, with pos_ as its only cursor. It knows the tree kind
// only through isTag_, and it keeps a view of the text, so the text must outlive it.
class Reader {
 public:
  Reader(std::string_view text, IsTagFn isTag) : s_(text), isTag_(isTag) {}

  bool Read(Spec& root) {
    Skip();
    if (!Node(root)) return false;
    Skip();
    // The text must hold exactly one root node, so anything but separators after it is an error.
    if (pos_ != s_.size()) return Fail("text after the tree");
    return true;
  }
  const std::string& Error() const { return error_; }

 private:
  bool Fail(const std::string& what) {
    // Keeps the first message only, with the offset where parsing stopped.
    if (error_.empty()) error_ = what + " at offset " + std::to_string(pos_) + " of \"" + std::string(s_) + "\"";
    return false;
  }
  void Skip() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\t' || s_[pos_] == ',')) ++pos_;
  }
  bool Peek(char c) {
    Skip();
    return pos_ < s_.size() && s_[pos_] == c;
  }
  static bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  std::string Name() {
    const size_t start = pos_;
    while (pos_ < s_.size() && IsNameChar(s_[pos_])) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }
  bool Number(int64_t& v) {
    Skip();
    // The sign is taken before the base prefix, so -0x10 reads as -16.
    bool negative = false;
    if (pos_ < s_.size() && s_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    int base = 10;
    if (s_.substr(pos_, 2) == "0x") {
      base = 16;
      pos_ += 2;
    }
    // Counted from after the sign and prefix, so a lone "-" or "0x" fails as having no digits.
    const size_t start = pos_;
    int64_t n = 0;
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else break;
      n = n * base + d;
      ++pos_;
    }
    if (pos_ == start) return Fail("a number expected");
    v = negative ? -n : n;
    return true;
  }
  bool RectValue(ps::Rect& r) {
    // The caller has already seen the bracket. Four numbers must follow in the order left, top,
    // right, bottom; commas between them are skipped as blanks.
    ++pos_;  // [
    int64_t v[4];
    for (int64_t& x : v) {
      if (!Number(x)) return false;
    }
    if (!Peek(']')) return Fail("']' expected");
    ++pos_;
    r = ps::Rect{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                 static_cast<int32_t>(v[3])};
    return true;
  }
  bool Text(std::u16string& out) {
    ++pos_;  // "
    while (pos_ < s_.size() && s_[pos_] != '"') {
      unsigned char c = static_cast<unsigned char>(s_[pos_++]);
      if (c == '\\' && pos_ < s_.size()) {
        const char e = s_[pos_++];
        // Only r, n and t are special after a backslash. Another character stands for itself,
        // which is how a quote or a backslash gets into the text.
        out += e == 'r' ? u'\r' : e == 'n' ? u'\n' : e == 't' ? u'\t' : static_cast<char16_t>(e);
      } else if (c < 0x80) {
        out += static_cast<char16_t>(c);
      } else {
        // The lead byte of a UTF-8 sequence tells how many bytes follow, and the mask keeps its
        // payload bits. For E4 B8 80, extra is 2 and the mask 0x0F, so cp runs 4, 0x138, 0x4E00.
        const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        uint32_t cp = c & (0x3F >> extra);
        for (int i = 0; i < extra && pos_ < s_.size(); ++i) cp = (cp << 6) | (s_[pos_++] & 0x3F);
        if (cp >= 0x10000) {
          // Beyond the BMP: two code units, as the records carry it.
          cp -= 0x10000;
          // The ten high bits go into the first unit and the ten low bits into the second: U+20000
          // leaves 0x10000 here and gives D840 DC00.
          out += static_cast<char16_t>(0xD800 + (cp >> 10));
          out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
          out += static_cast<char16_t>(cp);
        }
      }
    }
    if (pos_ >= s_.size()) return Fail("unterminated text");
    ++pos_;
    return true;
  }
  bool Node(Spec& n) {
    if (!Peek('{')) return Fail("'{' expected");
    ++pos_;
    n.tag = Name();
    if (n.tag.empty()) return Fail("a tag expected");
    // Whole tags are tried first, so a real tag is never split. Otherwise each split is tried from
    // the left: TBTB fails as T + BTB and succeeds as TB + TB. If no split fits, the odd tag stays
    // and is rejected later as unknown by Builder or Matcher.
    if (!isTag_(n.tag)) {
      // The dump writes an empty node's tags together: {TBTB}, {CellCELL}.
      for (size_t k = 1; k < n.tag.size(); ++k) {
        const std::string head = n.tag.substr(0, k);
        if (isTag_(head) && ClosesTag(head, n.tag.substr(k))) {
          n.tag = head;
          break;
        }
      }
    }
    // The parts of a node may come in any order and mix freely with its children. A repeated rect
    // replaces the earlier one, while fields and children accumulate.
    for (;;) {
      Skip();
      if (pos_ >= s_.size()) return Fail("'}' expected");
      const char c = s_[pos_];
      if (c == '}') {
        ++pos_;
        return true;
      }
      if (c == '{') {
        // The child is parsed in place. The recursion adds only to the child's own vectors, so the
        // reference to it stays valid.
        n.children.emplace_back();
        if (!Node(n.children.back())) return false;
      } else if (c == '[') {
        n.hasRect = true;
        if (!RectValue(n.rect)) return false;
      } else if (c == '"') {
        n.hasText = true;
        if (!Text(n.text)) return false;
      } else if (s_.substr(pos_, 3) == "...") {
        pos_ += 3;
        n.more = true;
      } else if (c == '#') {
        ++pos_;
        n.label = Name();
      } else if (IsNameChar(c)) {
        const std::string word = Name();
        // A word followed by "=" is a field, whatever its name. This is tested first, so a field
        // can share its name with a tag or an orientation word.
        if (Peek('=')) {
          ++pos_;
          Value v;
          Skip();
          if (pos_ < s_.size() && s_[pos_] == '[') {
            v.kind = Value::kRect;
            if (!RectValue(v.rect)) return false;
          } else if (pos_ < s_.size() && s_[pos_] == '@') {
            ++pos_;
            v.kind = Value::kRef;
            v.ref = Name();
          } else if (s_.substr(pos_, 4) == "none") {
            pos_ += 4;
            // Tested before Number, which would report an error on the letter n.
            v.kind = Value::kNone;
          } else if (!Number(v.number)) {
            return false;
          }
          n.fields.emplace_back(word, v);
        } else if (word == "v" || word == "h") {
          // The closing v or h of an XOD line also lands here when it stands apart from the tag.
          // That does no harm, because XodTraits takes the orientation from the tag and disregards
          // this value.
          n.orientation = word == "v" ? 2 : 1;
        } else if (Peek('}') && ClosesTag(n.tag, word)) {
          // The closing tag, as the dump writes it.
        } else {
          // A closing word counts only directly before the brace, so a misspelt field or a missing
          // "=" is reported here.
          return Fail("unknown word '" + word + "'");
        }
      } else {
        return Fail(std::string("unexpected '") + c + "'");
      }
    }
  }

  std::string_view s_;
  IsTagFn isTag_;
  size_t pos_ = 0;
  std::string error_;
};

std::string RectText(const ps::Rect& r) {
  return "[" + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
         std::to_string(r.bottom) + "]";
}

// A payload field: its address and width, or a rectangle.
struct Field {
  // Points into the payload that Find was given, so it must not be used after that payload is
  // gone. A rectangle field sets rect and leaves at null, and must not be passed to Get or Set.
  void* at = nullptr;
  int width = 0;  // 1, 2 or 4 bytes; 4 is signed
  ps::Rect* rect = nullptr;
};

template <typename T>
Field F(T& v) {
  // The width comes from the member's type, so Get and Set follow a change of a field's size
  // between 1, 2 and 4 bytes without an edit here.
  return Field{&v, static_cast<int>(sizeof(T)), nullptr};
}

int64_t Get(const Field& f) {
  switch (f.width) {
    // One and two byte fields are read as unsigned. A negative number in an expectation can
    // therefore match a 4-byte field only.
    case 1: return *static_cast<uint8_t*>(f.at);
    case 2: return *static_cast<uint16_t*>(f.at);
    default: return *static_cast<int32_t*>(f.at);
  }
}

void Set(const Field& f, int64_t v) {
  switch (f.width) {
    // The value is cut to the field's width without a range check: 70000 stored in a 2-byte field
    // becomes 4464.
    case 1: *static_cast<uint8_t*>(f.at) = static_cast<uint8_t>(v); break;
    case 2: *static_cast<uint16_t*>(f.at) = static_cast<uint16_t>(v); break;
    default: *static_cast<int32_t*>(f.at) = static_cast<int32_t>(v); break;
  }
}

// ---- The two trees -------------------------------------------------------

struct SldTraits {
  using Tree = ps::SLD;
  using Node = ps::SldNode;
  static ps::SldTree& Nodes(ps::SLD& t) { return t.nodes; }
  static const ps::SldTree& Nodes(const ps::SLD& t) { return t.nodes; }
  static bool IsTwin(uint16_t type) { return type >= ps::kSldHTitle && type <= ps::kSldVLine; }
  static bool IsVertical(uint16_t type) { return IsTwin(type) && (type & 1) != 0; }
  static bool IsLine(uint16_t type) { return ps::IsSldLine(type); }
  static bool IsChar(uint16_t type) { return type == ps::kSldChar; }
  static bool IsBlock(uint16_t type) { return ps::IsSldTextBlock(type) || ps::IsSldTitle(type); }
  static bool IsRoot(uint16_t type) { return type == ps::kSldRoot; }
  // Twins hand their orientation down, and so does a paragraph (between a
  // block and its lines); everything else starts horizontal again.
  static bool PassesOrientation(uint16_t type) { return IsTwin(type) || type == ps::kSldParagraph; }
  static constexpr uint16_t kChar = ps::kSldChar;

  // Both types of a pair share one tag, so a tag alone does not tell the orientation. An unlisted
  // type prints as "?" and its number, which Reader cannot read back as a tag.
  static std::string Tag(uint16_t type) {
    switch (type) {
      case ps::kSldRoot: return "R";
      case ps::kSldArticle: return "A";
      case ps::kSldHTitle: case ps::kSldVTitle: return "T";
      case ps::kSldHColumnSet: case ps::kSldVColumnSet: return "CS";
      case ps::kSldHColumn: case ps::kSldVColumn: return "C";
      case ps::kSldHTextBlock: case ps::kSldVTextBlock: return "TB";
      case ps::kSldHLine: case ps::kSldVLine: return "L";
      case ps::kSldChar: return "ch";
      case ps::kSldPicture: return "PIC";
      case ps::kSldTable: return "TAB";
      case ps::kSldCell: return "Cell";
      case ps::kSldParagraph: return "P";
      case ps::kSldHeader: return "Header";
      case ps::kSldFooter: return "Footer";
      default: return "?" + std::to_string(type);
    }
  }
  // The dump's paragraph tags carry the continuity; returns 0 otherwise.
  static uint16_t Continuity(const std::string& tag) {
    if (tag == "PT") return kContWhole;
    if (tag == "PTC") return kContOpenEnd;
    if (tag == "PCT") return kContOpenStart;
    if (tag == "PCTC") return kContOpenBoth;
    return 0;
  }
  // Maps a tag to a type, adding 1 to the horizontal type of a pair when vertical is set. Tags
  // without a pair disregard vertical. An unknown tag returns false and leaves type unset, so
  // callers must test the result.
  static bool Type(const std::string& tag, bool vertical, uint16_t& type) {
    const uint16_t v = vertical ? 1 : 0;
    if (tag == "R") type = ps::kSldRoot;
    else if (tag == "A") type = ps::kSldArticle;
    else if (tag == "T") type = ps::kSldHTitle + v;
    else if (tag == "CS") type = ps::kSldHColumnSet + v;
    else if (tag == "C") type = ps::kSldHColumn + v;
    else if (tag == "TB") type = ps::kSldHTextBlock + v;
    else if (tag == "L") type = ps::kSldHLine + v;
    else if (tag == "ch") type = ps::kSldChar;
    else if (tag == "PIC") type = ps::kSldPicture;
    else if (tag == "TAB") type = ps::kSldTable;
    else if (tag == "Cell") type = ps::kSldCell;
    else if (tag == "P" || Continuity(tag) != 0) type = ps::kSldParagraph;
    else if (tag == "Header") type = ps::kSldHeader;
    else if (tag == "Footer") type = ps::kSldFooter;
    else return false;
    return true;
  }
  static bool IsTag(const std::string& tag) {
    uint16_t t;
    // The orientation has no bearing on whether the tag is known, so either value would do.
    return Type(tag, false, t);
  }
  static bool IsRefField(const std::string& name) {
    return name == "leftNeighbour" || name == "rightNeighbour" || name == "titleColumnSet";
  }
  // Finds a payload field by its name in the notation. The node's type selects the area to look
  // in, so a name is accepted only on nodes that carry it; otherwise f is left unchanged and the
  // result is false. A new payload field needs a line here before the notation can set or check
  // it.
  static bool Find(ps::SldNode& n, const std::string& name, Field& f) {
    const uint16_t t = n.type;
    if (t == ps::kSldRoot) {
      if (name == "pageData1") f = F(n.root.pageData1);
      else if (name == "pageData2") f = F(n.root.pageData2);
      else if (name == "pageData3") f = F(n.root.pageData3);
      else return false;
    } else if (IsBlock(t)) {
      // leftNeighbour and titleColumnSet are two names for the same member, so setting both on one
      // block keeps only the later value.
      ps::SldBlockArea& b = n.block;
      if (name == "charSize") f = F(b.charSize);
      else if (name == "sizeSamples") f = F(b.sizeSamples);
      else if (name == "blockMark") f = F(b.blockMark);
      else if (name == "inputRect") f.rect = &b.inputRect;
      else if (name == "regionNumber") f = F(b.regionNumber);
      else if (name == "leftNeighbour" || name == "titleColumnSet") f = F(b.leftNeighbour);
      else if (name == "rightNeighbour") f = F(b.rightNeighbour);
      else if (name == "rowFirstCentre") f = F(b.rowFirstCentre);
      else if (name == "rowLastCentre") f = F(b.rowLastCentre);
      else if (name == "rowSize") f = F(b.rowSize);
      else return false;
    } else if (ps::IsSldColumn(t)) {
      if (name == "columnOrder") f = F(n.column.columnOrder);
      else if (name == "rowFirstCentre") f = F(n.column.rowFirstCentre);
      else if (name == "rowLastCentre") f = F(n.column.rowLastCentre);
      else if (name == "rowSize") f = F(n.column.rowSize);
      else return false;
    } else if (ps::IsSldColumnSet(t)) {
      if (name == "meanColumnExtent") f = F(n.colset.meanColumnExtent);
      else return false;
    } else if (IsLine(t)) {
      ps::SldLineArea& l = n.line;
      if (name == "centre") f = F(l.centre);
      else if (name == "charSize") f = F(l.charSize);
      else if (name == "centreSamples") f = F(l.centreSamples);
      else if (name == "sizeSamples") f = F(l.sizeSamples);
      else if (name == "columnEnd") f = F(l.columnEnd);
      else if (name == "lineData1") f = F(l.lineData1);
      else if (name == "lineData2") f = F(l.lineData2);
      else if (name == "lineData3") f = F(l.lineData3);
      else if (name == "lineData4") f = F(l.lineData4);
      else return false;
    } else if (t == ps::kSldChar) {
      if (name == "code") f = F(n.chr.code);
      else if (name == "charData1") f = F(n.chr.charData1);
      else if (name == "charData2") f = F(n.chr.charData2);
      else if (name == "inputRect") f.rect = &n.chr.inputRect;
      else return false;
    } else if (t == ps::kSldPicture || t == ps::kSldTable || t == ps::kSldCell) {
      ps::SldObjectArea& o = n.obj;
      if (name == "hfPicture") f = F(o.hfPicture);
      else if (name == "inputRect") f.rect = &o.inputRect;
      else if (name == "cellData") f = F(o.cellData);
      else if (name == "regionNumber") f = F(o.regionNumber);
      else if (name == "placedMark") f = F(o.placedMark);
      else return false;
    } else if (t == ps::kSldParagraph) {
      ps::SldParagraphArea& p = n.para;
      if (name == "continuity") f = F(p.continuity);
      else if (name == "alignment") f = F(p.alignment);
      else if (name == "vertical") f = F(p.vertical);
      else if (name == "firstIndent") f = F(p.firstIndent);
      else if (name == "lastShortfall") f = F(p.lastShortfall);
      else if (name == "startGap") f = F(p.startGap);
      else if (name == "endGap") f = F(p.endGap);
      else return false;
    } else {
      return false;
    }
    return true;
  }
  static ps::SldNode Make(uint16_t type) { return ps::MakeSldNode(type); }
  static void SetPage(ps::SLD& t, const std::string& name, int32_t v, bool& known) {
    // These three values belong to the tree, not to the root's payload. When known comes back
    // false, the caller looks the name up with Find instead, as for pageData1.
    known = true;
    if (name == "resolution") t.resolution = v;
    else if (name == "pageWidth") t.pageWidth = v;
    else if (name == "pageHeight") t.pageHeight = v;
    else known = false;
  }
  static int32_t GetPage(const ps::SLD& t, const std::string& name) {
    // A name other than the first two yields pageHeight, so the caller must have checked the name
    // already.
    return name == "resolution" ? t.resolution : name == "pageWidth" ? t.pageWidth : t.pageHeight;
  }
  static uint16_t Code(const ps::SldNode& n) { return n.chr.code; }
  static void InitChar(ps::SldNode& c, char16_t code, int index) {
    c.chr.code = static_cast<uint16_t>(code);
    // Copies the rect as it is now, so the character's box must be set before this call.
    c.chr.inputRect = c.rect;
    c.chr.charData1 = static_cast<uint16_t>(index);
  }
  static void InitLine(ps::SldNode& l) {
    const bool v = IsVertical(l.type);
    const ps::Rect& r = l.rect;
    // Four times the sum of the two edges is the middle in eighths of a pixel. A horizontal line
    // from top 100 to bottom 120 gets centre 880, which is 110 * 8, and charSize 160, which is 20
    // * 8. The sums are 64-bit and then cut to 16 bits, so a middle of 8192 pixels or more wraps
    // round.
    l.line.centre = static_cast<uint16_t>((v ? int64_t{r.left} + r.right : int64_t{r.top} + r.bottom) * 4);
    l.line.charSize = static_cast<uint16_t>((v ? int64_t{r.right} - r.left : int64_t{r.bottom} - r.top) * 8);
    l.line.centreSamples = 1;
    l.line.sizeSamples = 1;
  }
  // As RefreshBlock: charSize weighted by sizeSamples over the lines.
  static void InitBlock(ps::SldTree& t, ps::NodeIndex b, ps::SldNode& p) {
    uint16_t samples = 0;
    int32_t weighted = 0;
    for (ps::NodeIndex c = t.FirstChild(b); t.IsValid(c); c = t.NextSibling(c)) {
      const ps::SldNode& l = t.PayloadRef(c);
      // Only direct children count: lines below a paragraph add nothing to the block's measures.
      if (!IsLine(l.type)) continue;
      samples = static_cast<uint16_t>(samples + l.line.sizeSamples);
      weighted += static_cast<int32_t>(l.line.charSize) * l.line.sizeSamples;
    }
    p.block.sizeSamples = samples;
    // Lines of charSize 160 with one sample and 200 with three give (160 + 600) / 4 = 190, rounded
    // down. Without samples charSize keeps its present value, and the division by zero is avoided.
    if (samples != 0) p.block.charSize = static_cast<uint16_t>(weighted / samples);
  }
  static void InitRegion(ps::SldNode&, int32_t&) {}
};

struct XodTraits {
  using Tree = ps::XOD;
  using Node = ps::Xnode;
  static ps::XodTree& Nodes(ps::XOD& t) { return t.nodes; }
  static const ps::XodTree& Nodes(const ps::XOD& t) { return t.nodes; }
  // In this tree the tag itself carries the orientation, as H and V or h and v. No type counts as
  // a pair, so the words v and h neither change what is built nor get checked.
  static bool IsTwin(uint16_t) { return false; }
  static bool IsVertical(uint16_t type) { return type == ps::kXVLine || type == ps::kXVTextRegion; }
  static bool IsLine(uint16_t type) { return ps::IsXLine(type); }
  static bool IsChar(uint16_t type) { return type == ps::kXChar; }
  static bool IsBlock(uint16_t) { return false; }
  static bool IsRoot(uint16_t type) { return type == ps::kXPage; }
  static bool PassesOrientation(uint16_t) { return false; }
  static constexpr uint16_t kChar = ps::kXChar;

  static std::string Tag(uint16_t type) {
    switch (type) {
      case ps::kXPage: return "P";
      case ps::kXHTextRegion: return "H";
      case ps::kXVTextRegion: return "V";
      case ps::kXPictureRegion: return "I";
      case ps::kXTableRegion: return "T";
      case ps::kXHLine: return "h";
      case ps::kXVLine: return "v";
      case ps::kXChar: return "c";
      case ps::kXCell: return "C";
      default: return "?" + std::to_string(type);
    }
  }
  static uint16_t Continuity(const std::string&) { return 0; }
  static bool Type(const std::string& tag, bool, uint16_t& type) {
    // Searches by comparing printed tags, so Tag is the one list to keep up to date. It needs the
    // types from kXPage to kXCell to be consecutive and their tags distinct; case matters, since C
    // is a cell and c a character.
    for (uint16_t t = ps::kXPage; t <= ps::kXCell; ++t) {
      if (Tag(t) == tag) {
        type = t;
        return true;
      }
    }
    return false;
  }
  static bool IsTag(const std::string& tag) {
    uint16_t t;
    return Type(tag, false, t);
  }
  static bool IsRefField(const std::string&) { return false; }
  static bool Find(ps::Xnode& n, const std::string& name, Field& f) {
    const uint16_t t = n.type;
    if (t == ps::kXPage) {
      if (name == "pageData1") f = F(n.page.pageData1);
      else if (name == "pageData2") f = F(n.page.pageData2);
      else if (name == "pageData3") f = F(n.page.pageData3);
      else return false;
    } else if (t >= ps::kXHTextRegion && t <= ps::kXTableRegion) {
      if (name == "inputRect") f.rect = &n.region.inputRect;
      else if (name == "regionNumber") f = F(n.region.regionNumber);
      else if (name == "hfMark") f = F(n.region.hfMark);
      else return false;
    } else if (t == ps::kXCell) {
      if (name == "inputRect") f.rect = &n.cell.inputRect;
      else if (name == "cellData") f = F(n.cell.cellData);
      else return false;
    } else if (IsLine(t)) {
      ps::XLineArea& l = n.line;
      if (name == "centre") f = F(l.centre);
      else if (name == "charSize") f = F(l.charSize);
      else if (name == "centreSamples") f = F(l.centreSamples);
      else if (name == "sizeSamples") f = F(l.sizeSamples);
      else if (name == "lineData1") f = F(l.lineData1);
      else if (name == "lineData2") f = F(l.lineData2);
      else if (name == "lineData3") f = F(l.lineData3);
      else if (name == "lineData4") f = F(l.lineData4);
      else return false;
    } else if (t == ps::kXChar) {
      if (name == "code") f = F(n.chr.code);
      else if (name == "charData1") f = F(n.chr.charData1);
      else if (name == "charData2") f = F(n.chr.charData2);
      else if (name == "inputRect") f.rect = &n.chr.inputRect;
      else return false;
    } else {
      return false;
    }
    return true;
  }
  static ps::Xnode Make(uint16_t type) { return ps::MakeXnode(type); }
  static void SetPage(ps::XOD& t, const std::string& name, int32_t v, bool& known) {
    known = true;
    if (name == "resolution") t.resolution = v;
    else if (name == "pageWidth") t.pageWidth = v;
    else if (name == "pageHeight") t.pageHeight = v;
    else known = false;
  }
  static int32_t GetPage(const ps::XOD& t, const std::string& name) {
    return name == "resolution" ? t.resolution : name == "pageWidth" ? t.pageWidth : t.pageHeight;
  }
  static uint16_t Code(const ps::Xnode& n) { return n.chr.code; }
  static void InitChar(ps::Xnode& c, char16_t code, int index) {
    c.chr.code = static_cast<uint16_t>(code);
    c.chr.inputRect = c.rect;
    c.chr.charData1 = static_cast<uint16_t>(index);
  }
  static void InitLine(ps::Xnode& l) {
    // The same measures as for SLD lines: middle and thickness across the writing direction, in
    // eighths of a pixel, each counted as one sample.
    const bool v = l.type == ps::kXVLine;
    const ps::Rect& r = l.rect;
    l.line.centre = static_cast<uint16_t>((v ? int64_t{r.left} + r.right : int64_t{r.top} + r.bottom) * 4);
    l.line.charSize = static_cast<uint16_t>((v ? int64_t{r.right} - r.left : int64_t{r.bottom} - r.top) * 8);
    l.line.centreSamples = 1;
    l.line.sizeSamples = 1;
  }
  static void InitBlock(ps::XodTree&, ps::NodeIndex, ps::Xnode&) {}
  static void InitRegion(ps::Xnode& x, int32_t& next) {
    if (x.type >= ps::kXHTextRegion && x.type <= ps::kXTableRegion) {
      // Regions are numbered from 0 in the order they are finished. An explicit regionNumber field
      // is applied afterwards and does not shift the count, so the region after one marked 7 still
      // gets its ordinary number. Cells take an inputRect but no number.
      x.region.regionNumber = next++;
      x.region.inputRect = x.rect;
    } else if (x.type == ps::kXCell) {
      x.cell.inputRect = x.rect;
    }
  }
};

// ---- Building ------------------------------------------------------------

template <typename Tr>
class Builder {
 public:
  explicit Builder(typename Tr::Tree& tree) : tree_(tree), t_(Tr::Nodes(tree)) {}

  bool Build(const Spec& root) {
    tree_.Clear();
    if (!Node(root, ps::kNoNode, false)) return false;
    // By now every label has its node, so forward references work as well as backward ones. Find
    // needs no test, because Node has already found the same field on the same node before
    // queueing it.
    for (const Pending& p : pending_) {
      auto it = labels_.find(p.label);
      if (it == labels_.end()) return Fail("no node is labelled " + p.label);
      typename Tr::Node n = t_.GetPayload(p.node);
      Field f;
      Tr::Find(n, p.field, f);
      Set(f, it->second);
      t_.SetPayload(n, p.node);
    }
    return true;
  }
  const std::string& Error() const { return error_; }
  const Labels& LabelMap() const { return labels_; }

 private:
  struct Pending {
    ps::NodeIndex node;
    std::string field;
    std::string label;
  };
  bool Fail(const std::string& what) {
    error_ = what;
    return false;
  }

  bool Node(const Spec& s, ps::NodeIndex parent, bool parentVertical) {
    // The node's own word wins over the orientation handed down, and with neither the node is
    // horizontal.
    const bool vertical = s.orientation == 2 || (s.orientation == 0 && parentVertical);
    uint16_t type;
    if (!Tr::Type(s.tag, vertical, type)) return Fail("unknown tag " + s.tag);
    typename Tr::Node payload = Tr::Make(type);
    payload.rect = s.rect;
    // The node is stored before it is complete, because its children need its index as their
    // parent. The final payload replaces this one at the end.
    const ps::NodeIndex n = parent == ps::kNoNode ? t_.CreateRoot(payload) : t_.AppendChild(payload, parent);
    if (n == ps::kNoNode) return Fail("the tree is full");
    // If a label is used twice, the node created later takes it.
    if (!s.label.empty()) labels_[s.label] = n;

    for (const Spec& c : s.children) {
      if (!Node(c, n, Tr::PassesOrientation(type) && vertical)) return false;
    }
    // The children are complete here, so their rects and measures can be used for this node.
    payload = t_.GetPayload(n);
    // A node without a rect takes the union of its children's rects. The root is left out and
    // keeps zeros, so a page box appears only when it is written.
    if (!s.hasRect && !Tr::IsRoot(type)) {
      ps::Rect r{0, 0, 0, 0};
      for (ps::NodeIndex c = t_.FirstChild(n); t_.IsValid(c); c = t_.NextSibling(c)) {
        ps::UnionRect(r, r, t_.PayloadRef(c).rect);
      }
      payload.rect = r;
    }
    if (s.hasText) {
      if (!Tr::IsLine(type)) return Fail("text on a " + s.tag);
      const int k = static_cast<int>(s.text.size());
      const bool v = Tr::IsVertical(type);
      const ps::Rect& r = payload.rect;
      // Characters from the text go after any children written as nodes, but their charData1 still
      // starts at 0.
      ps::NodeIndex last = t_.LastChild(n);
      for (int i = 0; i < k; ++i) {
        typename Tr::Node ch = Tr::Make(Tr::kChar);
        ch.rect = r;
        // The line's box is shared out evenly along the writing direction. Multiplying before
        // dividing leaves no gap and ends exactly on the edge: three characters over 0 to 100 get
        // 0 to 33, 33 to 66 and 66 to 100.
        const int64_t lo = v ? r.top : r.left;
        const int64_t span = v ? int64_t{r.bottom} - r.top : int64_t{r.right} - r.left;
        const int32_t a = static_cast<int32_t>(lo + span * i / k);
        const int32_t b = static_cast<int32_t>(lo + span * (i + 1) / k);
        if (v) {
          ch.rect.top = a;
          ch.rect.bottom = b;
        } else {
          ch.rect.left = a;
          ch.rect.right = b;
        }
        // A carriage return has an empty box but still uses up a share of the line. With "ab\r"
        // over 0 to 90, a and b take 30 each and the last 30 stay uncovered.
        if (s.text[i] == u'\r') ch.rect = ps::Rect{0, 0, 0, 0};
        Tr::InitChar(ch, s.text[i], i);
        // Inserting after the previous character keeps the text order; a line with no children yet
        // needs a first child to start from.
        last = last == ps::kNoNode ? t_.InsertFirstChild(ch, n) : t_.InsertAfter(ch, last);
        if (last == ps::kNoNode) return Fail("the tree is full");
      }
    }
    // The derived values are set before the written fields, so that a field in the text overrides
    // its default.
    if (Tr::IsLine(type)) Tr::InitLine(payload);
    // A character written as a node of its own starts with code 0, and its code comes from a
    // field.
    if (Tr::IsChar(type)) Tr::InitChar(payload, 0, CharIndex(n));
    if (Tr::IsBlock(type)) Tr::InitBlock(t_, n, payload);
    Tr::InitRegion(payload, nextRegion_);
    // The tag sets the continuity first, so an explicit continuity field still has the last word.
    if (const uint16_t cont = Tr::Continuity(s.tag); cont != 0) {
      Field f;
      Tr::Find(payload, "continuity", f);
      Set(f, cont);
    }
    for (const auto& [name, value] : s.fields) {
      // On the root, page values are tried before payload fields, since Find does not know their
      // names.
      if (Tr::IsRoot(type) && value.kind == Value::kNumber) {
        bool known;
        Tr::SetPage(tree_, name, static_cast<int32_t>(value.number), known);
        if (known) continue;
      }
      Field f;
      if (!Tr::Find(payload, name, f)) return Fail("no field " + name + " on " + s.tag);
      if (f.rect != nullptr) {
        if (value.kind != Value::kRect) return Fail(name + " takes [l t r b]");
        *f.rect = value.rect;
      } else if (value.kind == Value::kRef) {
        // Queued even if the label is already known, so all references are settled in one place,
        // and a label used twice resolves to its last node for each of them.
        pending_.push_back(Pending{n, name, value.ref});
      } else if (value.kind == Value::kNone) {
        Set(f, ps::kNoNode);
      } else if (value.kind == Value::kNumber) {
        Set(f, value.number);
      } else {
        return Fail(name + " takes a number");
      }
    }
    // Everything above changed a local copy; without this the tree would keep only the type and
    // the first rect.
    t_.SetPayload(payload, n);
    return true;
  }
  // A character node's place among its line's children, for charData1.
  int CharIndex(ps::NodeIndex n) const {
    int i = 0;
    for (ps::NodeIndex c = t_.PrevSibling(n); t_.IsValid(c); c = t_.PrevSibling(c)) ++i;
    return i;
  }

  typename Tr::Tree& tree_;
  decltype(Tr::Nodes(std::declval<typename Tr::Tree&>())) t_;
  Labels labels_;
  std::vector<Pending> pending_;
  int32_t nextRegion_ = 0;
  std::string error_;
};

// ---- Printing ------------------------------------------------------------

template <typename Tr>
void Print(const typename Tr::Tree& tree, ps::NodeIndex n, std::string& out) {
  const auto& t = Tr::Nodes(tree);
  const typename Tr::Node& p = t.PayloadRef(n);
  out += "{" + Tr::Tag(p.type);
  // Only vertical is written, as horizontal is what the notation assumes.
  if (Tr::IsTwin(p.type) && Tr::IsVertical(p.type)) out += " v";
  out += " " + RectText(p.rect);
  if (Tr::IsLine(p.type)) {
    std::string text;
    for (ps::NodeIndex c = t.FirstChild(n); t.IsValid(c); c = t.NextSibling(c)) {
      const uint16_t code = Tr::Code(t.PayloadRef(c));
      // Codes outside printable ASCII show as "?", so two lines with different characters can
      // print alike.
      if (code == 13) text += "\\r";
      else if (code >= 0x20 && code < 0x7F) text += static_cast<char>(code);
      else text += "?";
    }
    if (!text.empty()) out += " \"" + text + "\"";
    out += "}";
    // A line's characters were shown as text, so they are not printed again as child nodes, and
    // their boxes do not appear.
    return;
  }
  for (ps::NodeIndex c = t.FirstChild(n); t.IsValid(c); c = t.NextSibling(c)) Print<Tr>(tree, c, out);
  out += "}";
}

// ---- Matching ------------------------------------------------------------

template <typename Tr>
class Matcher {
 public:
  explicit Matcher(const typename Tr::Tree& tree) : tree_(tree), t_(Tr::Nodes(tree)) {}

  bool Match(const Spec& s) {
    if (!t_.IsValid(0)) return Fail("", "the tree has no root");
    if (!Node(s, 0, "", 0)) return false;
    for (const auto& [node, ref] : refs_) {
      auto it = labels_.find(ref.second);
      if (it == labels_.end()) return Fail(ref.first, "no node is labelled " + ref.second);
      Field f;
      typename Tr::Node copy = t_.GetPayload(node);
      // The stored text is the node's path, a space and the field name. The path has no spaces, so
      // the part after the last space is the name.
      const std::string name = ref.first.substr(ref.first.rfind(' ') + 1);
      Tr::Find(copy, name, f);
      if (Get(f) != it->second) {
        return Fail(ref.first, "is node " + std::to_string(Get(f)) + ", expected @" + ref.second + " (node " +
                                   std::to_string(it->second) + ")");
      }
    }
    return true;
  }
  const std::string& Error() const { return error_; }

 private:
  bool Fail(const std::string& where, const std::string& what) {
    error_ = (where.empty() ? "" : where + ": ") + what;
    return false;
  }

  bool Node(const Spec& s, ps::NodeIndex n, const std::string& path, int orientation) {
    const typename Tr::Node& p = t_.PayloadRef(n);
    // Tags and node numbers from the root down, such as /R#0/TB#1/L#2, so that a message points to
    // one node.
    const std::string here = path + "/" + Tr::Tag(p.type) + "#" + std::to_string(n);
    uint16_t want;
    // The real node's orientation is used here, so that a wrong orientation is left to its own
    // test below. Comparing the tags of the types, not the written tag, lets PTC match a
    // paragraph, whose own tag is P.
    if (!Tr::Type(s.tag, Tr::IsVertical(p.type), want)) return Fail(here, "unknown tag " + s.tag);
    if (Tr::Tag(want) != Tr::Tag(p.type)) return Fail(here, "is " + Tr::Tag(p.type) + ", expected " + s.tag);
    // A written word wins over the inherited orientation, and a node that does not hand
    // orientation down drops the inherited one. A 0 accepts either direction, unlike in Builder,
    // where it means horizontal.
    if (s.orientation != 0) orientation = s.orientation;
    if (!Tr::PassesOrientation(p.type)) orientation = s.orientation;
    if (Tr::IsTwin(p.type) && orientation != 0 && Tr::IsVertical(p.type) != (orientation == 2)) {
      return Fail(here, std::string("is ") + (Tr::IsVertical(p.type) ? "vertical" : "horizontal"));
    }
    if (s.hasRect && !(p.rect == s.rect)) return Fail(here, "rect is " + RectText(p.rect) + ", expected " + RectText(s.rect));
    if (!s.label.empty()) labels_[s.label] = n;
    // Find hands out pointers for writing, so it is given a copy of the node and the tree stays
    // const.
    typename Tr::Node copy = p;
    if (const uint16_t cont = Tr::Continuity(s.tag); cont != 0) {
      Field f;
      Tr::Find(copy, "continuity", f);
      if (Get(f) != cont) return Fail(here, "continuity is " + std::to_string(Get(f)) + ", expected " + s.tag);
    }
    for (const auto& [name, value] : s.fields) {
      if (Tr::IsRoot(p.type) && (name == "resolution" || name == "pageWidth" || name == "pageHeight")) {
        if (Tr::GetPage(tree_, name) != value.number) {
          return Fail(here, name + " is " + std::to_string(Tr::GetPage(tree_, name)));
        }
        continue;
      }
      Field f;
      if (!Tr::Find(copy, name, f)) return Fail(here, "no field " + name);
      if (f.rect != nullptr) {
        if (!(*f.rect == value.rect)) return Fail(here, name + " is " + RectText(*f.rect));
      } else if (value.kind == Value::kRef) {
        // The label may belong to a node not yet visited, so the comparison waits until Match has
        // walked the tree.
        refs_.emplace_back(n, std::make_pair(here + " " + name, value.ref));
      } else {
        const int64_t want_v = value.kind == Value::kNone ? ps::kNoNode : value.number;
        if (Get(f) != want_v) {
          return Fail(here, name + " is " + std::to_string(Get(f)) + ", expected " + std::to_string(want_v));
        }
      }
    }
    std::vector<ps::NodeIndex> kids;
    for (ps::NodeIndex c = t_.FirstChild(n); t_.IsValid(c); c = t_.NextSibling(c)) kids.push_back(c);
    if (Tr::IsLine(p.type)) {
      if (s.hasText) {
        // The text must equal all the character codes of the line, carriage returns included. A
        // character beyond the BMP counts as two nodes, as Builder makes it.
        std::u16string got;
        for (ps::NodeIndex c : kids) got += static_cast<char16_t>(Tr::Code(t_.PayloadRef(c)));
        if (got != s.text) return Fail(here, "the characters differ");
        return true;
      }
      // A line written with neither text nor children matches whatever characters it holds.
      if (s.children.empty()) return true;
    }
    // With "..." the surplus children at the end are dropped. Too few children still fail on the
    // count below, and without the dots the count must be exact, so an empty {TB} demands an empty
    // block.
    if (s.more && kids.size() > s.children.size()) kids.resize(s.children.size());
    if (kids.size() != s.children.size()) {
      return Fail(here, std::to_string(kids.size()) + " children, expected " + std::to_string(s.children.size()));
    }
    for (size_t i = 0; i < kids.size(); ++i) {
      if (!Node(s.children[i], kids[i], here, Tr::PassesOrientation(p.type) ? orientation : 0)) return false;
    }
    return true;
  }

  const typename Tr::Tree& tree_;
  decltype(Tr::Nodes(std::declval<const typename Tr::Tree&>())) t_;
  std::map<std::string, ps::NodeIndex> labels_;
  std::vector<std::pair<ps::NodeIndex, std::pair<std::string, std::string>>> refs_;
  std::string error_;
};

template <typename Tr>
bool ReadTree(std::string_view text, typename Tr::Tree& tree, Labels* labels) {
  Spec root;
  Reader reader(text, &Tr::IsTag);
  // A syntax error returns before Builder exists, so the caller's tree is left as it was.
  if (!reader.Read(root)) {
    ADD_FAILURE() << reader.Error();
    return false;
  }
  Builder<Tr> builder(tree);
  if (!builder.Build(root)) {
    ADD_FAILURE() << builder.Error() << " in \"" << text << "\"";
    return false;
  }
  // Labels are handed over only after a full success, so on failure the caller's map is unchanged.
  if (labels != nullptr) *labels = builder.LabelMap();
  return true;
}

template <typename Tr>
std::string TreeText(const typename Tr::Tree& tree) {
  std::string out;
  // A tree without a root gives an empty string.
  if (Tr::Nodes(tree).IsValid(0)) Print<Tr>(tree, 0, out);
  return out;
}

template <typename Tr>
::testing::AssertionResult TreeMatches(const typename Tr::Tree& tree, std::string_view expected) {
  Spec root;
  Reader reader(expected, &Tr::IsTag);
  // A mistake in the expected text fails the assertion with the parser's message, so it is not
  // taken for a difference in the tree.
  if (!reader.Read(root)) return ::testing::AssertionFailure() << "expected tree: " << reader.Error();
  Matcher<Tr> m(tree);
  if (m.Match(root)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << m.Error() << "\n  the tree: " << TreeText<Tr>(tree)
                                       << "\n  expected: " << expected;
}

}  // namespace

bool ReadSld(std::string_view text, ps::SLD& sld, Labels* labels) { return ReadTree<SldTraits>(text, sld, labels); }
bool ReadXod(std::string_view text, ps::XOD& xod, Labels* labels) { return ReadTree<XodTraits>(text, xod, labels); }

::testing::AssertionResult SldMatches(const ps::SLD& sld, std::string_view expected) {
  return TreeMatches<SldTraits>(sld, expected);
}
::testing::AssertionResult XodMatches(const ps::XOD& xod, std::string_view expected) {
  return TreeMatches<XodTraits>(xod, expected);
}

std::string SldText(const ps::SLD& sld) { return TreeText<SldTraits>(sld); }
std::string XodText(const ps::XOD& xod) { return TreeText<XodTraits>(xod); }

}  // namespace pstest
