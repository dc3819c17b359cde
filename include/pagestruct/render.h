// pagestruct/render.h - pictures of an analysed page, and a browsable report
//
// Draws what the analysis found over the page image (or over a white page
// with the recognised characters in grey): header, footer and title zones,
// articles, column sets and columns, blocks and paragraphs with their
// reading-order numbers and arrows, continuation marks, tables, pictures,
// rules, optionally lines and characters, and a legend. Colours come from
// the Okabe-Ito palette and every kind also differs in line style, so the
// picture reads for colour-blind viewers too.
//
//   pagestruct::Document doc = pagestruct::Analyze(in);
//   std::string error;
//   if (!pagestruct::RenderFile(doc, "page.svg", {}, error)) ...;   // .svg, .png or .pdf
//
//   pagestruct::ReportWriter report;                 // a static HTML report
//   report.Open("report/", error);
//   pagestruct::ReportPage page;
//   page.document = &doc;
//   report.Add(page, error);
//   report.Finish(error);
//
// Link with the CMake target pagestruct::render (cairo, pango).
#ifndef PAGESTRUCT_RENDER_H
#define PAGESTRUCT_RENDER_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "pagestruct/document.h"

namespace pagestruct {

enum class RenderFormat : uint8_t { kSvg, kPng, kPdf };

// The format a file name asks for by its extension (.svg, .png, .pdf, any
// case); false for anything else.
bool RenderFormatOf(const std::string& path, RenderFormat& format);

struct RenderOptions {
  // The page image (PNG, TIFF, JPEG or anything Leptonica reads),
  // stretched to the page's width and height. An SVG refers to a PNG, JPEG,
  // GIF or WebP by its path relative to the SVG and holds other images as
  // PNG data. Empty: a white page.
  std::string image;
  // On a white page, the recognised characters in grey inside their boxes.
  bool text = true;
  bool lines = false;  // every line box
  bool chars = false;  // every character box
  bool legend = true;  // a key to the right of the page
  // PNG: output pixels per page pixel. PDF: the page keeps its physical
  // size (from the resolution) times this. SVG: the width and height
  // attributes; the drawing itself stays in page pixels.
  double scale = 1.0;
};

// Draws the page into a file of the format its extension names. The file
// appears whole or not at all (written beside, then renamed). False with a
// message naming the file (or the image) and the problem.
bool RenderFile(const Document& doc, const std::string& path, const RenderOptions& options, std::string& error);

// The same into memory: the bytes of the file RenderFile would write.
bool Render(const Document& doc, RenderFormat format, const RenderOptions& options, std::string& out,
            std::string& error);

// One page of a report. A page that could not be read has no document and
// an error instead; it is listed with its message.
struct ReportPage {
  std::string name;    // shown in the index; default: the source's file name
  std::string source;  // the input file, for the index
  std::string image;   // optional page image (as RenderOptions::image)
  const Document* document = nullptr;
  std::string error;
};

// A static HTML report: index.html with a thumbnail, the result code and
// the counts of every page, and one page view per input with the picture
// over the image, a checkbox per layer and the text and attributes of the
// paragraph under the pointer. Everything is in the folder; nothing is
// fetched. Pages are written as they are added, the index at Finish.
// Add numbers pages in the order they come; AddAt puts a page at its own
// place (0-based), so several threads can add pages at once.
//
// A command's --report DIR over the pages it has analysed:
//   pagestruct::ReportWriter report;
//   report.Open(dir, error);
//   for (...) {
//     pagestruct::ReportPage page;
//     page.source = path, page.image = imagePath, page.document = &doc;
//     report.Add(page, error);   // or AddAt(i, page, error) from worker threads
//   }
//   report.Finish(error);
// and its --render FILE:
//   pagestruct::RenderOptions ro;
//   ro.image = imagePath;
//   pagestruct::RenderFile(doc, file, ro, error);
class ReportWriter {
 public:
  // Creates the folder if needed.
  bool Open(const std::string& dir, std::string& error);
  bool Add(const ReportPage& page, std::string& error);
  bool AddAt(size_t index, const ReportPage& page, std::string& error);
  bool Finish(std::string& error);

  // What the index shows of a page.
  struct Entry {
    std::string name, source, file, thumb, error;
    int32_t result = -1;  // -1: not analysed (see error)
    int32_t headers = 0, footers = 0, titles = 0, articles = 0, columns = 0, paragraphs = 0, chars = 0;
    double skewDegrees = 0;
  };

 private:
  void Store(size_t index, Entry entry);

  std::string dir_;
  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<bool> filled_;
  size_t next_ = 0;
};

// The whole report at once.
bool WriteReport(const std::string& dir, const std::vector<ReportPage>& pages, std::string& error);

}  // namespace pagestruct

#endif  // PAGESTRUCT_RENDER_H
