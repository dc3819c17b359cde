/*
 * Turns an analysed document into a flat list of shapes, lines, labels and images that can be
 * drawn one after another. BuildScene sets up an empty scene and hands it to a Builder, which
 * fixes the sizes, walks the node tree for the boxes, adds the reading order and the legend, and
 * finally sorts everything by layer. The walk has to come before the other two, because it gathers
 * the paragraphs they number and count. Positions are in page pixels, while line widths and label
 * sizes are given in thousandths of the page's longer side, so they keep their proportion at any
 * resolution. The layer ids, labels and styles further down let a viewer describe and switch the
 * same layers.
 */
#include "render/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace pagestruct::render {

namespace {

using namespace palette;

// Sets no fill, so that part keeps the defaults of Style. Width and dash are in units and become
// pixels in Scaled; a dash of 0 means a solid line.
Style Outline(Rgb c, double width, double dash = 0, double alpha = 1) {
  Style s;
  s.stroke = c;
  s.strokeAlpha = alpha;
  s.width = width;
  s.dash = dash;
  return s;
}

// The counterpart of Outline: the stroke keeps the defaults of Style.
Style Fill(Rgb c, double alpha) {
  Style s;
  s.fill = c;
  s.fillAlpha = alpha;
  return s;
}

// Styles in units of Scene::unit (a thousandth of the page's longer side).
Style HeaderStyle() { return Fill(kSkyBlue, 0.40); }
// The zone fills are well below full alpha so that the page can be read through them.
Style FooterStyle() { return Fill(kBluishGreen, 0.35); }
Style TitleStyle() { return Fill(kOrange, 0.40); }
Style ArticleStyle() { return Outline(kReddishPurple, 5); }
Style ColumnSetStyle() { return Outline(kBlue, 3.5); }
Style ColumnStyle() { return Outline(kBlue, 1.5, 6); }
Style BlockStyle() { return Outline(kBlack, 1.5, 0, 0.85); }
Style TableStyle() { return Outline(kBluishGreen, 3); }
Style CellStyle() { return Outline(kBluishGreen, 1.2); }
// Has both a dashed outline and a fill, which neither helper gives alone, so the fill is added by
// hand.
Style PictureStyle() {
  Style s = Outline(kBlack, 1.5, 4);
  s.fill = kYellow;
  s.fillAlpha = 0.45;
  return s;
}
Style RuleStyle() { return Fill(kReddishPurple, 0.9); }
Style ParagraphStyle() { return Outline(kVermillion, 2); }
Style OrderStyle() { return Outline(kVermillion, 1.5, 0, 0.9); }
Style ContinuationStyle() {
  Style s = Outline(kBlack, 1);
  s.fill = kYellow;
  s.fillAlpha = 1;
  return s;
}
Style LineStyle() { return Outline(kSkyBlue, 1); }
Style CharStyle() { return Outline(kGrey, 0.6); }

// Works on a copy and leaves colours and alphas alone. Rect, Segment and Label call it themselves,
// so they must be given unscaled styles; code that builds a polygon by hand has to call it.
Style Scaled(Style s, double unit) {
  s.width *= unit;
  s.dash *= unit;
  return s;
}

// Made for a single Build on an empty scene. Paragraph items keep a pointer to their node, so the
// document must outlive the scene and its tree must not change while the scene is in use.
class Builder {
 public:
  Builder(const Document& doc, const RenderOptions& opt, Scene& scene) : doc_(doc), opt_(opt), s_(scene) {}

  void Build() {
    // A document without a page size falls back on the right and bottom edges of its root box,
    // with negative values taken as 0.
    s_.pageWidth = doc_.page.width > 0 ? doc_.page.width : std::max(0, doc_.root.box.right);
    s_.pageHeight = doc_.page.height > 0 ? doc_.page.height : std::max(0, doc_.root.box.bottom);
    s_.unit = std::max(s_.pageWidth, s_.pageHeight) / 1000.0;
    // A page without a size would scale every width and label to nothing. The page size itself
    // stays 0, which lets a caller notice it.
    if (s_.unit <= 0) s_.unit = 1;
    s_.resolution = doc_.page.resolution > 0 ? doc_.page.resolution : 300;
    // The legend widens the scene to the right, while pageWidth stays the width of the page
    // itself. Page coordinates are therefore the same with and without it.
    s_.width = s_.pageWidth + (opt_.legend ? LegendWidth(s_.pageWidth, s_.pageHeight) : 0);
    s_.height = s_.pageHeight;
    s_.image = opt_.image;

    Item page;
    page.type = Item::Type::kRect;
    page.layer = Layer::kImage;
    page.style = Fill(kWhite, 1);
    // Uses the full scene width, so the white also lies behind the legend.
    page.x1 = s_.width;
    page.y1 = s_.height;
    page.cls = "background";
    Add(page);
    if (!opt_.image.empty()) Add(PageImage(s_));
    Walk(doc_.root);
    // Needs the paragraphs that Walk collected, and leaves them sorted. The legend counts the same
    // list.
    Order();
    if (opt_.legend) Legend();
    // Items come in tree order, with the layers mixed, so they are put in the order of the Layer
    // values, lowest first. The sort must be stable: within a layer the background has to stay
    // before the page image, and a box before those of its children.
    std::stable_sort(s_.items.begin(), s_.items.end(),
                     [](const Item& a, const Item& b) { return a.layer < b.layer; });
  }

 private:
  void Add(Item it) { s_.items.push_back(std::move(it)); }

  // Grow is in units and moves every edge outwards, or inwards when negative. With a unit of 3.5
  // and a grow of 1, a box from 100 to 200 becomes 96.5 to 203.5.
  void Rect(Layer layer, const Box& b, Style style, double grow, const char* cls, const Node* node = nullptr) {
    Item it;
    it.type = Item::Type::kRect;
    it.layer = layer;
    it.style = Scaled(style, s_.unit);
    const double g = grow * s_.unit;
    it.x0 = b.left - g;
    it.y0 = b.top - g;
    it.x1 = b.right + g;
    it.y1 = b.bottom + g;
    it.cls = cls;
    it.node = node;
    Add(std::move(it));
  }

  // Both ends are in pixels and are not scaled, unlike the width and dash of the style.
  void Segment(Layer layer, double x0, double y0, double x1, double y1, Style style, bool arrow, const char* cls) {
    Item it;
    it.type = arrow ? Item::Type::kArrow : Item::Type::kLine;
    it.layer = layer;
    it.style = Scaled(style, s_.unit);
    it.x0 = x0;
    it.y0 = y0;
    it.x1 = x1;
    it.y1 = y1;
    it.cls = cls;
    Add(std::move(it));
  }

  // For a boxed label x0 and y0 are the centre, and x1 and y1 hold the width and height of the
  // box, not its far corner. Order relies on this to find where an arrow leaves the box.
  void Label(Layer layer, double x, double y, std::string text, double size, Style style, bool boxed,
             bool left, const char* cls) {
    Item it;
    it.type = Item::Type::kLabel;
    it.layer = layer;
    it.style = Scaled(style, s_.unit);
    it.x0 = x;
    it.y0 = y;
    it.text = std::move(text);
    it.size = size * s_.unit;
    it.boxed = boxed;
    it.leftAligned = left;
    if (boxed) {
      // Labels are short runs of digits: the box is sized from the count,
      // so every form draws the same box without measuring text.
      const double em = it.size;
      // The first term keeps a single digit in a square box. At 42 pixels, "7" gets 54.6 (its own
      // width would be 49.1), and "12" gets 75.2.
      it.x1 = std::max(em * 1.3, static_cast<double>(it.text.size()) * 0.62 * em + 0.55 * em);
      it.y1 = em * 1.3;
    }
    it.cls = cls;
    Add(std::move(it));
  }

  // Visits a node before its children, so within a layer the outer boxes come first. A node with
  // an empty box draws nothing, except a thin rule, but its children are still visited.
  void Walk(const Node& n) {
    const Box& b = n.box;
    const bool has = !b.Empty();
    switch (n.kind) {
      case NodeKind::kHeader:
        if (has) Rect(Layer::kZones, b, HeaderStyle(), 0, "header");
        break;
      case NodeKind::kFooter:
        if (has) Rect(Layer::kZones, b, FooterStyle(), 0, "footer");
        break;
      case NodeKind::kArticle:
        if (has) Rect(Layer::kArticles, b, ArticleStyle(), 7, "article");
        break;
      case NodeKind::kColumnSet:
        if (has) Rect(Layer::kColumnSets, b, ColumnSetStyle(), 4.5, "columnset");
        break;
      case NodeKind::kColumn:
        if (has) Rect(Layer::kColumns, b, ColumnStyle(), 2.5, "column");
        break;
      case NodeKind::kTitle:
        // Drawn in two layers, as a zone and as a block, so a title still shows when one of them
        // is switched off.
        if (has) {
          Rect(Layer::kZones, b, TitleStyle(), 0, "title");
          Rect(Layer::kBlocks, b, BlockStyle(), 1, "block");
        }
        break;
      case NodeKind::kTextBlock:
        if (has) Rect(Layer::kBlocks, b, BlockStyle(), 1, "block");
        break;
      case NodeKind::kTable:
        if (has) Rect(Layer::kTables, b, TableStyle(), 1, "table");
        break;
      case NodeKind::kCell:
        if (has) Rect(Layer::kTables, b, CellStyle(), 0, "cell");
        break;
      case NodeKind::kPicture:
        if (has) {
          Rect(Layer::kPictures, b, PictureStyle(), 0, "picture");
          // Two diagonals tell a picture from the other boxes even where its fill is hard to see.
          Style cross = Outline(kBlack, 1, 0, 0.6);
          Segment(Layer::kPictures, b.left, b.top, b.right, b.bottom, cross, false, "picture");
          Segment(Layer::kPictures, b.right, b.top, b.left, b.bottom, cross, false, "picture");
        }
        break;
      case NodeKind::kRule:
        // Also lets through a rule with no thickness in one direction, which the empty test may
        // reject. One with no extent in either direction is skipped.
        if (has || b.right > b.left || b.bottom > b.top) {
          // A rule may be a single pixel thick: give it enough to be seen.
          Box r = b;
          // Two units, rounded up to whole pixels: with a unit of 3.5 this is 7, so a rule from
          // 500 to 501 is drawn from 500 to 507.
          const int32_t min = static_cast<int32_t>(std::ceil(2 * s_.unit));
          // In 64 bits: a rule may lie at the end of the 32-bit plane.
          const auto grown = [min](int32_t from) {
            return static_cast<int32_t>(std::min<int64_t>(int64_t{from} + min, INT32_MAX));
          };
          // The subtraction is widened as well, since the distance between two 32-bit edges may
          // not fit in 32 bits. The rule grows to the bottom and right, and its top left corner
          // stays.
          if (int64_t{r.bottom} - r.top < min) r.bottom = grown(r.top);
          if (int64_t{r.right} - r.left < min) r.right = grown(r.left);
          Rect(Layer::kPictures, r, RuleStyle(), 0, "rule");
        }
        break;
      case NodeKind::kParagraph:
        // Drawn one unit inside its box, which keeps it apart from the block's frame one unit
        // outside. The node goes along with the item so that a writer can reach the paragraph's
        // attributes.
        if (has) {
          Rect(Layer::kParagraphs, b, ParagraphStyle(), -1, "paragraph", &n);
          paragraphs_.push_back(&n);
        }
        break;
      case NodeKind::kLine:
        if (has && opt_.lines) Rect(Layer::kLines, b, LineStyle(), 0, "line");
        break;
      case NodeKind::kChar:
        if (has && opt_.chars) Rect(Layer::kChars, b, CharStyle(), 0, "char");
        // Characters are drawn as text just when there is no page image to show them. Codes up to
        // 0x20, the space and the control characters, leave no mark and are skipped.
        if (has && opt_.text && opt_.image.empty() && n.code > 0x20) {
          std::string t;
          AppendUtf8(t, n.code);
          Item it;
          it.type = Item::Type::kLabel;
          it.layer = Layer::kText;
          it.style.stroke = Rgb{150, 150, 150};
          it.style.strokeAlpha = 1;
          // In doubles: boxes may lie anywhere in the 32-bit plane.
          it.x0 = (double(b.left) + b.right) / 2.0;
          it.y0 = (double(b.top) + b.bottom) / 2.0;
          // Sized from the longer side, so a narrow character is not drawn too small: a box of 40
          // by 50 gives 46.
          it.size = std::max(double(b.right) - b.left, double(b.bottom) - b.top) * 0.92;
          it.text = std::move(t);
          it.cls = "char";
          Add(std::move(it));
        }
        break;
      default:
        break;
    }
    for (const Node& c : n.children) Walk(c);
  }

  // Numbers at each paragraph's start, arrows from one to the next, and a
  // mark on every open end. A horizontal paragraph starts at its top left;
  // a vertical one at its top right, its lines running on leftwards.
  void Order() {
    std::stable_sort(paragraphs_.begin(), paragraphs_.end(), [](const Node* a, const Node* b) {
      // Paragraphs without an order, marked by a negative value, go to the end: 2, -1, 0 becomes
      // 0, 2, -1. Equal values keep the order of the tree.
      if ((a->order < 0) != (b->order < 0)) return b->order < 0;
      return a->order < b->order;
    });
    // Arrows join the numbers, which sit at the paragraphs' starts, so they
    // run along the margin between stacked paragraphs and right to left
    // across the tops of vertical ones, clear of the text.
    const double size = 12;
    // The distance from the paragraph's corner to the centre of its number, 9 units. Half the
    // label's height is 7.8 units, so the box lies just inside the paragraph.
    const double half = size * 0.75 * s_.unit;
    // Holds copies, because the marks and arrows added below make the scene's list grow, and
    // references into it would then dangle.
    std::vector<Item> labels;
    for (size_t i = 0; i < paragraphs_.size(); ++i) {
      const Node& p = *paragraphs_[i];
      const Box& b = p.box;
      const bool vertical = p.writing == Writing::kVertical;
      const double x = vertical ? b.right - half : b.left + half;
      const double y = b.top + half;
      Style st = Outline(kVermillion, 1.2);
      st.fill = kWhite;
      st.fillAlpha = 0.92;
      // Orders count from 0 and are shown from 1. A paragraph without one shows its place in the
      // sorted list, so after orders 0 and 1 it gets 3.
      const int32_t number = p.order >= 0 ? p.order + 1 : static_cast<int32_t>(i) + 1;
      Label(Layer::kOrder, x, y, std::to_string(number), size, st, true, false, "order");
      // Has to follow the Label call directly, while the number is still the last item in the
      // scene.
      labels.push_back(s_.items.back());
      if (!p.startsHere) Mark(b, vertical, true, half);
      if (!p.endsHere) Mark(b, vertical, false, half);
    }
    const Style order = OrderStyle();
    const double gap = 2 * s_.unit;
    for (size_t i = 0; i + 1 < labels.size(); ++i) {
      const Item& a = labels[i];
      const Item& b = labels[i + 1];
      const double dx = b.x0 - a.x0, dy = b.y0 - a.y0;
      // The fraction of the way at which the segment leaves a label's box.
      auto exit = [&](const Item& l) {
        // Half the box plus the gap, as a share of the distance: a box 40 wide with a gap of 5 and
        // a distance of 100 gives 0.25. With no distance in a direction the segment can't leave by
        // that side, so a huge value leaves the choice to the other.
        const double tx = dx != 0 ? (l.x1 / 2 + gap) / std::fabs(dx) : 1e9;
        const double ty = dy != 0 ? (l.y1 / 2 + gap) / std::fabs(dy) : 1e9;
        return std::min(tx, ty);
      };
      const double t0 = exit(a), t1 = exit(b);
      // Also covers two numbers at the same point, where both shares are huge, so no arrow is
      // drawn for them.
      if (t0 + t1 >= 1) continue;  // the numbers touch: nothing to point along
      // Shortened at both ends, from the edge of one number's box to the edge of the next, so the
      // arrow head is not hidden under the number.
      Segment(Layer::kOrder, a.x0 + dx * t0, a.y0 + dy * t0, b.x0 - dx * t1, b.y0 - dy * t1, order, true, "arrow");
    }
  }

  // A triangle pointing the way the lines advance (down for horizontal
  // text, left for vertical): at the end corner of a paragraph that runs
  // on, and beside the number of one that continues from before.
  void Mark(const Box& b, bool vertical, bool atStart, double half) {
    const double a = 9 * s_.unit;
    double cx, cy;
    if (atStart) {
      // The number takes up two halves, 18 units, from the corner. The mark's centre lies 7.2
      // units beyond it, to the right for horizontal text and below for vertical.
      cx = vertical ? b.right - half : b.left + 2 * half + 0.8 * a;
      cy = vertical ? b.top + 2 * half + 0.8 * a : b.top + half;
    } else {
      // The last line ends at the bottom right in horizontal text and at the bottom left in
      // vertical text, where the lines advance leftwards.
      cx = vertical ? b.left + a : b.right - a;
      cy = b.bottom - a;
    }
    Item it;
    it.type = Item::Type::kPolygon;
    it.layer = Layer::kContinuation;
    it.style = Scaled(ContinuationStyle(), s_.unit);
    it.cls = atStart ? "continued-from" : "continues";
    // The tip is the last point in both shapes. As y grows downwards, adding to it points the
    // horizontal mark down.
    if (!vertical)
      it.points = {cx - a * 0.6, cy - a * 0.5, cx + a * 0.6, cy - a * 0.5, cx, cy + a * 0.6};
    else
      it.points = {cx + a * 0.5, cy - a * 0.6, cx + a * 0.5, cy + a * 0.6, cx - a * 0.6, cy};
    Add(std::move(it));
  }

  // Fills the strip to the right of the page from the top, with y as the running position, so a
  // row added anywhere pushes the later ones down. Everything goes in the legend layer, clear of
  // the page's own layers.
  void Legend() {
    const double u = s_.unit;
    const double x = s_.pageWidth + 12 * u;
    double y = 16 * u;
    Label(Layer::kLegend, x, y, "pagestruct", 14, Outline(kBlack, 0), false, true, "legend");
    y += 20 * u;
    char info[96];
    bool vertical = false;
    int32_t v = 0, h = 0;
    // The direction shown is that of the majority of paragraphs. A tie, or a page with no
    // paragraphs, reads as horizontal.
    for (const Node* p : paragraphs_) (p->writing == Writing::kVertical ? v : h)++;
    vertical = v > h;
    // The degree sign is spelled as its two UTF-8 bytes, so it does not depend on the encoding of
    // the source.
    std::snprintf(info, sizeof info, "%s, skew %.2f\xC2\xB0", vertical ? "vertical, right to left" : "horizontal",
                  doc_.page.skewDegrees);
    Label(Layer::kLegend, x, y, info, 9, Outline(kBlack, 0), false, true, "legend");
    y += 14 * u;
    if (doc_.result != kDocOk) {
      std::snprintf(info, sizeof info, "analysis failed: result %d", doc_.result);
      Label(Layer::kLegend, x, y, info, 9, Outline(kVermillion, 0), false, true, "legend");
      y += 14 * u;
    }
    y += 8 * u;
    struct Entry {
      const char* label;
      Style style;
      int shape;  // 0 box, 1 arrow, 2 numbered box, 3 triangle, 4 crossed box
    };
    // The samples come from the same style functions as the page, so a changed colour shows up
    // here by itself. These rows are listed whether or not the page has such a node.
    std::vector<Entry> entries = {
        {"running header", HeaderStyle(), 0},
        {"running footer", FooterStyle(), 0},
        {"title", TitleStyle(), 0},
        {"article", ArticleStyle(), 0},
        {"column set", ColumnSetStyle(), 0},
        {"column", ColumnStyle(), 0},
        {"block", BlockStyle(), 0},
        {"paragraph", ParagraphStyle(), 0},
        {"reading order", OrderStyle(), 2},
        {"continues / continued", ContinuationStyle(), 3},
        {"table", TableStyle(), 0},
        {"table cell", CellStyle(), 0},
        {"picture", PictureStyle(), 4},
        {"rule", RuleStyle(), 5},
    };
    // Lines and character boxes are drawn on request, so their rows appear under the same options
    // that Walk tests.
    if (opt_.lines) entries.push_back({"line", LineStyle(), 0});
    if (opt_.chars) entries.push_back({"character", CharStyle(), 0});
    // A sample is 30 by 14 units and rows are 22 apart, which leaves 8 units between samples.
    const double sw = 30 * u, sh = 14 * u;
    for (const Entry& e : entries) {
      // Rect takes a box in whole pixels, so the sample's edges are cut to integers here; the
      // arrow, the triangle and the text use the exact position.
      Box box{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + sw),
              static_cast<int32_t>(y + sh)};
      switch (e.shape) {
        case 0:
        case 4:
          Rect(Layer::kLegend, box, e.style, 0, "legend");
          if (e.shape == 4)
            Segment(Layer::kLegend, box.left, box.top, box.right, box.bottom, Outline(kBlack, 1, 0, 0.6), false,
                    "legend");
          break;
        // A bar 2 units high across the middle of the sample: with a unit of 3.5 it runs from 21
        // to 28 pixels below the top.
        case 5: {
          Box r{box.left, box.top + static_cast<int32_t>(sh / 2 - u), box.right,
                box.top + static_cast<int32_t>(sh / 2 + u)};
          Rect(Layer::kLegend, r, e.style, 0, "legend");
          break;
        }
        case 2: {
          // A small copy of what Order draws: an arrow with a boxed number near its tail.
          Segment(Layer::kLegend, x, y + sh / 2, x + sw, y + sh / 2, e.style, true, "legend");
          Style st = Outline(kVermillion, 1.2);
          st.fill = kWhite;
          st.fillAlpha = 0.92;
          Label(Layer::kLegend, x + 6 * u, y + sh / 2, "1", 9, st, true, false, "legend");
          break;
        }
        case 3: {
          Item it;
          it.type = Item::Type::kPolygon;
          it.layer = Layer::kLegend;
          it.style = Scaled(e.style, u);
          it.points = {x + sw / 2 - 6 * u, y + 2 * u, x + sw / 2 + 6 * u, y + 2 * u, x + sw / 2, y + sh - 1 * u};
          it.cls = "legend";
          Add(std::move(it));
          break;
        }
      }
      // The text starts 50 units from the page's edge, counting the margin of 12, the sample and a
      // space of 8. That leaves 140 of the 190 units of LegendWidth for the longest label.
      Label(Layer::kLegend, x + sw + 8 * u, y + sh / 2, e.label, 10, Outline(kBlack, 0), false, true, "legend");
      y += 22 * u;
    }
  }

  const Document& doc_;
  const RenderOptions& opt_;
  Scene& s_;
  // Filled by Walk in tree order and then sorted by Order. The pointers lead into the document's
  // own tree and are not owned.
  std::vector<const Node*> paragraphs_;
};

}  // namespace

// Names for use in markup, as in the report's checkboxes and the hide list of its page address, so
// changing one breaks links that use it. The count and values outside the enum give an empty
// string.
const char* LayerId(Layer layer) {
  switch (layer) {
    case Layer::kImage: return "image";
    case Layer::kText: return "text";
    case Layer::kZones: return "zones";
    case Layer::kPictures: return "pictures";
    case Layer::kTables: return "tables";
    case Layer::kArticles: return "articles";
    case Layer::kColumnSets: return "columnsets";
    case Layer::kColumns: return "columns";
    case Layer::kBlocks: return "blocks";
    case Layer::kLines: return "lines";
    case Layer::kChars: return "chars";
    case Layer::kParagraphs: return "paragraphs";
    case Layer::kContinuation: return "continuation";
    case Layer::kOrder: return "order";
    case Layer::kLegend: return "legend";
    case Layer::kCount: break;
  }
  return "";
}

// The wording for people, kept apart from the ids so that it can change freely. A new layer needs
// a case in both functions.
const char* LayerLabel(Layer layer) {
  switch (layer) {
    case Layer::kImage: return "page image";
    case Layer::kText: return "characters (text)";
    case Layer::kZones: return "header, footer, title zones";
    case Layer::kPictures: return "pictures and rules";
    case Layer::kTables: return "tables and cells";
    case Layer::kArticles: return "articles";
    case Layer::kColumnSets: return "column sets";
    case Layer::kColumns: return "columns";
    case Layer::kBlocks: return "blocks";
    case Layer::kLines: return "lines";
    case Layer::kChars: return "character boxes";
    case Layer::kParagraphs: return "paragraphs";
    case Layer::kContinuation: return "continuation marks";
    case Layer::kOrder: return "reading order";
    case Layer::kLegend: return "legend";
    case Layer::kCount: break;
  }
  return "";
}

// One style to stand for a whole layer. Where a layer mixes several, it is that of one of them:
// headers for the zones, pictures for the rules, tables for the cells. Widths are still in units,
// and layers without a style of their own get a thin grey outline.
Style LayerStyle(Layer layer) {
  switch (layer) {
    case Layer::kZones: return HeaderStyle();
    case Layer::kPictures: return PictureStyle();
    case Layer::kTables: return TableStyle();
    case Layer::kArticles: return ArticleStyle();
    case Layer::kColumnSets: return ColumnSetStyle();
    case Layer::kColumns: return ColumnStyle();
    case Layer::kBlocks: return BlockStyle();
    case Layer::kLines: return LineStyle();
    case Layer::kChars: return CharStyle();
    case Layer::kParagraphs: return ParagraphStyle();
    case Layer::kContinuation: return ContinuationStyle();
    case Layer::kOrder: return OrderStyle();
    default: return Outline(kGrey, 1);
  }
}

// Covers the page without the legend strip. The item names no file, so the same item serves for
// the input image here and for the report's own PNG there.
Item PageImage(const Scene& scene) {
  Item img;
  img.type = Item::Type::kImage;
  img.layer = Layer::kImage;
  img.x1 = scene.pageWidth;
  img.y1 = scene.pageHeight;
  img.cls = "image";
  return img;
}

// 190 units, worked out from the page size directly because callers may need it before there is a
// scene. A page of 2400 by 3500 gets 665 pixels.
double LegendWidth(double pageWidth, double pageHeight) { return 190 * std::max(pageWidth, pageHeight) / 1000.0; }

// The Builder is gone when this returns, but the scene still points at the document's paragraphs,
// so keep the document as long as the scene.
Scene BuildScene(const Document& doc, const RenderOptions& options) {
  Scene s;
  Builder(doc, options, s).Build();
  return s;
}

}  // namespace pagestruct::render
