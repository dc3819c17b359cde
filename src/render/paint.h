// The two back-ends of a scene: cairo (PNG, PDF) and a hand-written SVG
// whose layers are groups and whose paragraphs are elements of their own,
// which the report's page view switches and inspects.
#pragma once

#include <cairo.h>

#include <mutex>
#include <string>

#include "render/scene.h"

namespace pagestruct::render {

// Draws the scene in page pixels onto cr. False when the background image
// cannot be read (error names it). Callers hold DrawingLock() for the
// life of cr.
bool Paint(cairo_t* cr, const Scene& scene, std::string& error);
std::mutex& DrawingLock();

// The page image as a cairo surface: PNG through cairo, anything else
// Leptonica reads (TIFF, JPEG, ...) through Leptonica. nullptr with error
// naming the file on failure; the caller destroys it.
cairo_surface_t* LoadImage(const std::string& path, std::string& error);

// A PNG of scale output pixels per page pixel, or a PDF page of physical
// size times scale, as file bytes.
bool PaintPng(const Scene& scene, double scale, std::string& out, std::string& error);
bool PaintPdf(const Scene& scene, double scale, std::string& out, std::string& error);

// The scene drawn onto a new ARGB image of scale pixels per page pixel
// (nullptr with error set on failure); the caller destroys it.
cairo_surface_t* PaintImage(const Scene& scene, double scale, std::string& error);

struct SvgOptions {
  std::string imageHref;  // where the SVG finds the background image
  bool declaration = true;  // the <?xml?> line (left out inline in HTML)
  double scale = 1.0;       // width and height attributes per page pixel
  bool pointerEvents = false;  // paragraphs catch the pointer (the report)
};
std::string WriteSvg(const Scene& scene, const SvgOptions& options);

// Text made safe for XML: markup escaped, control characters and broken
// UTF-8 replaced.
std::string EscapeXml(const std::string& text);

}  // namespace pagestruct::render
