/*
 * Turns a Scene into SVG text. WriteSvg walks the items once in list order and appends markup to a
 * single string, wrapping each run of items on the same layer in a group. Num, Hex and Paint
 * format numbers, colours and style attributes. ParagraphData adds the data attributes of
 * paragraph outlines, and EscapeXml cleans label text, tooltips and the image reference.
 * Coordinates stay in page pixels; scaling happens only in the root element's size.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/paint.h"

namespace pagestruct::render {

namespace {

std::string Num(double v) {
  char buf[32];
  // Whole values lose their decimals and others are cut to two, to keep the output short: 12 gives
  // "12", 0.6 gives "0.60".
  if (std::fabs(v - std::round(v)) < 1e-9)
    std::snprintf(buf, sizeof buf, "%.0f", v);
  else
    std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string Hex(Rgb c) {
  // Holds "#", six digits and the terminating null; 8-bit channels never need more. 230, 159, 0
  // gives "#e69f00".
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

// Each attribute starts with a space, so the result can follow directly after a closing quote.
std::string Paint(const Style& s) {
  std::string a;
  if (s.fillAlpha > 0) {
    a += " fill=\"" + Hex(s.fill) + "\"";
    if (s.fillAlpha < 1) a += " fill-opacity=\"" + Num(s.fillAlpha) + "\"";
  } else {
    // Has to be written out, since SVG fills shapes with black by default.
    a += " fill=\"none\"";
  }
  if (s.strokeAlpha > 0 && s.width > 0) {
    a += " stroke=\"" + Hex(s.stroke) + "\" stroke-width=\"" + Num(s.width) + "\"";
    if (s.strokeAlpha < 1) a += " stroke-opacity=\"" + Num(s.strokeAlpha) + "\"";
    // Gaps are 0.6 of the dash: a dash of 10 gives "10 6".
    if (s.dash > 0) a += " stroke-dasharray=\"" + Num(s.dash) + " " + Num(s.dash * 0.6) + "\"";
  }
  return a;
}

// The attributes a paragraph's outline carries for the report's inspector.
std::string ParagraphData(const Node& p) {
  int32_t lines = 0, chars = 0;
  for (const Node& l : p.children) {
    if (l.kind != NodeKind::kLine) continue;
    ++lines;
    // A child that is not a character counts as the number of its own children; nothing deeper is
    // looked at.
    for (const Node& c : l.children) chars += c.kind == NodeKind::kChar ? 1 : static_cast<int32_t>(c.children.size());
  }
  std::string a;
  // The order is stored from 0 and shown from 1.
  a += " data-order=\"" + std::to_string(p.order + 1) + "\"";
  a += std::string(" data-writing=\"") + (p.writing == Writing::kVertical ? "vertical" : "horizontal") + "\"";
  a += std::string(" data-continuity=\"") + ContinuityName(p.continuity) + "\"";
  a += std::string(" data-alignment=\"") + AlignmentName(p.alignment) + "\"";
  a += " data-start-gap=\"" + std::to_string(p.startGap) + "\"";
  a += " data-end-gap=\"" + std::to_string(p.endGap) + "\"";
  a += " data-indent=\"" + std::to_string(p.firstIndent) + "\"";
  a += " data-lines=\"" + std::to_string(lines) + "\"";
  a += " data-chars=\"" + std::to_string(chars) + "\"";
  a += " data-box=\"" + std::to_string(p.box.left) + "," + std::to_string(p.box.top) + "," +
       std::to_string(p.box.right) + "," + std::to_string(p.box.bottom) + "\"";
  return a;
}

}  // namespace

std::string EscapeXml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    uint32_t c = 0;
    size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, len = 4;
    } else {
      c = 0xFFFD;
    }
    if (len > 1) {
      // A cut-off or broken sequence gives one U+FFFD and consumes only its first byte, so
      // decoding resumes at the very next byte and a valid character there is kept.
      if (i + len > n) {
        c = 0xFFFD, len = 1;
      } else {
        for (size_t k = 1; k < len; ++k) {
          if ((s[i + k] & 0xC0) != 0x80) {
            c = 0xFFFD, len = 1;
            break;
          }
          // Each continuation byte adds six bits: E3 81 82 goes 0x3, 0xC1, 0x3042.
          c = (c << 6) | (s[i + k] & 0x3F);
        }
      }
    }
    i += len;
    // XML has no place for surrogates, most C0 controls, U+FFFE and U+FFFF.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF || c == 0xFFFE || c == 0xFFFF) c = 0xFFFD;
    // Carriage returns become spaces too, so CR LF comes out as a space and a newline.
    if (c < 0x20 && c != '\n' && c != '\t') c = ' ';
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: AppendUtf8(out, c);
    }
  }
  return out;
}

std::string WriteSvg(const Scene& scene, const SvgOptions& opt) {
  std::string o;
  o.reserve(1 << 16);
  if (opt.declaration) o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // Only width and height take the scale; the viewBox keeps page units. A canvas 2000 wide at
  // scale 0.5 gets width 1000 and viewBox width 2000, so no item coordinate needs scaling.
  o += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
       Num(std::round(scene.width * opt.scale)) + "\" height=\"" + Num(std::round(scene.height * opt.scale)) +
       "\" viewBox=\"0 0 " + Num(scene.width) + " " + Num(scene.height) + "\" class=\"pagestruct-page\">\n";
  o += "<style>text{font-family:'Noto Sans CJK JP','Noto Sans CJK KR','Noto Sans CJK SC',sans-serif}";
  // With pointer-events:all an unfilled outline reacts over its whole inside, not just on its
  // stroke.
  if (opt.pointerEvents) o += " .paragraph{pointer-events:all;cursor:help} .paragraph.hover{stroke-width:" +
                              Num(scene.unit * 5) + "}";
  o += "</style>\n";
  // kCount stands for no open group.
  Layer open = Layer::kCount;
  for (const Item& it : scene.items) {
    // Items of a layer must be adjacent in the list: a layer that came back later would open a
    // second group with the same id.
    if (it.layer != open) {
      if (open != Layer::kCount) o += "</g>\n";
      open = it.layer;
      o += std::string("<g id=\"layer-") + LayerId(open) + "\" class=\"layer\">\n";
    }
    switch (it.type) {
      case Item::Type::kRect: {
        o += std::string("<rect class=\"") + it.cls + "\" x=\"" + Num(it.x0) + "\" y=\"" + Num(it.y0) +
             "\" width=\"" + Num(it.x1 - it.x0) + "\" height=\"" + Num(it.y1 - it.y0) + "\"" + Paint(it.style);
        // The node is read through its pointer, so it must still be alive here. The title child is
        // the tooltip, which is why this rect needs a closing tag.
        if (it.node) {
          const Node& p = *it.node;
          o += ParagraphData(p) + "><title>" +
               EscapeXml("paragraph " + std::to_string(p.order + 1) + " (" + ContinuityName(p.continuity) + ", " +
                         AlignmentName(p.alignment) + ")\n" + p.Text()) +
               "</title></rect>\n";
        } else {
          o += "/>\n";
        }
        break;
      }
      case Item::Type::kLine:
        o += std::string("<line class=\"") + it.cls + "\" x1=\"" + Num(it.x0) + "\" y1=\"" + Num(it.y0) +
             "\" x2=\"" + Num(it.x1) + "\" y2=\"" + Num(it.y1) + "\"" + Paint(it.style) + "/>\n";
        break;
      case Item::Type::kArrow: {
        // The same head the cairo painter draws: a triangle on the end.
        const double dx = it.x1 - it.x0, dy = it.y1 - it.y0, len = std::hypot(dx, dy);
        // The head is six line widths long, at least 1, but never longer than the arrow itself.
        const double l = std::min(std::max(it.style.width * 6, 1.0), len);
        // A zero-length arrow gets a zero direction instead of a division by zero.
        const double ux = len > 0 ? dx / len : 0, uy = len > 0 ? dy / len : 0;
        // The shaft stops at the head's base, so a translucent line does not show through the
        // head. From 0,0 to 100,0 with width 2, the base is at 88,0 and its corners at 88,5.4 and
        // 88,-5.4.
        const double bx = it.x1 - ux * l, by = it.y1 - uy * l;
        o += std::string("<g class=\"") + it.cls + "\"><line x1=\"" + Num(it.x0) + "\" y1=\"" + Num(it.y0) +
             "\" x2=\"" + Num(bx) + "\" y2=\"" + Num(by) + "\"" + Paint(it.style) + "/>";
        // The default stroke alpha of 0 leaves the head without outline or dashes.
        Style head;
        head.fill = it.style.stroke;
        head.fillAlpha = it.style.strokeAlpha;
        o += "<polygon points=\"" + Num(it.x1) + "," + Num(it.y1) + " " + Num(bx - uy * l * 0.45) + "," +
             Num(by + ux * l * 0.45) + " " + Num(bx + uy * l * 0.45) + "," + Num(by - ux * l * 0.45) + "\"" +
             Paint(head) + "/></g>\n";
        break;
      }
      case Item::Type::kPolygon: {
        o += std::string("<polygon class=\"") + it.cls + "\" points=\"";
        // An unpaired last coordinate is dropped.
        for (size_t i = 0; i + 1 < it.points.size(); i += 2) {
          if (i) o += ' ';
          o += Num(it.points[i]) + "," + Num(it.points[i + 1]);
        }
        o += "\"" + Paint(it.style) + "/>\n";
        break;
      }
      case Item::Type::kLabel: {
        // Here x1 and y1 are a size, not a corner: centre 100,50 with 40 by 20 puts the rect at
        // 80,40. The group carries the class, so the text inside goes without.
        if (it.boxed) {
          o += std::string("<g class=\"") + it.cls + "\"><rect x=\"" + Num(it.x0 - it.x1 / 2) + "\" y=\"" +
               Num(it.y0 - it.y1 / 2) + "\" width=\"" + Num(it.x1) + "\" height=\"" + Num(it.y1) + "\"" +
               Paint(it.style) + "/>";
        }
        // Without text-anchor, SVG starts the text at x, which is what left alignment needs.
        o += std::string("<text") + (it.boxed ? "" : std::string(" class=\"") + it.cls + "\"") + " x=\"" +
             Num(it.x0) + "\" y=\"" + Num(it.y0) + "\" font-size=\"" + Num(it.size) + "\" fill=\"" +
             Hex(it.style.stroke) + "\"" + (it.leftAligned ? "" : " text-anchor=\"middle\"") +
             " dominant-baseline=\"central\">" + EscapeXml(it.text) + "</text>";
        o += it.boxed ? "</g>\n" : "\n";
        break;
      }
      case Item::Type::kImage:
        // The reference comes from the options, not from the scene's image path. It is written
        // twice because older viewers know only xlink:href.
        o += "<image class=\"image\" x=\"" + Num(it.x0) + "\" y=\"" + Num(it.y0) + "\" width=\"" +
             Num(it.x1 - it.x0) + "\" height=\"" + Num(it.y1 - it.y0) + "\" preserveAspectRatio=\"none\" href=\"" +
             EscapeXml(opt.imageHref) + "\" xlink:href=\"" + EscapeXml(opt.imageHref) + "\"/>\n";
        break;
    }
  }
  if (open != Layer::kCount) o += "</g>\n";
  o += "</svg>\n";
  return o;
}

}  // namespace pagestruct::render
