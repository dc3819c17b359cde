// Pixels of rendered pictures and screenshots, for the render tests.
#pragma once

#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pagestruct/document.h"
#include "render/scene.h"

namespace rendertest {

using pagestruct::render::Rgb;

// An RGB picture decoded from PNG bytes or a PNG file.
struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> px;
  Rgb At(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
  bool Ok() const { return width > 0; }
};

inline Picture FromSurface(cairo_surface_t* s) {
  Picture p;
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return p;
  cairo_surface_flush(s);
  p.width = cairo_image_surface_get_width(s);
  p.height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const cairo_format_t f = cairo_image_surface_get_format(s);
  p.px.resize(static_cast<size_t>(p.width) * p.height);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      uint32_t a = f == CAIRO_FORMAT_ARGB32 ? (v >> 24) : 255;
      auto un = [&](uint32_t c) { return static_cast<uint8_t>(a ? std::min<uint32_t>(255, c * 255 / a) : 255); };
      // Transparent pixels count as white: the page is white under them.
      Rgb c{un((v >> 16) & 255), un((v >> 8) & 255), un(v & 255)};
      if (a < 255) {
        auto over = [&](uint8_t ch) { return static_cast<uint8_t>((ch * a + 255 * (255 - a)) / 255); };
        c = Rgb{over(c.r), over(c.g), over(c.b)};
      }
      p.px[static_cast<size_t>(y) * p.width + x] = c;
    }
  }
  return p;
}

struct Reader {
  const std::string* bytes;
  size_t at = 0;
};
inline cairo_status_t ReadBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<Reader*>(closure);
  if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
  std::copy(r->bytes->data() + r->at, r->bytes->data() + r->at + length, data);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}

inline Picture DecodePng(const std::string& bytes) {
  Reader r{&bytes};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadBytes, &r);
  Picture p = FromSurface(s);
  cairo_surface_destroy(s);
  return p;
}

inline Picture LoadPng(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  Picture p = FromSurface(s);
  cairo_surface_destroy(s);
  return p;
}

// True when c leans the way colour does from grey: any translucent fill of
// colour over white, grey or black glyphs does, and other hues do not.
inline bool Tinted(Rgb c, Rgb colour, double minChroma = 12, double minCos = 0.98) {
  const double m = (c.r + c.g + c.b) / 3.0, n = (colour.r + colour.g + colour.b) / 3.0;
  const double a[3] = {c.r - m, c.g - m, c.b - m}, b[3] = {colour.r - n, colour.g - n, colour.b - n};
  const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  if (la < minChroma || lb == 0) return false;
  return (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb) >= minCos;
}

// The share of pixels in [x0,x1) x [y0,y1) (clipped) tinted by colour.
inline double TintedShare(const Picture& p, double x0, double y0, double x1, double y1, Rgb colour) {
  const int ax = std::max(0, static_cast<int>(std::floor(x0))), ay = std::max(0, static_cast<int>(std::floor(y0)));
  const int bx = std::min(p.width, static_cast<int>(std::ceil(x1))),
            by = std::min(p.height, static_cast<int>(std::ceil(y1)));
  int64_t n = 0, hit = 0;
  for (int y = ay; y < by; ++y)
    for (int x = ax; x < bx; ++x) {
      ++n;
      hit += Tinted(p.At(x, y), colour);
    }
  return n ? static_cast<double>(hit) / n : 0;
}

// The middle of a box, shrunk by a share of its size on every side.
struct Area {
  double x0, y0, x1, y1;
};
inline Area Inner(const pagestruct::Box& b, double scale, double share = 0.2) {
  const double w = b.right - b.left, h = b.bottom - b.top;
  return {(b.left + w * share) * scale, (b.top + h * share) * scale, (b.right - w * share) * scale,
          (b.bottom - h * share) * scale};
}

// A fresh folder under the system's temporary folder.
inline std::string TempDir(const std::string& stem) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  char* d = mkdtemp(tmpl.data());
  return d ? std::string(d) : std::string();
}

// Headless Chromium: PAGESTRUCT_CHROMIUM names it, else the first of
// chromium or chromium-browser on PATH; empty when there is none.
inline std::string FindChromium() {
  if (const char* env = std::getenv("PAGESTRUCT_CHROMIUM"); env && *env) return env;
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string dirs = path;
  for (const char* name : {"chromium", "chromium-browser"}) {
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      const std::string cand = dirs.substr(start, end - start) + "/" + name;
      if (end > start && access(cand.c_str(), X_OK) == 0) return cand;
      start = end + 1;
    }
  }
  return "";
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Loads url in a new headless profile and saves a width x height
// screenshot; false when Chromium fails or writes nothing.
inline bool Screenshot(const std::string& chromium, const std::string& url, int width, int height,
                       const std::string& png, const std::string& workDir) {
  const std::string profile = TempDir((std::filesystem::path(workDir) / "profile").string());
  std::string cmd = "timeout 120 " + Quote(chromium) +
                    " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                    " --disable-component-update --disable-sync --hide-scrollbars --force-device-scale-factor=1"
                    " --user-data-dir=" +
                    Quote(profile);
  // Chromium's sandbox refuses to start as root.
  if (geteuid() == 0) cmd += " --no-sandbox";
  cmd += " --window-size=" + std::to_string(width) + "," + std::to_string(height) + " --screenshot=" + Quote(png) +
         " " + Quote(url) + " >>" + Quote(workDir + "/chromium.log") + " 2>&1";
  std::filesystem::remove(png);
  const int rc = std::system(cmd.c_str());
  std::error_code ec;
  std::filesystem::remove_all(profile, ec);
  return rc == 0 && std::filesystem::exists(png);
}

inline std::string FileUrl(const std::string& path) { return "file://" + std::filesystem::absolute(path).string(); }

}  // namespace rendertest
