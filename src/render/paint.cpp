#include "render/paint.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <allheaders.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define PAGESTRUCT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PAGESTRUCT_ASAN 1
#endif
#endif

#ifdef PAGESTRUCT_ASAN
// Fontconfig keeps its configuration and font patterns for the life of the
// process (pango's default font map holds them), and cairo 1.16 drops a
// buffer while it finishes a PDF with text: the leak checker would report
// both at exit in every program that draws. Only a whole library can be
// named: their frames have no frame pointers, so the stacks stop there.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libcairo.so\n"; }
#endif

namespace pagestruct::render {

namespace {

constexpr const char* kFontFamily = "Noto Sans CJK JP, Noto Sans CJK KR, Noto Sans CJK SC, sans-serif";

void SetColour(cairo_t* cr, Rgb c, double alpha) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

void StrokeStyle(cairo_t* cr, const Style& s) {
  SetColour(cr, s.stroke, s.strokeAlpha);
  cairo_set_line_width(cr, s.width > 0 ? s.width : 1);
  if (s.dash > 0) {
    const double d[2] = {s.dash, s.dash * 0.6};
    cairo_set_dash(cr, d, 2, 0);
  } else {
    cairo_set_dash(cr, nullptr, 0, 0);
  }
}

void FillAndStroke(cairo_t* cr, const Style& s) {
  if (s.fillAlpha > 0) {
    SetColour(cr, s.fill, s.fillAlpha);
    if (s.strokeAlpha > 0 && s.width > 0)
      cairo_fill_preserve(cr);
    else
      cairo_fill(cr);
  }
  if (s.strokeAlpha > 0 && s.width > 0) {
    StrokeStyle(cr, s);
    cairo_stroke(cr);
  }
  cairo_new_path(cr);
}

// Arrow heads: a triangle on the end point, the line stopping at its base.
struct Head {
  double bx, by;  // the base's centre
  double lx, ly, rx, ry;
};
Head ArrowHead(const Item& it) {
  const double dx = it.x1 - it.x0, dy = it.y1 - it.y0;
  const double len = std::hypot(dx, dy);
  const double h = std::max(it.style.width * 6, 1.0);
  Head head{};
  if (len <= 0) return Head{it.x1, it.y1, it.x1, it.y1, it.x1, it.y1};
  const double ux = dx / len, uy = dy / len;
  const double l = std::min(h, len);
  head.bx = it.x1 - ux * l;
  head.by = it.y1 - uy * l;
  head.lx = head.bx - uy * l * 0.45;
  head.ly = head.by + ux * l * 0.45;
  head.rx = head.bx + uy * l * 0.45;
  head.ry = head.by - ux * l * 0.45;
  return head;
}

class TextPainter {
 public:
  // PDF text goes out as glyph outlines: cairo 1.16's font subsetting
  // aborts the process on some pages with many glyphs at small sizes, and
  // the picture's text is a drawing of the page, not text to copy.
  explicit TextPainter(cairo_t* cr)
      : cr_(cr),
        layout_(pango_cairo_create_layout(cr)),
        asPaths_(cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_PDF) {
    // Unhinted metrics: a glyph's size must not depend on the output scale.
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout_), fo);
    cairo_font_options_destroy(fo);
    desc_ = pango_font_description_from_string(kFontFamily);
  }
  ~TextPainter() {
    pango_font_description_free(desc_);
    g_object_unref(layout_);
  }
  TextPainter(const TextPainter&) = delete;
  TextPainter& operator=(const TextPainter&) = delete;

  void Draw(const Item& it) {
    // Pango sizes are ints of 1/1024 points: larger type than that is no text.
    if (it.text.empty() || !(it.size > 0) || it.size * PANGO_SCALE > 1e9) return;
    if (it.size != size_) {
      size_ = it.size;
      pango_font_description_set_absolute_size(desc_, size_ * PANGO_SCALE);
      pango_layout_set_font_description(layout_, desc_);
    }
    pango_layout_set_text(layout_, it.text.c_str(), -1);
    pango_cairo_update_layout(cr_, layout_);
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout_, &ink, &logical);
    const double w = logical.width / double(PANGO_SCALE), h = logical.height / double(PANGO_SCALE);
    if (it.boxed) {
      cairo_rectangle(cr_, it.x0 - it.x1 / 2, it.y0 - it.y1 / 2, it.x1, it.y1);
      FillAndStroke(cr_, it.style);
    }
    double x = it.leftAligned ? it.x0 : it.x0 - w / 2;
    double y = it.y0 - h / 2;
    if (!it.leftAligned && !it.boxed) {
      // Page glyphs: centre the ink, not the line box, on the character's box.
      x = it.x0 - (ink.x + ink.width / 2.0) / PANGO_SCALE;
      y = it.y0 - (ink.y + ink.height / 2.0) / PANGO_SCALE;
    }
    SetColour(cr_, it.style.stroke, it.style.strokeAlpha > 0 ? it.style.strokeAlpha : 1);
    cairo_move_to(cr_, x, y);
    if (asPaths_) {
      pango_cairo_layout_path(cr_, layout_);
      cairo_fill(cr_);
    } else {
      pango_cairo_show_layout(cr_, layout_);
    }
    cairo_new_path(cr_);
  }

 private:
  cairo_t* cr_;
  PangoLayout* layout_;
  bool asPaths_;
  PangoFontDescription* desc_;
  double size_ = 0;
};

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

cairo_surface_t* LoadImage(const std::string& path, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = path + ": cannot open the page image";
    return nullptr;
  }
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) return png;
  cairo_surface_destroy(png);
  // Scans come as TIFF and JPEG too: Leptonica reads those.
  // Asked first, so Leptonica does not print its own complaint about a
  // file that is no picture.
  l_int32 format = IFF_UNKNOWN;
  PIX* pix = findFileFormat(path.c_str(), &format) == 0 && format != IFF_UNKNOWN ? pixRead(path.c_str()) : nullptr;
  PIX* rgb = pix ? pixConvertTo32(pix) : nullptr;
  pixDestroy(&pix);
  if (!rgb) {
    error = path + ": cannot read the page image (not a PNG, JPEG, TIFF or other picture Leptonica reads)";
    return nullptr;
  }
  const int w = pixGetWidth(rgb), h = pixGetHeight(rgb);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    pixDestroy(&rgb);
    error = path + ": the page image is too large (" + std::to_string(w) + " by " + std::to_string(h) + ")";
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const l_uint32* src = pixGetData(rgb);
  const int wpl = pixGetWpl(rgb);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) row[x] = src[static_cast<size_t>(y) * wpl + x] >> 8;  // RRGGBBAA to xRGB
  }
  cairo_surface_mark_dirty(s);
  pixDestroy(&rgb);
  return s;
}

// Cairo 1.16's font caches deadlock when two threads lay out text at once
// (its scaled-font and glyph-cache locks are taken in either order), so
// one picture is drawn at a time in the process, from its context's birth
// to its death (a PDF's font subsets are written when it finishes);
// building scenes, writing SVG and encoding PNG stay parallel.
std::mutex& DrawingLock() {
  static std::mutex m;
  return m;
}

bool Paint(cairo_t* cr, const Scene& scene, std::string& error) {
  TextPainter text(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  for (const Item& it : scene.items) {
    switch (it.type) {
      case Item::Type::kRect:
        cairo_rectangle(cr, it.x0, it.y0, it.x1 - it.x0, it.y1 - it.y0);
        FillAndStroke(cr, it.style);
        break;
      case Item::Type::kLine:
        cairo_move_to(cr, it.x0, it.y0);
        cairo_line_to(cr, it.x1, it.y1);
        StrokeStyle(cr, it.style);
        cairo_stroke(cr);
        break;
      case Item::Type::kArrow: {
        const Head h = ArrowHead(it);
        cairo_move_to(cr, it.x0, it.y0);
        cairo_line_to(cr, h.bx, h.by);
        StrokeStyle(cr, it.style);
        cairo_stroke(cr);
        cairo_move_to(cr, it.x1, it.y1);
        cairo_line_to(cr, h.lx, h.ly);
        cairo_line_to(cr, h.rx, h.ry);
        cairo_close_path(cr);
        SetColour(cr, it.style.stroke, it.style.strokeAlpha);
        cairo_fill(cr);
        break;
      }
      case Item::Type::kPolygon:
        for (size_t i = 0; i + 1 < it.points.size(); i += 2) {
          if (i == 0)
            cairo_move_to(cr, it.points[0], it.points[1]);
          else
            cairo_line_to(cr, it.points[i], it.points[i + 1]);
        }
        cairo_close_path(cr);
        FillAndStroke(cr, it.style);
        break;
      case Item::Type::kLabel:
        text.Draw(it);
        break;
      case Item::Type::kImage: {
        cairo_surface_t* img = LoadImage(scene.image, error);
        if (!img) return false;
        const int w = cairo_image_surface_get_width(img), h = cairo_image_surface_get_height(img);
        if (w > 0 && h > 0) {
          cairo_save(cr);
          cairo_translate(cr, it.x0, it.y0);
          cairo_scale(cr, (it.x1 - it.x0) / w, (it.y1 - it.y0) / h);
          cairo_set_source_surface(cr, img, 0, 0);
          cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
          cairo_paint(cr);
          cairo_restore(cr);
        }
        cairo_surface_destroy(img);
        break;
      }
    }
  }
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    error = std::string("drawing failed: ") + cairo_status_to_string(cairo_status(cr));
    return false;
  }
  return true;
}

cairo_surface_t* PaintImage(const Scene& scene, double scale, std::string& error) {
  const int w = std::max(1, static_cast<int>(std::lround(scene.width * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(scene.height * scale)));
  if (static_cast<double>(w) * h > 400e6) {
    error = "the picture would be " + std::to_string(w) + " by " + std::to_string(h) + " pixels: too large";
    return nullptr;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    error = std::string("cannot make the picture: ") + cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return nullptr;
  }
  bool ok;
  {
    std::lock_guard<std::mutex> lock(DrawingLock());
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    ok = Paint(cr, scene, error);
    cairo_destroy(cr);
  }
  if (!ok) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  return surface;
}

bool PaintPng(const Scene& scene, double scale, std::string& out, std::string& error) {
  cairo_surface_t* surface = PaintImage(scene, scale, error);
  if (!surface) return false;
  out.clear();
  const cairo_status_t st = cairo_surface_write_to_png_stream(surface, AppendBytes, &out);
  cairo_surface_destroy(surface);
  if (st != CAIRO_STATUS_SUCCESS) {
    error = std::string("cannot encode the PNG: ") + cairo_status_to_string(st);
    return false;
  }
  return true;
}

bool PaintPdf(const Scene& scene, double scale, std::string& out, std::string& error) {
  out.clear();
  const double points = 72.0 / scene.resolution * scale;
  std::lock_guard<std::mutex> lock(DrawingLock());
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(AppendBytes, &out, scene.width * points, scene.height * points);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "pagestruct");
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, points, points);
  bool ok = Paint(cr, scene, error);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (ok && cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    const cairo_status_t st = cairo_surface_status(surface);
    error = st == CAIRO_STATUS_INVALID_SIZE ? std::string("the page is too large for a PDF")
                                            : std::string("cannot write the PDF: ") + cairo_status_to_string(st);
    ok = false;
  }
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace pagestruct::render
