// Recognise: the page image's lines found from its ink, each read by
// Tesseract on a clean image of its own, characters boxed from the ink.
//
// Tesseract's own page layout loses lines on Korean pages (up to two
// thirds of the characters) and merges lines across gutters; reading
// line images cut from the ink avoids both, and costs about what its
// layout analysis would.
#include <allheaders.h>
#include <sys/stat.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <map>
#include <mutex>

#include "ink.h"
#include "line_breaks.h"
#include "model/records.h"
#include "pagestruct/ocr.h"

namespace pagestruct {
namespace {

using ocr::CharClass;
using ocr::InkPage;
using ocr::PageLayout;
using ocr::TextLine;

// stat follows symbolic links, so a link to a model file counts as a file. A directory, a missing
// path and a path that may not be looked up all give false.
bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Empty parts are dropped, so "jpn,,eng," split at the comma gives just jpn and eng, and an empty
// string gives an empty list. Callers test for that before they take the first part.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    const size_t end = s.find(sep, start);
    const std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty()) out.push_back(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

std::string Join(const std::vector<std::string>& parts, char sep) {
  std::string s;
  for (const std::string& p : parts) {
    if (!s.empty()) s += sep;
    s += p;
  }
  return s;
}

// Where Tesseract looks for its models when not told.
std::string TessdataDir(const std::string& given) {
  if (!given.empty()) return given;
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("TESSDATA_PREFIX"); env && *env) return env;
  for (const char* d : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                        "/usr/share/tessdata"})
    if (IsFile(std::string(d) + "/eng.traineddata") || IsFile(std::string(d) + "/osd.traineddata")) return d;
  // Returned without a check: with no models anywhere, Get names this directory in its error
  // message.
  return "/usr/share/tesseract-ocr/5/tessdata";
}

// Malformed input never stops the decoding: a stray continuation byte, or a sequence cut short,
// becomes U+FFFD. For E3 81 82 the lead byte leaves 3, then 3 << 6 | 1 = 0xC1, then 0xC1 << 6 | 2
// = 0x3042.
std::u32string DecodeUtf8(const char* s) {
  std::u32string out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    char32_t c = *p;
    int extra = 0;
    if (c >= 0xF0) {
      c &= 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      c &= 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      c &= 0x1F;
      extra = 1;
    } else if (c >= 0x80) {
      out.push_back(0xFFFD);
      ++p;
      continue;
    }
    ++p;
    for (int i = 0; i < extra; ++i) {
      // The offending byte is not consumed, so the outer loop starts afresh with it. The
      // terminating zero fails this test too, which keeps a truncated sequence from running past
      // the end of the string.
      if ((*p & 0xC0) != 0x80) {
        c = 0xFFFD;
        break;
      }
      c = (c << 6) | (*p & 0x3F);
      ++p;
    }
    out.push_back(c);
  }
  return out;
}

// The extent a character's ink takes along the line.
CharClass ClassOf(char32_t c, bool vertical) {
  if (c < 0x80) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
      return (c == 'i' || c == 'j' || c == 'l' || c == 'I' || c == 'f' || c == 't' || c == 'r' || c == '1')
                 ? CharClass::kNarrow
                 : CharClass::kHalf;
    return CharClass::kNarrow;
  }
  // CJK punctuation leaves most of its cell empty.
  if ((c >= 0x3000 && c <= 0x3003) || c == 0xFF0C || c == 0xFF0E || c == 0xFF1A || c == 0xFF1B || c == 0x30FB ||
      c == 0xFF01 || c == 0xFF1F || c == 0x2026 || c == 0x00B7)
    return CharClass::kNarrow;
  // Full-width digits fill a cell in vertical text, but in a horizontal line their ink is counted
  // as half a cell wide.
  if (c >= 0xFF10 && c <= 0xFF19) return vertical ? CharClass::kFull : CharClass::kHalf;
  return CharClass::kFull;
}

// One code point as read. A Tesseract symbol that decodes to several code points gives several of
// these with the same box and confidence.
struct Symbol {
  char32_t code = 0;
  float conf = 0;
  Box box;  // Tesseract's, in page pixels; empty for vertical lines
  bool wordStart = false;
};

// meanConf stays 0 when nothing was read, so such a line adds nothing to a language's score in
// RunPage.
struct ReadLine {
  std::vector<Symbol> symbols;
  double meanConf = 0;
};

// One Tesseract model set, in one page segmentation mode.
struct Engine {
  tesseract::TessBaseAPI api;
  bool ready = false;
};

// data1 is the confidence in hundredths of a percent. data2 is the character's running number on
// the page, or -1 for a space, which also comes with an empty box.
void PushChar(std::vector<IodRecord>& out, char32_t code, const Box& box, uint16_t data1, int32_t data2) {
  IodRecord c = model::BlankRecord(kNodeChar);
  c.chr.rect = {box.left, box.top, box.right, box.bottom};
  c.chr.charData1 = data1;
  c.chr.charData2 = data2;
  model::AppendChar(out, c, code);
}

}  // namespace

// Debian package names allow no underscore and no capitals, so chi_sim becomes
// tesseract-ocr-chi-sim. The cast to unsigned char is needed because std::tolower is undefined for
// negative values.
std::string TesseractLanguagePackage(const std::string& language) {
  std::string p = "tesseract-ocr-";
  for (char c : language) p += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return p;
}

// Holds the loaded engines between pages and between calls, since loading a model costs far more
// than looking one up. Nothing here locks and an engine carries the state of the line it is
// reading, so one Recogniser serves one thread at a time.
struct Recogniser::Impl {
  OcrOptions options;
  // Settled once at construction; a later change of TESSDATA_PREFIX has no effect on this object.
  std::string tessdata;
  // The map owns the engines, and the pointers that Get hands out stay good as long as the Impl
  // lives, whatever is added later.
  std::map<std::string, std::unique_ptr<Engine>> engines;  // by "lang|psm"

  explicit Impl(const OcrOptions& o) : options(o), tessdata(TessdataDir(o.tessdata)) {}

  // The vertical model set of a language set: each language's _vert
  // model where there is one.
  std::string VerticalOf(const std::string& langs) const {
    // With a jpn_vert model installed but no eng_vert, "jpn+eng" becomes "jpn_vert+eng". A part
    // that already ends in _vert is left as it is, so applying this twice does no harm.
    std::vector<std::string> parts = Split(langs, '+');
    for (std::string& p : parts)
      if (p.size() < 5 || p.compare(p.size() - 5, 5, "_vert") != 0)
        if (IsFile(tessdata + "/" + p + "_vert.traineddata")) p += "_vert";
    return Join(parts, '+');
  }

  // The engine for a language set, made on first use; null with error set.
  Engine* Get(const std::string& langs, bool vertical, std::string& error) {
    // The direction belongs to the key because the segmentation mode is set once per engine: the
    // same languages used both ways get two engines.
    const std::string key = langs + (vertical ? "|v" : "|h");
    auto it = engines.find(key);
    if (it != engines.end()) return it->second.get();
    // Looked up before Init so that the message can name the one language that is absent and its
    // package; Init reports just a failure for the whole set.
    for (const std::string& l : Split(langs, '+'))
      if (!IsFile(tessdata + "/" + l + ".traineddata")) {
        error = "Tesseract has no model for language '" + l + "' in " + tessdata +
                "; install the Debian package " + TesseractLanguagePackage(l);
        return nullptr;
      }
    auto e = std::make_unique<Engine>();
    // Messages go nowhere: errors come back through the API's results.
    std::vector<std::string> names = {"debug_file"};
    std::vector<std::string> values = {"/dev/null"};
    if (options.writing == OcrWriting::kHorizontal) {
      names.push_back("textord_tabfind_vertical_text");
      values.push_back("0");
    }
    // The final false lets debug parameters through; with true, Tesseract would pass over
    // debug_file and its messages would reach stderr. The variables go in through Init so that
    // they are in force while the models load.
    if (e->api.Init(tessdata.c_str(), langs.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                    false) != 0) {
      error = "Tesseract could not load '" + langs + "' from " + tessdata;
      return nullptr;
    }
    // Single-line mode expects horizontal text, so a vertical line is read as a block of vertical
    // text that happens to hold one column.
    e->api.SetPageSegMode(vertical ? tesseract::PSM_SINGLE_BLOCK_VERT_TEXT : tesseract::PSM_SINGLE_LINE);
    e->ready = true;
    Engine* raw = e.get();
    // Stored only after Init has succeeded. A failed load leaves no entry, and the next call for
    // the same key tries again.
    engines.emplace(key, std::move(e));
    return raw;
  }

  OcrResult Run(const std::string& path);
  void RunPage(Pix* pix, const std::string& name, OcrPage& page);
  ReadLine Read(Engine& engine, const std::vector<uint8_t>& grey, const InkPage& ink, const PageLayout& layout,
                const std::vector<int32_t>& lineOf, size_t line, int32_t dpi);
};

namespace {

// The line's own ink on white, with a margin: the crop of the page with
// every other line's components (and pictures) wiped out, so that neither
// Tesseract nor its thresholding sees the neighbours.
Pix* LineImage(const std::vector<uint8_t>& grey, const InkPage& ink, const std::vector<int32_t>& lineOf,
               int32_t line, const Box& box, int32_t margin, Box& crop) {
  // The margin is clipped at the page's edges, so crop may be smaller than asked for. Read needs
  // its corner to turn Tesseract's coordinates back into page coordinates.
  crop = {std::max(0, box.left - margin), std::max(0, box.top - margin), std::min(ink.width, box.right + margin),
          std::min(ink.height, box.bottom + margin)};
  const int32_t w = crop.right - crop.left, h = crop.bottom - crop.top;
  if (w <= 0 || h <= 0) return nullptr;
  // Leptonica fails a picture of a valid size only when memory runs out;
  // going on would drop the line from the page without a word.
  Pix* pix = pixCreate(w, h, 8);
  if (!pix) throw std::bad_alloc();
  l_uint32* data = pixGetData(pix);
  const int32_t wpl = pixGetWpl(pix);
  // A packed copy, one byte per pixel without row padding, in which the wiping can use plain
  // memset. The page's own pixels stay untouched for the other lines.
  std::vector<uint8_t> local(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(&local[static_cast<size_t>(y) * w], &grey[static_cast<size_t>(crop.top + y) * ink.width + crop.left],
                static_cast<size_t>(w));
  for (size_t c = 0; c < ink.components.size(); ++c) {
    // Components that belong to no line carry -1, which is no line's index, so they are wiped as
    // well.
    if (lineOf[c] == line) continue;
    const ocr::Component& comp = ink.components[c];
    const Box& b = comp.box;
    // The box is widened by one pixel, as the wiping below is: a component that ends just outside
    // the crop can still have its soft edge inside it.
    if (b.right + 1 <= crop.left || b.left - 1 >= crop.right || b.bottom + 1 <= crop.top || b.top - 1 >= crop.bottom)
      continue;
    for (int32_t r = comp.firstRun; r < comp.firstRun + comp.runCount; ++r) {
      const ocr::Run& run = ink.runs[r];
      // One pixel around each run: the anti-aliased edge.
      for (int32_t y = run.y - 1; y <= run.y + 1; ++y) {
        if (y < crop.top || y >= crop.bottom) continue;
        // x1 is exclusive. A run at y = 5 from x0 = 10 to x1 = 14 whitens x = 9 to 14 on rows 4 to
        // 6, less what falls outside the crop.
        const int32_t x0 = std::max(crop.left, run.x0 - 1), x1 = std::min(crop.right, run.x1 + 1);
        if (x1 > x0) std::memset(&local[static_cast<size_t>(y - crop.top) * w + (x0 - crop.left)], 255, x1 - x0);
      }
    }
  }
  for (int32_t y = 0; y < h; ++y) {
    l_uint32* row = data + static_cast<ptrdiff_t>(y) * wpl;
    // Leptonica packs pixels into 32-bit words, so the order of bytes in memory depends on the
    // machine. The macro places each pixel correctly where a memcpy of the row would scramble it
    // on little-endian hosts.
    for (int32_t x = 0; x < w; ++x) SET_DATA_BYTE(row, x, local[static_cast<size_t>(y) * w + x]);
  }
  return pix;
}

}  // namespace

ReadLine Recogniser::Impl::Read(Engine& engine, const std::vector<uint8_t>& grey, const InkPage& ink,
                                const PageLayout& layout, const std::vector<int32_t>& lineOf, size_t line,
                                int32_t dpi) {
  ReadLine out;
  const TextLine& tl = layout.lines[line];
  Box crop;
  // A quarter of the glyph size but at least 6 pixels: size 40 gives 10, while size 20 would give
  // 5 and so gets 6.
  const int32_t margin = std::max<int32_t>(6, static_cast<int32_t>(0.25 * tl.size));
  Pix* pix = LineImage(grey, ink, lineOf, static_cast<int32_t>(line), tl.box, margin, crop);
  if (!pix) return out;
  // Runs on a normal return and on a throw alike. Clear comes first, so that the cached engine
  // lets go of this line's image and results before the image is released; the models stay loaded.
  struct PixRelease {
    Pix*& pix;
    tesseract::TessBaseAPI& api;
    ~PixRelease() {
      api.Clear();
      pixDestroy(&pix);
    }
  } release{pix, engine.api};
  engine.api.SetImage(pix);
  // Has to follow SetImage, since the resolution belongs to the image that is set.
  engine.api.SetSourceResolution(dpi);
  // On an image of our own making, Tesseract fails only when memory runs
  // out (its thresholding's Leptonica pictures): the page fails rather
  // than lose the line.
  if (engine.api.Recognize(nullptr) != 0) throw std::bad_alloc();
  {
    tesseract::ResultIterator* it = engine.api.GetIterator();
    if (!it) throw std::bad_alloc();
    {
      double sum = 0;
      do {
        // In a do-while loop, continue goes to the condition, so Next still advances and an empty
        // symbol cannot stall the loop.
        if (it->Empty(tesseract::RIL_SYMBOL)) continue;
        char* text = it->GetUTF8Text(tesseract::RIL_SYMBOL);
        if (!text) continue;
        const bool wordStart = it->IsAtBeginningOf(tesseract::RIL_WORD);
        const float conf = it->Confidence(tesseract::RIL_SYMBOL);
        int l = 0, t = 0, r = 0, b = 0;
        Box box;
        // Tesseract measures from the crop's corner: with crop.left = 120, a symbol at l = 8 lies
        // at 128 on the page. Without a usable box the symbol keeps an empty one, and the text is
        // kept all the same.
        if (it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b) && r > l && b > t)
          box = {l + crop.left, t + crop.top, r + crop.left, b + crop.top};
        bool first = true;
        for (char32_t c : DecodeUtf8(text)) {
          // White space is left out here because RunPage decides on the spaces itself, by rules
          // that differ between scripts.
          if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
          out.symbols.push_back({c, conf, box, wordStart && first});
          // When a symbol decodes to several code points, just the first may begin a word;
          // otherwise RunPage would put spaces inside the symbol.
          first = false;
          sum += conf;
        }
        // The text and, after the loop, the iterator belong to the caller by Tesseract's
        // interface.
        delete[] text;
      } while (it->Next(tesseract::RIL_SYMBOL));
      delete it;
      if (!out.symbols.empty()) out.meanConf = sum / static_cast<double>(out.symbols.size());
    }
  }
  return out;
}

// Turns one picture into page records: ink, lines, language, reading, character boxes, blocks,
// records. What is wrong with the page itself is noted in page and the function returns; lack of
// memory is thrown, and Run then gives up the whole file.
void Recogniser::Impl::RunPage(Pix* pix, const std::string& name, OcrPage& page) {
  auto fail = [&](OcrStatus s, const std::string& msg) {
    page.ok = false;
    page.status = s;
    page.error = name + ": " + msg;
  };
  // A decoded picture fails to convert only when memory runs out.
  Pix* grey8 = pixConvertTo8(pix, 0);
  if (!grey8) throw std::bad_alloc();
  struct Release {
    Pix*& pix;
    ~Release() { pixDestroy(&pix); }
  } releaseGrey{grey8};
  const int32_t width = pixGetWidth(grey8), height = pixGetHeight(grey8);
  // The page record stores width and height in 16 bits, hence the upper bound.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
    return fail(OcrStatus::kUnreadable, "image size " + std::to_string(width) + " x " + std::to_string(height) +
                                            " is not 1 to 65535 pixels");
  }
  int32_t dpi = options.dpi;
  // A resolution given in the options wins over the image's own. Otherwise 1 to 10000 is accepted
  // from the image and anything else becomes 300, with a warning.
  if (dpi <= 0) {
    dpi = pixGetXRes(pix);
    if (dpi <= 0 || dpi > 10000) {
      dpi = 300;
      page.warnings.push_back(name + ": the image gives no resolution; 300 dpi assumed (--dpi sets it)");
    }
  }
  std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
  {
    const l_uint32* data = pixGetData(grey8);
    const int32_t wpl = pixGetWpl(grey8);
    for (int32_t y = 0; y < height; ++y) {
      const l_uint32* row = data + static_cast<ptrdiff_t>(y) * wpl;
      uint8_t* dst = &grey[static_cast<size_t>(y) * width];
      for (int32_t x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(GET_DATA_BYTE(row, x));
    }
  }
  pixDestroy(&grey8);  // the Release above then has nothing left to do

  const InkPage ink = ocr::FindInk(grey.data(), width, height, width);
  const ocr::LineWriting lw = options.writing == OcrWriting::kHorizontal ? ocr::LineWriting::kHorizontal
                              : options.writing == OcrWriting::kVertical ? ocr::LineWriting::kVertical
                                                                         : ocr::LineWriting::kAuto;
  PageLayout layout = ocr::FindLines(ink, lw);
  page.stats.vertical = layout.vertical;
  page.stats.lines = static_cast<int32_t>(layout.lines.size());
  page.stats.pictures = static_cast<int32_t>(layout.pictures.size());
  page.stats.rules = static_cast<int32_t>(layout.rules.size());
  for (const TextLine& l : layout.lines) page.stats.verticalLines += l.vertical;
  // Comes before any model is loaded, so a blank page is reported as such even where no language
  // is installed. The counts above are already filled in by then.
  if (layout.lines.empty()) return fail(OcrStatus::kEmptyPage, "the page holds no text");

  // Maps a component to its line. Those still at -1 after the loop are in no line, and LineImage
  // whitens them in every crop.
  std::vector<int32_t> lineOf(ink.components.size(), -1);
  for (size_t i = 0; i < layout.lines.size(); ++i)
    for (int32_t c : layout.lines[i].components) lineOf[c] = static_cast<int32_t>(i);

  // The language: the only one given, or of several the one that reads a
  // sample of the page's typical lines most confidently.
  const std::vector<std::string> alternatives = Split(options.languages, ',');
  if (alternatives.empty()) return fail(OcrStatus::kMissingLanguage, "no language given");
  std::string error;
  std::string lang = alternatives[0];
  if (alternatives.size() > 1) {
    // Only lines in the page's main direction and within 30 % of its glyph size: at size 40, those
    // above 28 and below 52. This leaves titles and notes out of the comparison.
    std::vector<size_t> sample;
    for (size_t i = 0; i < layout.lines.size(); ++i)
      if (layout.lines[i].vertical == layout.vertical && std::abs(layout.lines[i].size - layout.size) < 0.3 * layout.size)
        sample.push_back(i);
    auto length = [&](size_t i) {
      const Box& b = layout.lines[i].box;
      return layout.lines[i].vertical ? b.bottom - b.top : b.right - b.left;
    };
    // The longest lines come first because they hold the most text to judge by; four of them keep
    // the extra reading short.
    std::sort(sample.begin(), sample.end(), [&](size_t a, size_t b) { return length(a) > length(b); });
    if (sample.size() > 4) sample.resize(4);
    // Below any possible sum, so the first alternative is taken even if the sample is empty or
    // reads as nothing. As the test is strict, a tie goes to the language listed earlier.
    double best = -1;
    for (const std::string& alt : alternatives) {
      const std::string langs = layout.vertical ? VerticalOf(alt) : alt;
      Engine* e = Get(langs, layout.vertical, error);
      // One alternative without its model fails the page, even if the others are installed.
      if (!e) return fail(OcrStatus::kMissingLanguage, error);
      double sum = 0;
      // The sums can be compared without dividing because all alternatives read the same lines: 88
      // + 90 + 85 + 87 = 350 beats 70 + 65 + 72 + 60 = 267.
      for (size_t i : sample) sum += Read(*e, grey, ink, layout, lineOf, i, dpi).meanConf;
      if (sum > best) {
        best = sum;
        lang = alt;
      }
    }
  }
  page.stats.language = lang;
  // Fetched when the first line of that direction turns up, so a page without vertical lines needs
  // no vertical setup.
  Engine* hEngine = nullptr;
  Engine* vEngine = nullptr;
  // The first language of the set decides how spaces are made: "kor+eng" takes them from the gaps,
  // "eng+kor" from Tesseract's words.
  const bool hangul = Split(lang, '+').empty() ? false : Split(lang, '+')[0].rfind("kor", 0) == 0;
  const bool cjk = lang.rfind("jpn", 0) == 0 || lang.rfind("chi", 0) == 0;

  std::vector<ReadLine> read(layout.lines.size());
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    Engine*& e = layout.lines[i].vertical ? vEngine : hEngine;
    if (!e) {
      e = Get(layout.lines[i].vertical ? VerticalOf(lang) : lang, layout.lines[i].vertical, error);
      if (!e) return fail(OcrStatus::kMissingLanguage, error);
    }
    read[i] = Read(*e, grey, ink, layout, lineOf, i, dpi);
  }

  // Characters with their boxes, lines that read as nothing dropped.
  struct OutLine {
    size_t line;
    std::vector<Symbol> chars;  // spaces included, with empty boxes
  };
  // Indexed like layout.lines, with dropped lines left empty. kept and keptIndex run in parallel
  // over the lines that remain; the blocks below hold indices into kept, and keptIndex leads from
  // there back to outLines.
  std::vector<OutLine> outLines(layout.lines.size());
  std::vector<TextLine> kept;
  std::vector<size_t> keptIndex;
  int32_t symbolIndex = 0;
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    const TextLine& tl = layout.lines[i];
    ReadLine& rl = read[i];
    // Specks read as a stray mark or two at low confidence are noise.
    if (rl.symbols.empty() || (rl.symbols.size() <= 2 && rl.meanConf < 40)) continue;
    ++page.stats.readLines;
    std::vector<CharClass> classes;
    for (const Symbol& s : rl.symbols) classes.push_back(ClassOf(s.code, tl.vertical));
    // Boxes cut from the ink are used only if there is exactly one for each symbol. With any other
    // number they could not be matched to the text, so Tesseract's boxes become the basis for the
    // line instead.
    std::vector<Box> boxes = ocr::CutCharacters(ink, tl, classes);
    const size_t n = rl.symbols.size();
    if (boxes.size() == n) {
      page.stats.inkBoxChars += static_cast<int32_t>(n);
    } else {
      std::vector<Box> given(n);
      for (size_t k = 0; k < n; ++k) given[k] = rl.symbols[k].box;
      boxes = ocr::FallbackBoxes(ink, tl, given);
    }
    OutLine& ol = outLines[i];
    ol.line = i;
    for (size_t k = 0; k < n; ++k) {
      // Spaces: Korean from the gaps (Tesseract cuts Korean words into
      // syllables), Japanese and Chinese none, other scripts Tesseract's words.
      if (k > 0) {
        bool space = false;
        if (hangul) {
          const Box& a = boxes[k - 1];
          const Box& b = boxes[k];
          const int32_t gap = tl.vertical ? b.top - a.bottom : b.left - a.right;
          // At size 40 a horizontal gap must exceed 12 pixels and a vertical one 24, so a gap of
          // 15 makes a space only in horizontal text. Overlapping boxes give a negative gap and no
          // space.
          space = gap > (tl.vertical ? 0.6 : 0.3) * tl.size;
        } else if (!cjk) {
          space = rl.symbols[k].wordStart;
        }
        // A space is as sure as the less sure of its neighbours.
        if (space) ol.chars.push_back({U' ', std::min(rl.symbols[k - 1].conf, rl.symbols[k].conf), Box{}, false});
      }
      Symbol s = rl.symbols[k];
      s.box = boxes[k];
      ol.chars.push_back(s);
    }
    page.stats.chars += static_cast<int32_t>(n);
    keptIndex.push_back(i);
    kept.push_back(tl);
  }
  // A page whose text came to nothing still passes if it has pictures; its records are then the
  // page and the picture regions.
  if (kept.empty() && layout.pictures.empty()) return fail(OcrStatus::kEmptyPage, "Tesseract read no text on the page");

  // Records: the page, then a region per block of lines, then pictures
  // and rules as picture regions.
  std::vector<std::vector<int32_t>> blocks = ocr::GroupBlocks(kept);
  // The smallest box around all lines of a block. It reads b[0] first, so a block must have at
  // least one line.
  auto key = [&](const std::vector<int32_t>& b) {
    Box u = kept[b[0]].box;
    for (int32_t j : b) u = {std::min(u.left, kept[j].box.left), std::min(u.top, kept[j].box.top),
                             std::max(u.right, kept[j].box.right), std::max(u.bottom, kept[j].box.bottom)};
    return u;
  };
  std::vector<Box> blockBoxes;
  for (const auto& b : blocks) blockBoxes.push_back(key(b));
  // Regions in reading order, which the analysis follows when it keeps
  // the input regions.
  const std::vector<size_t> border = ocr::ReadingOrder(blockBoxes, layout.vertical);

  PageInput& in = page.page;
  in.pageWidth = width;
  in.pageHeight = height;
  in.resolution = dpi;
  in.mode = options.mode;
  in.records.clear();
  // The records form a flat list in which order carries the structure: the page, then a region,
  // its lines, and after each line its characters. A record inserted elsewhere would fall under
  // the wrong parent.
  IodRecord p = model::BlankRecord(kNodePage);
  p.page.pageWidth = static_cast<uint16_t>(width);
  p.page.pageHeight = static_cast<uint16_t>(height);
  p.page.resolution = dpi;
  in.records.push_back(p);
  int32_t lineOrdinal = 0;
  for (size_t bi = 0; bi < border.size(); ++bi) {
    std::vector<int32_t> members = blocks[border[bi]];
    // The first line's direction stands for the whole block, both for sorting and for the kind of
    // region.
    const bool vertical = kept[members[0]].vertical;
    std::stable_sort(members.begin(), members.end(), [&](int32_t a, int32_t b) {
      const Box& ba = kept[a].box;
      const Box& bb = kept[b].box;
      // Vertical lines run from right to left. Left plus right is twice the centre, which orders
      // as the centre does without halving: a line from 900 to 940 (1840) comes before one from
      // 840 to 880 (1720).
      if (vertical) return ba.left + ba.right > bb.left + bb.right;
      return ba.top + ba.bottom < bb.top + bb.bottom;
    });
    IodRecord r = model::BlankRecord(kNodeRegion);
    const Box& bb = blockBoxes[border[bi]];
    r.region.rect = {bb.left, bb.top, bb.right, bb.bottom};
    r.region.regionKind = vertical ? kRegionVerticalText : kRegionHorizontalText;
    in.records.push_back(r);
    ++page.stats.regions;
    for (int32_t m : members) {
      IodRecord lr = model::BlankRecord(kNodeLine);
      // Counts from 1 through the whole page and does not restart with a region; lineData3 holds
      // the region's number, also from 1, in reading order.
      lr.line.lineData1 = static_cast<uint16_t>(++lineOrdinal);
      lr.line.lineData3 = static_cast<uint16_t>(bi + 1);
      in.records.push_back(lr);
      for (const Symbol& s : outLines[keptIndex[m]].chars) {
        // Clamped to 0 to 100 before scaling, so the result stays within 0 to 10000 and fits 16
        // bits: 87.5 becomes 8750.
        const auto conf = static_cast<uint16_t>(std::lround(std::clamp<double>(s.conf, 0.0, 100.0) * 100.0));
        if (s.code == U' ') {
          // A space takes no number, so symbolIndex counts printed characters alone, in the order
          // of the records.
          PushChar(in.records, s.code, Box{}, conf, -1);
          continue;
        }
        PushChar(in.records, s.code, s.box, conf, symbolIndex);
        ++symbolIndex;
      }
    }
  }
  // Rules are left out: a rule under a title or a running head would
  // take what lies above it into the head zone.
  for (const std::vector<Box>* list : {&layout.pictures})
    for (const Box& b : *list) {
      // Pictures follow all the text regions and have no line records of their own.
      IodRecord r = model::BlankRecord(kNodeRegion);
      r.region.rect = {b.left, b.top, b.right, b.bottom};
      r.region.regionKind = kRegionPicture;
      in.records.push_back(r);
      ++page.stats.regions;
    }
  // Must come after the records are complete, because a line is judged against the other lines of
  // its block and the one that follows it.
  page.stats.fullLines = ocr::FillBrokenLines(in);
  page.ok = true;
}

namespace {

// Leptonica reports through stderr; its messages are replaced by ours.
void QuietLeptonica() {
  // The severity is a setting of the whole process, so this silences Leptonica for other code in
  // the program as well. call_once lets several Recognisers start at the same time.
  static std::once_flag once;
  std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

}  // namespace

OcrResult Recogniser::Impl::Run(const std::string& path) {
  OcrResult result;
  QuietLeptonica();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    result.status = OcrStatus::kUnreadable;
    result.error = path + ": cannot open (" + std::strerror(errno) + ")";
    return result;
  }
  // Refused before anything opens the path: opening a named pipe, for one, could block until
  // something writes to it.
  if (!S_ISREG(st.st_mode)) {
    result.status = OcrStatus::kUnreadable;
    result.error = path + ": not a file";
    return result;
  }
  l_int32 format = IFF_UNKNOWN;
  if (findFileFormat(path.c_str(), &format) != 0 || format == IFF_UNKNOWN) {
    result.status = OcrStatus::kUnreadable;
    result.error = path + ": not an image Leptonica can read (PNG, TIFF or JPEG)";
    return result;
  }
  std::vector<Pix*> pixes;
  const bool tiff = format == IFF_TIFF || format == IFF_TIFF_G3 || format == IFF_TIFF_G4 ||
                    format == IFF_TIFF_PACKBITS || format == IFF_TIFF_RLE || format == IFF_TIFF_LZW ||
                    format == IFF_TIFF_ZIP || format == IFF_TIFF_JPEG;
  if (tiff) {
    Pixa* pixa = pixaReadMultipageTiff(path.c_str());
    if (pixa) {
      // A clone shares the pixels and raises the reference count, so the pages outlive the
      // pixaDestroy that follows.
      for (l_int32 i = 0; i < pixaGetCount(pixa); ++i) pixes.push_back(pixaGetPix(pixa, i, L_CLONE));
      pixaDestroy(&pixa);
    }
  } else if (Pix* pix = pixRead(path.c_str())) {
    pixes.push_back(pix);
  }
  if (pixes.empty()) {
    result.status = OcrStatus::kUnreadable;
    result.error = path + ": the image cannot be decoded (a damaged file, or memory ran out)";
    return result;
  }
  result.ok = true;
  for (size_t i = 0; i < pixes.size(); ++i) {
    OcrPage page;
    page.index = static_cast<int32_t>(i);
    const std::string name = pixes.size() > 1 ? path + " page " + std::to_string(i + 1) : path;
    try {
      RunPage(pixes[i], name, page);
    } catch (const std::bad_alloc&) {
      // Pages before i have been released already, so this one and those after it are all that is
      // left to free before the exception goes on.
      pixDestroy(&pixes[i]);
      for (size_t j = i + 1; j < pixes.size(); ++j) pixDestroy(&pixes[j]);
      throw;
    }
    pixDestroy(&pixes[i]);
    // A failed page is added too, which keeps a page's place in the list equal to its index in the
    // file.
    result.pages.push_back(std::move(page));
  }
  return result;
}

// Loads no model; that waits for the first line to be read, so a missing language shows up in a
// page's error and not here.
Recogniser::Recogniser(const OcrOptions& options) : impl_(std::make_unique<Impl>(options)) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
Recogniser::~Recogniser() = default;
OcrResult Recogniser::Recognise(const std::string& imagePath) { return impl_->Run(imagePath); }

// Loads its models anew at each call and drops them at the end. For a run of images, one
// Recogniser kept alive spares the repeated loading.
OcrResult Recognise(const std::string& imagePath, const OcrOptions& options) {
  Recogniser r(options);
  return r.Recognise(imagePath);
}

}  // namespace pagestruct
