// The public entry points: a Document to SVG, PNG or PDF.
#include "pagestruct/render.h"

#include <sys/stat.h>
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

// The temporary name sits beside path, so the rename stays in one directory and swaps the finished
// file in as a single step. Until then an existing file at path keeps its old bytes, and each
// failure on the temporary route after the open removes the temporary.
bool WriteFileAtomic(const std::string& path, const std::string& bytes, std::string& error) {
  // A device or FIFO is written in place: renaming a file over it would
  // replace the node itself.
  struct stat st;
  // A path that does not exist yet makes stat fail, so it counts as not special and takes the
  // temporary route.
  const bool special = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  const std::string tmp = special ? path : path + ".tmp-" + std::to_string(getpid());
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) {
      error = path + ": cannot write (" + std::strerror(errno) + ")";
      return false;
    }
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so a full disk may show only here; the stream is tested
    // after the close and before the rename.
    f.close();
    if (!f) {
      error = path + ": cannot write (" + std::strerror(errno) + ")";
      if (!special) std::remove(tmp.c_str());
      return false;
    }
  }
  if (special) return true;
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    // The message is built before remove, which may overwrite errno.
    error = path + ": cannot write (" + std::strerror(errno) + ")";
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

namespace {

// Decodes the whole image and drops it again. An SVG only links to its picture, so without this an
// unreadable file would still give a successful render. An empty path means no image and passes.
bool CheckImage(const std::string& path, std::string& error) {
  if (path.empty()) return true;
  cairo_surface_t* img = LoadImage(path, error);
  if (!img) return false;
  cairo_surface_destroy(img);
  return true;
}

// Browsers show these in an SVG; other images go in as PNG data.
bool BrowserShows(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif" || ext == ".webp";
}

// Each three bytes become four characters of six bits. A rest of one byte gives two characters and
// two '=', a rest of two gives three and one: the single byte 0x4D becomes 0x4D0000, whose top
// groups are 19 and 16, so "TQ==".
std::string Base64(const std::string& bytes) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += k[v >> 18], out += k[(v >> 12) & 63], out += k[(v >> 6) & 63], out += k[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
    out += k[v >> 18], out += k[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A data: URL of the image as PNG.
bool ImageAsData(const std::string& path, std::string& url, std::string& error) {
  cairo_surface_t* img = LoadImage(path, error);
  if (!img) return false;
  std::string png;
  const cairo_status_t st = cairo_surface_write_to_png_stream(img, Append, &png);
  cairo_surface_destroy(img);
  if (st != CAIRO_STATUS_SUCCESS) {
    error = path + ": cannot convert the page image to PNG";
    return false;
  }
  url = "data:image/png;base64," + Base64(png);
  return true;
}

bool RenderWith(const Document& doc, RenderFormat format, const RenderOptions& options, const std::string& href,
                std::string& out, std::string& error) {
  // The negated comparison also refuses NaN, which a plain scale <= 0 would let through.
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
      SvgOptions so;
      so.imageHref = href;
      // A .tif, say, replaces href with an embedded data URL; a .png keeps the link and is only
      // checked for being readable.
      if (!options.image.empty() && !BrowserShows(options.image)) {
        if (!ImageAsData(options.image, so.imageHref, error)) return false;
      } else if (!CheckImage(options.image, error)) {
        return false;
      }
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

// Only the last extension counts, in either case: "page.SVG" is an SVG, "page.svg.gz" is refused.
// On false, format is left as it was.
bool RenderFormatOf(const std::string& path, RenderFormat& format) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".svg") format = RenderFormat::kSvg;
  else if (ext == ".png") format = RenderFormat::kPng;
  else if (ext == ".pdf") format = RenderFormat::kPdf;
  else return false;
  return true;
}

// No output path is known here, so an SVG links to the image exactly as options.image spells it.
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
  // Writing out/p.svg with the image scans/p.png gives ../scans/p.png. When no relative path can
  // be formed, the absolute one is used.
  if (format == RenderFormat::kSvg && !href.empty()) {
    std::error_code ec;
    const auto dir = std::filesystem::absolute(std::filesystem::path(path), ec).parent_path();
    const auto img = std::filesystem::absolute(options.image, ec);
    const auto rel = std::filesystem::relative(img, dir, ec);
    href = !ec && !rel.empty() ? rel.generic_string() : img.generic_string();
  }
  // The picture is completed in memory first, so a failed render never touches the file at path.
  std::string bytes;
  if (!render::RenderWith(doc, format, options, href, bytes, error)) {
    error = path + ": " + error;
    return false;
  }
  return render::WriteFileAtomic(path, bytes, error);
}

}  // namespace pagestruct
