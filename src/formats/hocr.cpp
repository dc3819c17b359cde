// hOCR 1.2 as XHTML 1.0 Transitional.
//
// page          div.ocr_page
// header/footer div.ocr_header / div.ocr_footer, holding its blocks
// article       no element: the cflow "article_n" of its careas
// title         div.ocr_carea holding h2.ocr_par
// column        div.ocr_carea (one per column; the set's figures on the first)
// text block    div.ocrx_block (a lone one inside a div.ocr_carea of its own)
// table, cell   div.ocr_table, div.ocrx_block
// picture, rule div.ocr_photo, div.ocr_separator
// paragraph     p.ocr_par; lines without a paragraph share one p.ocr_par
//               that carries no x_par
// line, word    span.ocr_line, span.ocrx_word; loose characters between
//               spaces and words as x_synthetic words
// character     span.ocrx_cinfo with x_bboxes, in its word or its line
//
// Whitespace goes only between block elements, never inside a line, so
// a line's text is exactly its characters.
#include <algorithm>
#include <vector>
#include <string>

#include "formats/common.h"
#include "formats/xml_out.h"
#include "pagestruct/formats.h"

namespace pagestruct {

namespace {

using formats::Attr;
using formats::Child;

// Every class and property this writer can write. A property's token is
// "ocrp_" and its name without the engine prefix "x_".
constexpr const char* kCapabilities =
    "ocr_page ocr_header ocr_footer ocr_carea ocrx_block ocr_par ocr_line ocrx_word ocrx_cinfo ocr_table "
    "ocr_photo ocr_separator ocrp_lang ocrp_bbox ocrp_baseline ocrp_image ocrp_ppageno ocrp_scan_res ocrp_cflow ocrp_groupid "
    "ocrp_bboxes ocrp_wconf ocrp_confs ocrp_host ocrp_mode ocrp_skew ocrp_rect ocrp_colset ocrp_zone ocrp_par "
    "ocrp_colend ocrp_code ocrp_setrect ocrp_zonerect ocrp_low ocrp_synthetic";

class HocrWriter {
 public:
  HocrWriter(const Document& doc, const FormatOptions& options)
      : doc_(doc), options_(options), ids_(doc), pieces_(doc) {}

  std::string Write() {
    pugi::xml_node html = Child(xml_, "html");
    Attr(html, "xmlns", "http://www.w3.org/1999/xhtml");
    const std::string lang = formats::LanguageOf(doc_.root);
    if (!lang.empty()) {
      Attr(html, "xml:lang", lang);
      Attr(html, "lang", lang);
    }
    pugi::xml_node head = Child(html, "head");
    formats::Text(Child(head, "title"), options_.imageFile.empty() ? "page" : options_.imageFile.c_str());
    Meta(head, "http-equiv", "Content-Type", "text/html;charset=utf-8");
    Meta(head, "name", "ocr-system", options_.producer + " " + Version());
    Meta(head, "name", "ocr-capabilities", kCapabilities);
    Meta(head, "name", "ocr-number-of-pages", "1");
    if (!lang.empty()) Meta(head, "name", "ocr-langs", lang);
    pugi::xml_node body = Child(html, "body");

    pugi::xml_node page = Div(body, "ocr_page", doc_.root);
    std::string title;
    if (!options_.imageFile.empty()) title = "image " + Quoted(options_.imageFile) + "; ";
    title += Bbox(Box{0, 0, doc_.page.width, doc_.page.height});
    title += "; ppageno 0; scan_res " + formats::Num(doc_.page.resolution) + " " + formats::Num(doc_.page.resolution);
    if (doc_.page.skewDegrees != 0) title += "; x_skew " + formats::Fraction(doc_.page.skewDegrees);
    Attr(page, "title", title + Values(doc_.root));
    for (const Node& c : doc_.root.children) Body(c, page, "");

    Indent(html, 0);
    formats::StringWriter w;
    w.out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\n"
        "    \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n";
    xml_.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    w.out += '\n';
    return w.out;
  }

 private:
  static void Meta(pugi::xml_node head, const char* key, const std::string& name, const std::string& content) {
    pugi::xml_node m = Child(head, "meta");
    Attr(m, key, name);
    Attr(m, "content", content);
  }

  // A delimited-string holds printable ASCII without double quotes.
  static std::string Quoted(const std::string& s) {
    std::string q = "\"";
    for (unsigned char c : s) q += (c >= 0x20 && c < 0x7F && c != '"') ? static_cast<char>(c) : '_';
    return q + "\"";
  }

  static std::string Rect(const Box& b) {
    return formats::Num(b.left) + " " + formats::Num(b.top) + " " + formats::Num(b.right) + " " +
           formats::Num(b.bottom);
  }
  std::string Bbox(const Box& b) const { return "bbox " + Rect(formats::Clamp(b, doc_.page)); }

  // "; x_key n n" for each record value.
  std::string Values(const Node& n) const {
    std::string s;
    for (const formats::Value& v : formats::RecordValues(doc_, n)) {
      s += "; x_" + v.key;
      for (int64_t x : v.numbers) s += " " + formats::Num(x);
    }
    return s;
  }

  pugi::xml_node Div(pugi::xml_node parent, const char* cls, const Node& n, const char* tag = "div") {
    pugi::xml_node d = Child(parent, tag);
    Attr(d, "class", cls);
    Attr(d, "id", ids_[n]);
    return d;
  }

  void Language(pugi::xml_node e, const Node& n, bool vertical) {
    const std::string lang = formats::LanguageOf(n);
    if (!lang.empty()) {
      Attr(e, "lang", lang);
      Attr(e, "xml:lang", lang);
    }
    if (vertical) Attr(e, "style", "writing-mode: vertical-rl");
  }

  std::string Flow(const std::string& cflow) const { return cflow.empty() ? "" : "; cflow \"" + cflow + "\""; }

  // A node directly under the page or an article.
  void Body(const Node& n, pugi::xml_node parent, const std::string& cflow) {
    switch (n.kind) {
      case NodeKind::kHeader:
      case NodeKind::kFooter: {
        pugi::xml_node z = Div(parent, n.kind == NodeKind::kHeader ? "ocr_header" : "ocr_footer", n);
        Attr(z, "title", Bbox(n.box) + Values(n));
        for (const Node& c : n.children) Block(c, z);
        return;
      }
      case NodeKind::kArticle:
        for (const Node& c : n.children) Body(c, parent, ids_[n]);
        return;
      case NodeKind::kTitle: {
        pugi::xml_node a = Div(parent, "ocr_carea", n);
        Attr(a, "title", Bbox(n.box) + Flow(cflow) + Values(n));
        Language(a, n, n.writing == Writing::kVertical);
        Pars(n, a, true);
        return;
      }
      case NodeKind::kColumnSet: {
        bool first = true;
        for (const Node& col : n.children) {
          if (col.kind != NodeKind::kColumn) {
            Body(col, parent, cflow);
            continue;
          }
          pugi::xml_node a = Div(parent, "ocr_carea", col);
          // The set has no element; its figures ride on its first column.
          std::string set;
          if (first) {
            for (const formats::Value& v : formats::RecordValues(doc_, n)) {
              set += "; x_" + std::string(v.key == "rect" ? "setrect" : v.key);
              for (int64_t x : v.numbers) set += " " + formats::Num(x);
            }
          }
          first = false;
          Attr(a, "title", Bbox(col.box) + Flow(cflow) + set);
          for (const Node& c : col.children) Block(c, a);
        }
        return;
      }
      case NodeKind::kColumn: {
        pugi::xml_node a = Div(parent, "ocr_carea", n);
        Attr(a, "title", Bbox(n.box) + Flow(cflow));
        for (const Node& c : n.children) Block(c, a);
        return;
      }
      case NodeKind::kTextBlock: {
        pugi::xml_node a = Child(parent, "div");
        Attr(a, "class", "ocr_carea");
        Attr(a, "id", ids_[n] + "_area");
        Attr(a, "title", Bbox(n.box) + Flow(cflow));
        Block(n, a);
        return;
      }
      default:
        Block(n, parent);
        return;
    }
  }

  // A node inside a carea, a zone or a cell.
  void Block(const Node& n, pugi::xml_node parent) {
    switch (n.kind) {
      case NodeKind::kColumn:  // the columns of a header or footer have no element
        for (const Node& c : n.children) Block(c, parent);
        return;
      case NodeKind::kTitle:
        Body(n, parent, "");
        return;
      case NodeKind::kTextBlock: {
        pugi::xml_node b = Div(parent, "ocrx_block", n);
        Attr(b, "title", Bbox(n.box) + Values(n));
        Language(b, n, n.writing == Writing::kVertical);
        Pars(n, b, false);
        return;
      }
      case NodeKind::kTable: {
        pugi::xml_node t = Div(parent, "ocr_table", n);
        Attr(t, "title", Bbox(n.box) + Values(n));
        for (const Node& cell : n.children) {
          pugi::xml_node c = Div(t, "ocrx_block", cell);
          Attr(c, "title", Bbox(cell.box) + Values(cell));
          if (formats::HasLines(cell)) {
            Language(c, cell, false);
            Pars(cell, c, false);
          } else {
            for (const Node& b : cell.children) Block(b, c);
          }
        }
        return;
      }
      case NodeKind::kPicture:
      case NodeKind::kRule: {
        pugi::xml_node p = Div(parent, n.kind == NodeKind::kPicture ? "ocr_photo" : "ocr_separator", n);
        Attr(p, "title", Bbox(n.box) + Values(n));
        return;
      }
      case NodeKind::kParagraph:
      case NodeKind::kLine:
        return;  // only under text containers, which Pars writes
      default:
        for (const Node& c : n.children) Block(c, parent);
        return;
    }
  }

  // The paragraphs of a text container; lines that stand in no paragraph
  // share one ocr_par without a paragraph record.
  void Pars(const Node& n, pugi::xml_node parent, bool heading) {
    const char* tag = heading ? "h2" : "p";
    pugi::xml_node loose;
    for (const Node& c : n.children) {
      if (c.kind == NodeKind::kParagraph) {
        loose = pugi::xml_node();
        pugi::xml_node p = Div(parent, "ocr_par", c, tag);
        std::string title = Bbox(c.box);
        if (const int g = pieces_.Group(c)) title += "; groupid pargroup_" + std::to_string(g);
        Attr(p, "title", title + Values(c));
        Attr(p, "style", ParStyle(c));
        for (const Node& l : c.children) Line(l, p);
      } else if (c.kind == NodeKind::kLine) {
        if (!loose) {
          loose = Child(parent, tag);
          Attr(loose, "class", "ocr_par");
          Attr(loose, "id", ids_[c] + "_par");
          Attr(loose, "title", Bbox(formats::UnionOf(formats::LineRun(n, static_cast<size_t>(&c - n.children.data())))));
        }
        Line(c, loose);
      } else {
        loose = pugi::xml_node();
      }
    }
  }

  static std::string ParStyle(const Node& p) {
    std::string s;
    switch (p.alignment) {
      case Alignment::kStart: s = "text-align: start"; break;
      case Alignment::kEnd: s = "text-align: end"; break;
      case Alignment::kCentre: s = "text-align: center"; break;
      case Alignment::kFull: s = "text-align: justify"; break;
      case Alignment::kOther: break;
    }
    if (p.firstIndent) s += std::string(s.empty() ? "" : "; ") + "text-indent: " + formats::Num(p.firstIndent) + "px";
    return s.empty() ? "text-align: start" : s;
  }

  void Line(const Node& l, pugi::xml_node parent) {
    if (l.kind != NodeKind::kLine) return;
    pugi::xml_node s = Div(parent, "ocr_line", l, "span");
    std::string baseline;
    formats::Baseline bl;
    if (formats::BaselineOf(l, doc_.page, bl)) {
      baseline = "; baseline " + formats::Fraction(bl.slope) + " " + formats::Fraction(bl.offset);
    }
    Attr(s, "title", Bbox(l.box) + baseline + Values(l));
    Items(l, s);
  }

  static bool IsSpace(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000'; }

  // The words and characters of a line. The library makes Word records
  // only by its word rules (Korean in mode 0 has none), but hOCR readers
  // expect words: each run of loose characters between spaces and words
  // becomes an ocrx_word, boxed by the union of its characters and marked
  // x_synthetic so that pagestruct's reader makes no Word record of it. The
  // spaces stay in the line, so its text is unchanged. A run of characters
  // that has no box at all stays in the line as it is.
  void Items(const Node& l, pugi::xml_node line) {
    int made = 0;
    for (size_t i = 0; i < l.children.size();) {
      const Node& c = l.children[i];
      if (c.kind == NodeKind::kWord) {
        pugi::xml_node w = Div(line, "ocrx_word", c, "span");
        std::string title = Bbox(c.box);
        if (options_.confidences) {
          const double conf = formats::WordConfidence(c);
          if (conf >= 0) title += "; x_wconf " + formats::Num(static_cast<int64_t>(conf * 100 + 0.5));
        }
        Attr(w, "title", title + Values(c));
        for (const Node& ch : c.children) Char(ch, w);
        ++i;
        continue;
      }
      if (c.kind != NodeKind::kChar || IsSpace(c.code)) {
        Char(c, line);
        ++i;
        continue;
      }
      std::vector<const Node*> run;
      for (; i < l.children.size() && l.children[i].kind == NodeKind::kChar && !IsSpace(l.children[i].code); ++i)
        run.push_back(&l.children[i]);
      const Box box = formats::UnionOf(run);
      if (box.Empty()) {
        for (const Node* r : run) Char(*r, line);
        continue;
      }
      pugi::xml_node w = Child(line, "span");
      Attr(w, "class", "ocrx_word");
      Attr(w, "id", ids_[l] + "_word_" + std::to_string(++made));
      std::string title = Bbox(box);
      if (options_.confidences) {
        double low = -1;
        for (const Node* r : run) {
          const double v = formats::CharConfidence(*r);
          if (low < 0 || v < low) low = v;
        }
        if (low >= 0) title += "; x_wconf " + formats::Num(static_cast<int64_t>(low * 100 + 0.5));
      }
      Attr(w, "title", title + "; x_synthetic 1");
      for (const Node* r : run) Char(*r, w);
    }
  }

  void Char(const Node& c, pugi::xml_node parent) {
    if (c.kind != NodeKind::kChar) return;
    pugi::xml_node s = Child(parent, "span");
    Attr(s, "class", "ocrx_cinfo");
    std::string title = "x_bboxes " + Rect(formats::Clamp(c.box, doc_.page));
    if (options_.confidences) title += "; x_confs " + formats::Fraction(formats::CharConfidence(c) * 100);
    Attr(s, "title", title + Values(c));
    std::string text;
    formats::AppendUtf8(text, c.code);
    formats::Pcdata(s, text);
  }

  // Newlines and indents between block elements; nothing inside a line or
  // an element that holds text.
  static void Indent(pugi::xml_node e, int depth) {
    const std::string cls = e.attribute("class").value();
    if (std::string(e.name()) == "span") return;
    bool elements = false;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_pcdata) return;
      if (c.type() == pugi::node_element) elements = true;
    }
    if (!elements) return;
    const std::string pad = "\n" + std::string(static_cast<size_t>(depth + 1), ' ');
    for (pugi::xml_node c = e.first_child(); c;) {
      pugi::xml_node next = c.next_sibling();
      formats::Pcdata(e, pad, c);
      Indent(c, depth + 1);
      c = next;
    }
    formats::Pcdata(e, "\n" + std::string(static_cast<size_t>(depth), ' '));
  }

  const Document& doc_;
  const FormatOptions& options_;
  formats::Ids ids_;
  formats::Continuations pieces_;
  pugi::xml_document xml_;
};

}  // namespace

std::string ToHocr(const Document& doc, const FormatOptions& options) { return HocrWriter(doc, options).Write(); }

}  // namespace pagestruct
