// The public entry points: a Document to SVG, PNG or PDF.
#include "pagestruct/render.h"

#include <unistd.h>

#include <cairo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "render/files.h"
#include "render/paint.h"
#include "render/scene.h"

namespace pagestruct {

namespace render {

bool WriteFileAtomic(const std::string& path, const std::string& bytes, std::string& error) {
  const std::string tmp = path + ".tmp-" + std::to_string(getpid());
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) {
      error = path + ": cannot write (" + std::strerror(errno) + ")";
      return false;
    }
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) {
      error = path + ": cannot write (" + std::strerror(errno) + ")";
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = path + ": cannot write (" + std::strerror(errno) + ")";
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

namespace {

bool CheckImage(const std::string& path, std::string& error) {
  if (path.empty()) return true;
  cairo_surface_t* img = cairo_image_surface_create_from_png(path.c_str());
  const cairo_status_t st = cairo_surface_status(img);
  cairo_surface_destroy(img);
  if (st == CAIRO_STATUS_SUCCESS) return true;
  error = path + ": cannot read the page image as PNG (" + cairo_status_to_string(st) + ")";
  return false;
}

bool RenderWith(const Document& doc, RenderFormat format, const RenderOptions& options, const std::string& href,
                std::string& out, std::string& error) {
  if (!(options.scale > 0) || options.scale > 16) {
    error = "scale " + std::to_string(options.scale) + " is outside (0, 16]";
    return false;
  }
  const Scene scene = BuildScene(doc, options);
  if (scene.pageWidth <= 0 || scene.pageHeight <= 0) {
    error = "the page has no size (width " + std::to_string(doc.page.width) + ", height " +
            std::to_string(doc.page.height) + ")";
    return false;
  }
  switch (format) {
    case RenderFormat::kSvg: {
      if (!CheckImage(options.image, error)) return false;
      SvgOptions so;
      so.imageHref = href;
      so.scale = options.scale;
      out = WriteSvg(scene, so);
      return true;
    }
    case RenderFormat::kPng: return PaintPng(scene, options.scale, out, error);
    case RenderFormat::kPdf: return PaintPdf(scene, options.scale, out, error);
  }
  return false;
}

}  // namespace

}  // namespace render

bool RenderFormatOf(const std::string& path, RenderFormat& format) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".svg") format = RenderFormat::kSvg;
  else if (ext == ".png") format = RenderFormat::kPng;
  else if (ext == ".pdf") format = RenderFormat::kPdf;
  else return false;
  return true;
}

bool Render(const Document& doc, RenderFormat format, const RenderOptions& options, std::string& out,
            std::string& error) {
  return render::RenderWith(doc, format, options, options.image, out, error);
}

bool RenderFile(const Document& doc, const std::string& path, const RenderOptions& options, std::string& error) {
  RenderFormat format;
  if (!RenderFormatOf(path, format)) {
    error = path + ": the picture's name must end in .svg, .png or .pdf";
    return false;
  }
  // The SVG finds its image relative to where it lies.
  std::string href = options.image;
  if (format == RenderFormat::kSvg && !href.empty()) {
    std::error_code ec;
    const auto dir = std::filesystem::absolute(std::filesystem::path(path), ec).parent_path();
    const auto img = std::filesystem::absolute(options.image, ec);
    const auto rel = std::filesystem::relative(img, dir, ec);
    href = !ec && !rel.empty() ? rel.generic_string() : img.generic_string();
  }
  std::string bytes;
  if (!render::RenderWith(doc, format, options, href, bytes, error)) {
    error = path + ": " + error;
    return false;
  }
  return render::WriteFileAtomic(path, bytes, error);
}

}  // namespace pagestruct
