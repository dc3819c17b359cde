// The picture of a page as a flat list of shapes in page pixels, each on a
// layer. The cairo painter (PNG, PDF) and the SVG writer draw the same
// list, so the forms agree shape for shape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pagestruct/document.h"
#include "pagestruct/render.h"

namespace pagestruct::render {

// Drawn in this order, so later layers lie on top.
enum class Layer : uint8_t {
  kImage,
  kText,
  kZones,
  kPictures,
  kTables,
  kArticles,
  kColumnSets,
  kColumns,
  kBlocks,
  kLines,
  kChars,
  kParagraphs,
  kContinuation,
  kOrder,
  kLegend,
  kCount,
};

// Short id ("zones") and the legend's wording.
const char* LayerId(Layer layer);
const char* LayerLabel(Layer layer);

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The Okabe-Ito palette.
namespace palette {
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kOrange{230, 159, 0};
inline constexpr Rgb kSkyBlue{86, 180, 233};
inline constexpr Rgb kBluishGreen{0, 158, 115};
inline constexpr Rgb kYellow{240, 228, 66};
inline constexpr Rgb kBlue{0, 114, 178};
inline constexpr Rgb kVermillion{213, 94, 0};
inline constexpr Rgb kReddishPurple{204, 121, 167};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kGrey{128, 128, 128};
}  // namespace palette

struct Style {
  Rgb stroke;
  double strokeAlpha = 0;  // 0: no outline
  double width = 0;        // page pixels
  double dash = 0;         // dash length in page pixels; 0: solid
  Rgb fill;
  double fillAlpha = 0;  // 0: no fill
};

struct Item {
  enum class Type : uint8_t {
    kRect,     // x0,y0 - x1,y1
    kLine,     // from x0,y0 to x1,y1
    kArrow,    // a line with a head at x1,y1
    kPolygon,  // points, closed
    kLabel,    // text centred on x0,y0 (or starting there when leftAligned), in the stroke colour
    kImage,    // the background image over x0,y0 - x1,y1
  };
  Type type = Type::kRect;
  Layer layer = Layer::kBlocks;
  Style style;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::vector<double> points;  // x, y, x, y, ...
  std::string text;            // label text (UTF-8)
  double size = 0;             // label font size in page pixels
  bool leftAligned = false;
  // Labels: a box of x1 by y1 centred behind the text, in style.fill and
  // outlined in style.stroke; the text takes the stroke colour.
  bool boxed = false;
  const Node* node = nullptr;  // the paragraph a paragraph outline stands for
  const char* cls = "";        // the kind's name, for the SVG's class
};

struct Scene {
  double pageWidth = 0, pageHeight = 0;
  double width = 0, height = 0;  // the canvas: the page and the legend beside it
  double unit = 1;               // line widths and text sizes scale with the page
  int32_t resolution = 300;
  std::string image;  // path of the background image, if any
  std::vector<Item> items;
};

// The legend's width in page pixels for a page of this size.
double LegendWidth(double pageWidth, double pageHeight);

Scene BuildScene(const Document& doc, const RenderOptions& options);

// The page image over the whole page, on the lowest layer.
Item PageImage(const Scene& scene);

// The colours a layer's main shapes use (for the report's key).
Style LayerStyle(Layer layer);

}  // namespace pagestruct::render
