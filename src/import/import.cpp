// ImportFile: read, detect the format, read the page, repair, make records.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>

#include "pagestruct/import.h"
#include "ink_boxes.h"
#include "line_breaks.h"
#include "own_reader.h"
#include "readers.h"
#include "repair.h"
#include "xml_util.h"

namespace pagestruct {

// Turns one OCR XML file into an ImportResult. ImportFile checks the path and size, reads the
// bytes and hands them to ImportBuffer, which parses them and lets DetectFormat pick the format.
// From there two paths part: files that name pagestruct as their producer are read straight back
// into records, while other hOCR and ALTO files become a RawPage that is built into records, with
// repairs and image boxes if the options ask for them. Failures come back as a status and a
// message, except that a parse running out of memory throws std::bad_alloc.
const char* ImportFormatName(ImportFormat f) {
  switch (f) {
    case ImportFormat::kTesseractHocr: return "tesseract-hocr";
    case ImportFormat::kTesseractAlto: return "tesseract-alto";
    case ImportFormat::kHocr: return "hocr";
    case ImportFormat::kAlto: return "alto";
    case ImportFormat::kPageXml: return "page";
    case ImportFormat::kUnknown: break;
  }
  return "unknown";
}

namespace import {
namespace {

// With a start position of 0, rfind can match at index 0 alone, so the rest of a long string is
// not searched.
bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// The producer named in the file: hOCR's ocr-system meta, ALTO's
// softwareName, PAGE's Creator.
std::string Producer(const pugi::xml_node& root, const char* root_name) {
  if (std::strcmp(root_name, "html") == 0) {
    // local-name() matches the element with or without a namespace prefix. The first meta named
    // ocr-system decides.
    for (pugi::xpath_node m : root.select_nodes("//*[local-name()='meta']")) {
      if (std::strcmp(m.node().attribute("name").value(), "ocr-system") == 0)
        return m.node().attribute("content").value();
    }
    return "";
  }
  if (std::strcmp(root_name, "alto") == 0) {
    pugi::xpath_node n = root.select_node("//*[local-name()='softwareName']");
    return n ? n.node().text().get() : "";
  }
  // Roots other than html and alto end up here, unknown ones too; for those DetectFormat ignores
  // the result.
  pugi::xpath_node n = root.select_node("//*[local-name()='Creator']");
  return n ? n.node().text().get() : "";
}

}  // namespace

// The root's local name picks the family and the producer tells own files from the rest. An html
// root without an ocr-system meta has an empty producer and so counts as kTesseractHocr, as does
// hOCR from other programs. PcGts gives kPageXml whoever wrote it, which is why ImportBuffer asks
// for the producer again.
ImportFormat DetectFormat(const pugi::xml_document& doc) {
  const pugi::xml_node root = doc.document_element();
  if (!root) return ImportFormat::kUnknown;
  const char* name = LocalName(root.name());
  const std::string producer = Producer(root, name);
  const bool own = StartsWith(producer, "pagestruct");
  if (std::strcmp(name, "html") == 0) return own ? ImportFormat::kHocr : ImportFormat::kTesseractHocr;
  if (std::strcmp(name, "alto") == 0) return own ? ImportFormat::kAlto : ImportFormat::kTesseractAlto;
  if (std::strcmp(name, "PcGts") == 0) return ImportFormat::kPageXml;
  return ImportFormat::kUnknown;
}

// Refuses whatever it is given: ImportBuffer has already taken the PAGE files whose Creator starts
// with pagestruct before it calls this.
void ReadPageXml(const pugi::xml_document&, RawPage&, ReadResult& result) {
  result.ok = false;
  result.status = ImportStatus::kUnknownFormat;
  result.error = "PAGE XML is read only as pagestruct writes it (its Creator names pagestruct)";
}

}  // namespace import

ImportResult ImportBuffer(const std::string& content, const std::string& name, const ImportOptions& options) {
  using namespace import;
  ImportResult r;
  // Works on r by reference, so the format and warnings gathered before a failure are returned
  // with it.
  auto fail = [&](ImportStatus s, const std::string& msg) {
    r.ok = false;
    r.status = s;
    r.error = name + ": " + msg;
    return r;
  };
  if (content.size() > options.maxBytes)
    return fail(ImportStatus::kUnreadable, "larger than the limit of " + std::to_string(options.maxBytes) + " bytes");
  pugi::xml_document doc;
  // parse_default drops text nodes of white space alone; parse_ws_pcdata_single keeps one that is
  // the sole child of its element, so an element holding just a space does not lose it.
  const pugi::xml_parse_result pr =
      doc.load_buffer(content.data(), content.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  // pugixml reports memory running out as a parse status: it is no fault
  // of the file.
  if (pr.status == pugi::status_out_of_memory) throw std::bad_alloc();
  if (!pr) {
    // The line and column of the fault, counted in the buffer.
    size_t line = 1, col = 1;
    for (ptrdiff_t i = 0; i < pr.offset && static_cast<size_t>(i) < content.size(); ++i) {
      if (content[i] == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    return fail(ImportStatus::kMalformed, "malformed XML at line " + std::to_string(line) + ", column " +
                                              std::to_string(col) + ": " + pr.description());
  }
  r.format = DetectFormat(doc);
  const bool ownPage = r.format == ImportFormat::kPageXml &&
                       StartsWith(Producer(doc.document_element(), "PcGts"), "pagestruct");
  if (r.format == ImportFormat::kHocr || r.format == ImportFormat::kAlto || ownPage) {
    OwnRecords own;
    std::string error;
    // The last arm stands for ownPage, the one case left by the condition around it.
    const bool read = r.format == ImportFormat::kHocr   ? ReadOwnHocr(doc, own, error)
                      : r.format == ImportFormat::kAlto ? ReadOwnAlto(doc, own, error)
                                                        : ReadOwnPage(doc, own, error);
    if (!read) return fail(ImportStatus::kMalformed, error);
    if (own.width <= 0 || own.height <= 0 || own.width > 65535 || own.height > 65535)
      return fail(ImportStatus::kMalformed, "page size " + std::to_string(own.width) + " x " +
                                                std::to_string(own.height) + " is not 1 to 65535 pixels");
    r.records = std::move(own.records);
    r.page.pageWidth = own.width;
    r.page.pageHeight = own.height;
    // The file's resolution wins over the option, and 300 is the last resort; forceResolution
    // turns that round. A file with 400 and an option of 600 gives 400, or 600 when forced.
    r.page.resolution = own.resolutionKnown ? own.resolution : (options.resolution > 0 ? options.resolution : 300);
    if (options.forceResolution && options.resolution > 0) r.page.resolution = options.resolution;
    // An own file brings its mode along; options.mode applies to the other path.
    r.page.mode = own.mode;
    // One cursor is enough because notInput ascends: PushRegion notes an index just before it
    // appends the record. With notInput {3, 7}, skip moves on at i = 3 and again at i = 7. A
    // reader that noted indexes out of order would let later ones slip through.
    size_t skip = 0;
    for (size_t i = 0; i < r.records.size(); ++i) {
      const UdaNode& n = r.records[i];
      if (skip < own.notInput.size() && own.notInput[skip] == i) {
        ++skip;
        continue;
      }
      // Zones, paragraphs and words stay in r.records but are kept out of the page input.
      if (n.type == kNodeZone || n.type == kNodePara || n.type == kNodeWord) continue;
      r.page.records.push_back(n);
      if (n.type == kNodeChar) ++r.stats.outChars;
      if (n.type == kNodeLine) ++r.stats.outLines;
      if (n.type == kNodeRegion) ++r.stats.outRegions;
    }
    r.confidences = true;
    r.ok = true;
    // Returning here leaves the records as the file had them: neither the repairs nor the image
    // boxes are applied to own files.
    return r;
  }
  RawPage page;
  ReadResult rr;
  switch (r.format) {
    case ImportFormat::kTesseractHocr:
    case ImportFormat::kHocr: ReadHocr(doc, page, rr); break;
    case ImportFormat::kTesseractAlto:
    case ImportFormat::kAlto:  // read above
      ReadAlto(doc, options, page, rr); break;
    case ImportFormat::kPageXml: ReadPageXml(doc, page, rr); break;
    case ImportFormat::kUnknown: {
      const pugi::xml_node root = doc.document_element();
      return fail(ImportStatus::kUnknownFormat,
                  std::string("not hOCR, ALTO or PAGE XML (root element <") + (root ? root.name() : "") + ">)");
    }
  }
  // Copied before the check of rr.ok, so that a failed read still delivers its warnings.
  for (const std::string& w : rr.warnings) r.warnings.push_back(name + ": " + w);
  if (!rr.ok) return fail(rr.status, rr.error);
  if (page.width <= 0 || page.height <= 0 || page.width > 65535 || page.height > 65535)
    return fail(ImportStatus::kMalformed, "page size " + std::to_string(page.width) + " x " +
                                              std::to_string(page.height) + " is not 1 to 65535 pixels");
  if (options.forceResolution && options.resolution > 0) {
    page.resolution = options.resolution;
  } else if (!page.resolutionKnown || page.resolution <= 0) {
    // An ALTO file in mm10 or inch1200 read without a resolution option arrives with 300 but
    // resolutionKnown false, so it gets the warning as well.
    page.resolution = options.resolution > 0 ? options.resolution : 300;
    if (options.resolution <= 0)
      r.warnings.push_back(name + ": the file gives no resolution; 300 dpi assumed (--resolution sets it)");
  }
  // A picture with a non-empty box is enough to pass, even when the page has no glyphs.
  bool anything = false;
  for (const Line& l : page.lines) anything |= !l.glyphs.empty();
  for (const Block& b : page.blocks)
    anything |= b.kind == BlockKind::kPicture && !b.box.Empty();
  if (!anything) return fail(ImportStatus::kEmptyPage, "the page holds no characters");
  // Counted before the build, so these describe the page as the reader found it.
  r.stats.blocks = static_cast<int32_t>(page.blocks.size());
  r.stats.lines = static_cast<int32_t>(page.lines.size());
  for (const Line& l : page.lines) r.stats.chars += static_cast<int32_t>(l.glyphs.size());
  r.imageFile = page.imageFile;
  r.confidences = page.confidences;
  const bool own = r.format == ImportFormat::kHocr || r.format == ImportFormat::kAlto ||
                   r.format == ImportFormat::kPageXml;
  if (own || !options.repair) {
    BuildAsIs(page, r.page, r.stats);
  } else {
    RepairRules rules;
    rules.separators = options.separators;
    RepairAndBuild(page, rules, r.page, r.stats);
  }
  // Needs the records just built, since it rewrites their rectangles. An unreadable image or one
  // of another size fails the whole import.
  if (!options.image.empty() && !own) {
    std::string error;
    if (!ApplyInkBoxes(options.image, r.page, r.stats, error)) return fail(ImportStatus::kUnreadable, error);
  }
  // Both steps run on the records after the image boxes are in place, and so see the final
  // rectangles of the cut lines.
  if (!own && options.repair) {
    r.stats.fullLines = ocr::FillBrokenLines(r.page);
    r.stats.loneGlyphs = RuleLoneGlyphs(r.page, RepairRules{});
  }
  r.page.mode = options.mode;
  r.ok = true;
  return r;
}

// The path serves as the name in front of ImportBuffer's messages, and the messages made here
// begin with it too.
ImportResult ImportFile(const std::string& path, const ImportOptions& options) {
  ImportResult r;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    r.status = ImportStatus::kUnreadable;
    r.error = path + ": cannot open (" + std::strerror(errno) + ")";
    return r;
  }
  // Opening a folder as a stream may succeed and fail only at the first read, so it is caught here
  // with a message of its own.
  if (S_ISDIR(st.st_mode)) {
    r.status = ImportStatus::kUnreadable;
    r.error = path + ": is a folder, not a file";
    return r;
  }
  // st_size tells the length of a regular file. Pipes and devices are left to the check inside the
  // read loop.
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > options.maxBytes) {
    r.status = ImportStatus::kUnreadable;
    r.error = path + ": " + std::to_string(st.st_size) + " bytes, larger than the limit of " +
              std::to_string(options.maxBytes);
    return r;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    r.status = ImportStatus::kUnreadable;
    r.error = path + ": cannot open (" + std::strerror(errno) + ")";
    return r;
  }
  std::string content;
  char buf[1 << 16];
  // The last, partly filled block sets the fail bit, and gcount() > 0 keeps its bytes. A file of
  // 70000 bytes comes as 65536 and then 4464; the next read yields 0 and ends the loop.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    content.append(buf, static_cast<size_t>(in.gcount()));
    // Checked after each block, so a pipe or a file that grows while being read exceeds the limit
    // by at most one buffer in memory.
    if (content.size() > options.maxBytes) {
      r.status = ImportStatus::kUnreadable;
      r.error = path + ": larger than the limit of " + std::to_string(options.maxBytes) + " bytes";
      return r;
    }
  }
  // The end of the file sets the eof and fail bits but not the bad bit, which marks a real read
  // error.
  if (in.bad()) {
    r.status = ImportStatus::kUnreadable;
    r.error = path + ": read error";
    return r;
  }
  return ImportBuffer(content, path, options);
}

}  // namespace pagestruct
