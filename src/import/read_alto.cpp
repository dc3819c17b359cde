// ALTO: Tesseract's (word level: TextBlock / TextLine / String) and
// pagestruct's own, which adds Glyph elements with character boxes.
#include <cmath>
#include <cstring>

#include "readers.h"
#include "xml_util.h"

namespace pagestruct::import {
namespace {

// Reads a page of an ALTO file into a RawPage. ReadAlto finds the page and works out the scale
// from file units to pixels, then starts Walk, which descends through the layout, records blocks
// with AddBlock and passes lines to TextLine, which in turn hands its words to String. The walker
// carries the scale, the open block and the running counts through these calls. The scale must
// therefore be set before the walk, and the counts are complete only after it.
struct AltoWalker {
  RawPage& page;
  ReadResult& result;
  double scale = 1.0;  // file units to pixels
  // Index into page.blocks; -1 means that no block is open, and the next line to arrive makes one.
  int32_t currentBlock = -1;
  int32_t lineOrdinal = 0;
  int32_t blockOrdinal = 0;
  int32_t wordCount = 0;
  // Advances once per Glyph element, but once per character kept in a String without Glyphs.
  int32_t symbolIndex = 0;
  int32_t stringsWithoutGlyphs = 0;
  int32_t badBoxes = 0;

  // False leaves b untouched, which for the callers here is an empty box. An element with none of
  // the four attributes is passed over quietly; one with some of them, or with unusable values,
  // counts in badBoxes.
  bool BoxOf(const pugi::xml_node& n, Box& b) {
    double x, y, w, h;
    if (!AttrNumber(n, "HPOS", x) || !AttrNumber(n, "VPOS", y) || !AttrNumber(n, "WIDTH", w) ||
        !AttrNumber(n, "HEIGHT", h)) {
      if (n.attribute("HPOS") || n.attribute("VPOS") || n.attribute("WIDTH") || n.attribute("HEIGHT"))
        ++badBoxes;
      return false;
    }
    b.left = ClampCoord(x * scale);
    b.top = ClampCoord(y * scale);
    // The sum is taken in file units before scaling. In mm10 at 300 dpi, HPOS 254 and WIDTH 127
    // put the edges at about 300 and 450 pixels.
    b.right = ClampCoord((x + w) * scale);
    b.bottom = ClampCoord((y + h) * scale);
    return true;
  }

  void AddBlock(const pugi::xml_node& n, BlockKind kind) {
    Block b;
    b.kind = kind;
    // The result is ignored on purpose of keeping the block: without coordinates it still gets its
    // ordinal and its place, with an empty box.
    BoxOf(n, b.box);
    b.ordinal = ++blockOrdinal;
    page.blocks.push_back(b);
    currentBlock = static_cast<int32_t>(page.blocks.size()) - 1;
  }

  void String(const pugi::xml_node& s, Line& line) {
    Box sbox;
    BoxOf(s, sbox);
    double wc = -1;
    const bool hasWc = AttrNumber(s, "WC", wc);
    // Runs on over the page, while line.words starts afresh with each line, so it cannot serve
    // directly as an index into line.words on later lines.
    const int32_t wordIndex = wordCount++;
    line.words.push_back(sbox);
    line.wordConfs.push_back(hasWc ? wc * 100.0 : -1);
    bool glyphs = false;
    for (pugi::xml_node g = s.first_child(); g; g = g.next_sibling()) {
      if (!Is(g, "Glyph")) continue;
      glyphs = true;
      Box gbox;
      const bool hasBox = BoxOf(g, gbox);
      double gc = -1;
      const bool hasGc = AttrNumber(g, "GC", gc);
      // A glyph without a GC takes the confidence of its word, and -1 if that has none either. The
      // file's fractions become percentages: 0.93 is stored as 93.
      const double conf = hasGc ? gc * 100.0 : (hasWc ? wc * 100.0 : -1);
      // A Glyph whose CONTENT has several code points gives several glyphs with the same box and
      // the same index.
      for (char32_t code : DecodeUtf8(g.attribute("CONTENT").value()))
        line.glyphs.push_back(WordGlyph(code, hasBox ? &gbox : nullptr, sbox, wordIndex, symbolIndex, conf));
      ++symbolIndex;
    }
    // One Glyph child is enough for the String's own CONTENT to be ignored; reading both would
    // double the characters.
    if (glyphs) return;
    ++stringsWithoutGlyphs;
    for (char32_t code : DecodeUtf8(s.attribute("CONTENT").value())) {
      if (code == U' ' || code == U'\t') continue;
      // A null box marks the glyph's box as unknown and lends it the word's box for the time
      // being.
      line.glyphs.push_back(WordGlyph(code, nullptr, sbox, wordIndex, symbolIndex++, hasWc ? wc * 100.0 : -1));
    }
  }

  void TextLine(const pugi::xml_node& n, const std::string& lang) {
    Line line;
    BoxOf(n, line.box);
    line.ordinal = ++lineOrdinal;
    line.par = blockOrdinal;
    line.lang = lang;
    const char* l = n.attribute("LANG").value();
    // A LANG on the line overrides the one handed down from its block.
    if (*l) line.lang = l;
    double rotation = 0;
    // Half turns count as upright: 90 and -90 give true, 0 and 180 false. Rounding comes first, so
    // 0.4 is not a rotation.
    if (AttrNumber(n, "ROTATION", rotation)) line.rotated = (std::lround(rotation) % 180) != 0;
    // A line outside a TextBlock opens a text block with its own box. Further lines that find this
    // block still open join it, and its box does not grow with them.
    if (currentBlock < 0) {
      Block b;
      b.box = line.box;
      b.ordinal = ++blockOrdinal;
      page.blocks.push_back(b);
      currentBlock = static_cast<int32_t>(page.blocks.size()) - 1;
    }
    line.block = currentBlock;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
      if (Is(c, "String")) String(c, line);
    // Strings one below the other (or one String taller than wide) make
    // a vertical line; its characters are then cut from the line box.
    bool stacked = line.words.size() >= 2;
    // Each word must start at or below the middle of the one before. After a word from 100 to 140,
    // the next needs a top of at least 120; a single pair side by side ends the test.
    for (size_t k = 1; k < line.words.size() && stacked; ++k)
      stacked = line.words[k].top >= (line.words[k - 1].top + line.words[k - 1].bottom) / 2;
    // At least two glyphs are required, since a single character is often taller than wide without
    // the line being vertical.
    if (line.words.size() == 1 && line.glyphs.size() >= 2)
      stacked = line.box.bottom - line.box.top > line.box.right - line.box.left;
    line.stacked = stacked;
    // A line without glyphs is dropped after its ordinal and word numbers were used, so both may
    // show gaps among the lines kept.
    if (!line.glyphs.empty()) page.lines.push_back(std::move(line));
  }

  void Walk(const pugi::xml_node& n) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      const char* name = LocalName(c.name());
      if (std::strcmp(name, "TextBlock") == 0) {
        const int32_t saved = currentBlock;
        AddBlock(c, BlockKind::kText);
        std::string lang = c.attribute("LANG").value();
        for (pugi::xml_node l = c.first_child(); l; l = l.next_sibling())
          if (Is(l, "TextLine")) TextLine(l, lang);
        // Puts back the block open before this one, so that a stray line after the TextBlock does
        // not join it.
        currentBlock = saved;
      } else if (std::strcmp(name, "Illustration") == 0) {
        AddBlock(c, BlockKind::kPicture);
        // Closes the picture for text: a line that follows opens a text block of its own. The same
        // holds after a separator.
        currentBlock = -1;
      } else if (std::strcmp(name, "GraphicalElement") == 0) {
        AddBlock(c, BlockKind::kSeparator);
        currentBlock = -1;
      } else if (std::strcmp(name, "TextLine") == 0) {
        TextLine(c, "");
      } else {
        // Containers without a case of their own are searched at whatever depth their blocks and
        // lines lie.
        Walk(c);
      }
    }
  }
};

}  // namespace

void ReadAlto(const pugi::xml_document& doc, const ImportOptions& options, RawPage& page, ReadResult& result) {
  const pugi::xml_node alto = doc.document_element();
  AltoWalker w{page, result};
  pugi::xml_node pageNode;
  for (pugi::xml_node layout = alto.first_child(); layout; layout = layout.next_sibling()) {
    if (!Is(layout, "Layout")) continue;
    int pages = 0;
    for (pugi::xml_node p = layout.first_child(); p; p = p.next_sibling())
      if (Is(p, "Page") && pages++ == 0) pageNode = p;
    if (pages > 1)
      result.warnings.push_back("the file holds " + std::to_string(pages) + " pages; only the first is read");
  }
  if (!pageNode) {
    result.ok = false;
    result.status = ImportStatus::kUnknownFormat;
    result.error = "ALTO without a Layout/Page element";
    return;
  }
  // Units: pixels, or tenths of a millimetre / 1200ths of an inch, which
  // need the resolution.
  std::string unit = "pixel";
  for (pugi::xml_node d = alto.first_child(); d; d = d.next_sibling()) {
    if (!Is(d, "Description")) continue;
    for (pugi::xml_node m = d.first_child(); m; m = m.next_sibling())
      if (Is(m, "MeasurementUnit")) unit = m.text().get();
    for (pugi::xml_node s = d.first_child(); s; s = s.next_sibling()) {
      if (!Is(s, "sourceImageInformation")) continue;
      for (pugi::xml_node f = s.first_child(); f; f = f.next_sibling())
        if (Is(f, "fileName")) page.imageFile = f.text().get();
    }
  }
  const int32_t dpi = options.resolution > 0 ? options.resolution : 300;
  if (unit == "mm10") {
    // An inch has 254 tenths of a millimetre, so at 300 dpi a width of 2100 becomes about 2480
    // pixels. In inch1200 a value of 1200 becomes 300.
    w.scale = dpi / 254.0;
  } else if (unit == "inch1200") {
    w.scale = dpi / 1200.0;
  } else if (unit != "pixel") {
    result.ok = false;
    result.status = ImportStatus::kMalformed;
    result.error = "ALTO MeasurementUnit '" + unit + "' is not pixel, mm10 or inch1200";
    return;
  }
  if (unit != "pixel") {
    page.resolution = dpi;
    // The scale may rest on the assumed 300 dpi, and the resolution counts as known only if the
    // caller gave it. For pixel files both fields stay unset here.
    page.resolutionKnown = options.resolution > 0;
  }
  double width = 0, height = 0;
  if (!AttrNumber(pageNode, "WIDTH", width) || !AttrNumber(pageNode, "HEIGHT", height)) {
    result.ok = false;
    result.status = ImportStatus::kMalformed;
    result.error = "ALTO Page has no usable WIDTH and HEIGHT";
    return;
  }
  page.width = ClampCoord(width * w.scale);
  page.height = ClampCoord(height * w.scale);
  w.Walk(pageNode);
  // A single String without Glyph elements is enough to make this false for the whole page.
  page.charBoxes = w.stringsWithoutGlyphs == 0;
  page.confidences = true;
  if (w.badBoxes > 0)
    result.warnings.push_back(std::to_string(w.badBoxes) + " elements have an unusable HPOS, VPOS, WIDTH or HEIGHT");
}

}  // namespace pagestruct::import
