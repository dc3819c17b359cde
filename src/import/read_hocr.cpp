// hOCR: Tesseract's (ocr_carea / ocr_par / ocr_line / ocrx_word /
// ocrx_cinfo) and pagestruct's own, which uses the same classes.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "readers.h"
#include "xml_util.h"

namespace pagestruct::import {
namespace {

// Turns the first ocr_page of an hOCR tree into a RawPage of blocks, lines and glyphs. ReadHocr
// runs a HocrWalker over the document: Walk recurses through the elements, LineNode builds a line,
// WalkWords finds its words and Word appends their glyphs. The walker carries the shared context,
// namely the current block, the paragraph number and language, and counters that run on across the
// page. Walk puts block and language back when it leaves an element, so the result depends on
// visiting elements in document order. ReadHocr then sets the page flags and warnings from the
// walker's counts.
int LineClass(const pugi::xml_node& n) {
  // Tested first, so an element with both ocr_line and ocr_header gets class 0. The -1 at the end
  // tells Walk that the element is no line.
  if (HasClass(n, "ocr_line") || HasClass(n, "ocrx_line")) return 0;
  if (HasClass(n, "ocr_caption")) return 1;
  if (HasClass(n, "ocr_header")) return 2;
  if (HasClass(n, "ocr_textfloat")) return 3;
  if (HasClass(n, "ocr_footer")) return 4;
  return -1;
}

// Sets kind only when it returns true; after false the caller must not read it. The first match
// wins, so an element with both ocr_carea and ocr_table counts as text.
bool IsBlock(const pugi::xml_node& n, BlockKind& kind) {
  if (HasClass(n, "ocr_carea") || HasClass(n, "ocrx_block")) {
    kind = BlockKind::kText;
    return true;
  }
  if (HasClass(n, "ocr_table")) {
    kind = BlockKind::kTable;
    return true;
  }
  if (HasClass(n, "ocr_photo") || HasClass(n, "ocr_image") || HasClass(n, "ocr_graphic")) {
    kind = BlockKind::kPicture;
    return true;
  }
  if (HasClass(n, "ocr_separator")) {
    kind = BlockKind::kSeparator;
    return true;
  }
  return false;
}

// Element text, all descendants, as UTF-8.
std::string TextOf(const pugi::xml_node& n) {
  std::string s;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    // Comments and processing instructions add nothing. Child elements are folded in where they
    // stand, so a word split by nested emphasis comes out whole.
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
    else if (c.type() == pugi::node_element) s += TextOf(c);
  }
  return s;
}

struct HocrWalker {
  RawPage& page;
  ReadResult& result;
  // Index into page.blocks, or -1 while no block is open. An index stays valid when the vector
  // grows.
  int32_t currentBlock = -1;
  int32_t parOrdinal = 0;
  std::string parLang;
  int32_t lineOrdinal = 0;
  int32_t wordCount = 0;
  int32_t symbolIndex = 0;
  int32_t wordsWithoutChars = 0;
  bool inPage = false;
  int pages = 0;

  void Block(const pugi::xml_node& n, BlockKind kind) {
    Title t(n.attribute("title").value());
    // The word struct is needed because the member function Block hides the type of the same name.
    struct Block b;
    b.kind = kind;
    t.BoxOf("bbox", b.box);
    // Ordinals count from 1 and indexes from 0: the third block gets ordinal 3 and currentBlock 2.
    b.ordinal = static_cast<int32_t>(page.blocks.size()) + 1;
    page.blocks.push_back(b);
    currentBlock = static_cast<int32_t>(page.blocks.size()) - 1;
  }

  void EnsureBlock(const Box& box) {
    // A line outside any block gets a block with its own box. That block stays current, so loose
    // lines that follow at the same level join it.
    if (currentBlock >= 0) return;
    struct Block b;
    b.box = box;
    b.ordinal = static_cast<int32_t>(page.blocks.size()) + 1;
    page.blocks.push_back(b);
    currentBlock = static_cast<int32_t>(page.blocks.size()) - 1;
  }

  void Word(const pugi::xml_node& w, Line& line) {
    Title wt(w.attribute("title").value());
    Box wbox;
    const bool hasWordBox = wt.BoxOf("bbox", wbox);
    double wconf = -1;
    wt.Number("x_wconf", wconf);
    const int32_t wordIndex = wordCount++;
    line.words.push_back(wbox);
    line.wordConfs.push_back(wconf);
    size_t before = line.glyphs.size();
    // Own files carry the confidences and host values of the characters.
    std::vector<double> confs;
    wt.Numbers("x_confs", confs);
    bool cinfo = false;
    for (pugi::xml_node c = w.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element || !HasClass(c, "ocrx_cinfo")) continue;
      cinfo = true;
      Title ct(c.attribute("title").value());
      Box cbox;
      // Either property counts as the character's box; with neither, WordGlyph gets a null box and
      // the word box.
      const bool hasBox = ct.BoxOf("x_bboxes", cbox) || ct.BoxOf("bbox", cbox);
      double conf = -1;
      ct.Number("x_conf", conf);
      std::vector<double> host;
      const bool hasHost = ct.Numbers("x_host", host) && host.size() == 2;
      const std::u32string text = DecodeUtf8(TextOf(c));
      // One ocrx_cinfo may hold several code points, for instance f and i. Each becomes a glyph,
      // but they share the box, the confidence and the symbolIndex, which moves on once per
      // element.
      for (char32_t code : text) {
        Glyph g = WordGlyph(code, hasBox ? &cbox : nullptr, wbox, wordIndex, symbolIndex, conf);
        if (hasHost) {
          g.hostValues = true;
          g.data1 = IntOf<uint16_t>(host[0]);
          g.data2 = IntOf<int32_t>(host[1]);
        }
        line.glyphs.push_back(g);
      }
      ++symbolIndex;
    }
    if (!cinfo) {
      // No character boxes: the word's text, each character cut from the
      // word box later (its box is unknown here).
      const std::u32string text = DecodeUtf8(TextOf(w));
      size_t k = 0;
      for (char32_t code : text) {
        if (code == U' ' || code == U'\t' || code == U'\n' || code == U'\r') continue;
        // k counts the characters that are not blank, to match x_confs. With x_confs 96 91 and the
        // text abc, a gets 96, b gets 91 and c falls back to the word's x_wconf.
        line.glyphs.push_back(WordGlyph(code, nullptr, wbox, wordIndex, symbolIndex++, k < confs.size() ? confs[k] : wconf));
        ++k;
      }
      // A word with nothing but blanks adds no glyph and is not counted, so it cannot clear
      // page.charBoxes.
      if (line.glyphs.size() > before) ++wordsWithoutChars;
    } else if (!confs.empty()) {
      // x_confs replaces the x_conf values by position, starting at this word's first glyph.
      // Surplus values are ignored, and glyphs beyond the list keep what they had.
      for (size_t k = before, i = 0; k < line.glyphs.size() && i < confs.size(); ++k, ++i)
        line.glyphs[k].conf = confs[i];
    }
    (void)hasWordBox;
  }

  void LineNode(const pugi::xml_node& n, int cls) {
    Title t(n.attribute("title").value());
    Line line;
    t.BoxOf("bbox", line.box);
    double angle = 0;
    if (t.Number("textangle", angle)) {
      const long a = std::lround(angle);
      // The angle is rounded first: 89.6 becomes 90 and 90 % 180 is not 0, so the line is rotated.
      // For 180 the remainder is 0 and the line counts as upright.
      line.rotated = (a % 180) != 0;
    }
    std::vector<double> host;
    if (t.Numbers("x_host", host) && host.size() == 4) {
      line.hostValues = true;
      for (int i = 0; i < 4; ++i) line.data[i] = IntOf<uint16_t>(host[i]);
    }
    line.lineClass = static_cast<uint16_t>(cls);
    line.lang = parLang;
    const char* lang = n.attribute("lang").value();
    if (*lang) line.lang = lang;
    line.par = parOrdinal;
    // The number is used up even if the line turns out empty and is dropped below, so ordinals may
    // have gaps.
    line.ordinal = ++lineOrdinal;
    EnsureBlock(line.box);
    line.block = currentBlock;
    WalkWords(n, line);
    if (!line.glyphs.empty()) {
      // A line whose every character box is empty was read rotated
      // (Tesseract 5 reports left = right for those).
      bool anyKnown = false;
      for (const Glyph& g : line.glyphs) anyKnown |= g.boxKnown;
      if (!anyKnown && cinfoSeen) line.rotated = true;
      page.lines.push_back(std::move(line));
    }
  }

  // Once set it holds for the rest of the walk. Without it, unknown boxes in a file that has no
  // character elements would be taken for rotation.
  bool cinfoSeen = false;

  void WalkWords(const pugi::xml_node& n, Line& line) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      if (HasClass(c, "ocrx_word")) {
        if (c.find_child([](const pugi::xml_node& x) { return HasClass(x, "ocrx_cinfo"); })) cinfoSeen = true;
        Word(c, line);
      } else {
        // Words may sit inside wrappers such as emphasis, so other elements are searched at any
        // depth.
        WalkWords(c, line);
      }
    }
  }

  void Walk(const pugi::xml_node& n) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      if (HasClass(c, "ocr_page")) {
        // Later pages are counted for the warning in ReadHocr but not entered.
        if (++pages > 1) continue;
        Title t(c.attribute("title").value());
        Box b;
        if (t.BoxOf("bbox", b)) {
          page.width = b.right - b.left;
          page.height = b.bottom - b.top;
        }
        std::vector<double> res;
        if (t.Numbers("scan_res", res) && !res.empty() && res[0] > 0) {
          page.resolution = IntOf<int32_t>(std::round(res[0]));
          page.resolutionKnown = true;
        }
        std::string image;
        if (t.Quoted("image", image)) page.imageFile = image;
        std::vector<double> host;
        if (t.Numbers("x_host", host) && host.size() == 3) {
          page.pageData1 = IntOf<uint16_t>(host[0]);
          page.pageData2 = IntOf<uint16_t>(host[1]);
          page.pageData3 = IntOf<int32_t>(host[2]);
        }
        inPage = true;
        Walk(c);
        inPage = false;
        continue;
      }
      BlockKind kind;
      if (IsBlock(c, kind)) {
        // Blocks can nest. The outer index returns afterwards, so lines after an inner block go to
        // the outer one again, or to a new block if it was -1.
        const int32_t saved = currentBlock;
        Block(c, kind);
        Walk(c);
        currentBlock = saved;
        continue;
      }
      if (HasClass(c, "ocr_par")) {
        ++parOrdinal;
        // Keeps a paragraph's language from leaking into what follows it; a paragraph without its
        // own inherits the enclosing one.
        const std::string saved = parLang;
        const char* lang = c.attribute("lang").value();
        if (!*lang) lang = c.attribute("xml:lang").value();
        if (*lang) parLang = lang;
        Walk(c);
        parLang = saved;
        continue;
      }
      const int cls = LineClass(c);
      if (cls >= 0) {
        LineNode(c, cls);
        continue;
      }
      if (HasClass(c, "ocrx_word")) {
        // A word outside every line: a line of its own.
        Line line;
        Title t(c.attribute("title").value());
        t.BoxOf("bbox", line.box);
        line.lang = parLang;
        line.par = parOrdinal;
        line.ordinal = ++lineOrdinal;
        EnsureBlock(line.box);
        line.block = currentBlock;
        Word(c, line);
        if (!line.glyphs.empty()) page.lines.push_back(std::move(line));
        continue;
      }
      // Anything unrecognised, such as html, body or a plain div, is only a container to look
      // through.
      Walk(c);
    }
  }
};

}  // namespace

void ReadHocr(const pugi::xml_document& doc, RawPage& page, ReadResult& result) {
  HocrWalker w{page, result, -1, 0, std::string(), 0, 0, 0, 0, false, 0};
  w.Walk(doc);
  if (w.pages == 0) {
    result.ok = false;
    result.status = ImportStatus::kUnknownFormat;
    result.error = "hOCR without an ocr_page element";
    return;
  }
  if (w.pages > 1)
    result.warnings.push_back("the file holds " + std::to_string(w.pages) + " pages; only the first is read");
  // A single word without character elements clears the flag for the whole page.
  page.charBoxes = w.wordsWithoutChars == 0;
  if (w.wordsWithoutChars > 0)
    result.warnings.push_back(std::to_string(w.wordsWithoutChars) +
                              " words have no character boxes (run Tesseract with -c hocr_char_boxes=1); "
                              "their characters are cut from the word boxes");
  page.confidences = true;
}

}  // namespace pagestruct::import
