// The static HTML report: an index and one page view per input, every
// picture a file beside them, nothing fetched from anywhere.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pagestruct/render.h"
#include "render/files.h"
#include "render/paint.h"
#include "render/scene.h"

namespace pagestruct {

namespace {

using render::EscapeXml;
using render::Item;
using render::Layer;
using render::Scene;

// The page image in the report is at most this many pixels on its longer
// side: enough to read the characters, small enough for a batch.
constexpr double kViewPixels = 1600;
// Sets both the scale the thumbnail is painted at and the width attribute of the picture in the
// index, so the browser shows it at its own size.
constexpr double kThumbWidth = 180;
// AddAt writes these two marks round the link to the next page, and Finish searches the finished
// HTML for the same text to cut the link out. The closing mark also ends each swatch, so the link
// has to stay ahead of the layer list for the first match to be the right one.
constexpr const char* kNextOpen = "<span class=\"next\">";
constexpr const char* kNextClose = "</span>";

// Codes outside the four known ones come out as "unknown", so the number is printed beside the
// name wherever this is used.
const char* ResultName(int32_t code) {
  switch (code) {
    case kDocOk: return "kDocOk";
    case kDocFailed: return "kDocFailed";
    case kDocBadRecordKind: return "kDocBadRecordKind";
    case kDocBadNesting: return "kDocBadNesting";
    default: return "unknown";
  }
}

// The buffer holds exactly the hash, six digits and the terminator, which needs every channel to
// be within 0 to 255. For example, 150, 150, 150 gives #969696.
std::string Hex(render::Rgb c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

// A swatch in the layer list drawn like the layer's shapes.
std::string Swatch(const render::Style& s) {
  char buf[200];
  // A partly transparent fill gets the fixed alpha 99 in hex, which is 153 of 255 or 0.6, so a
  // zone filled at 0.4 looks stronger here than on the page. The temporary strings behind c_str()
  // live until the whole call ends.
  std::snprintf(buf, sizeof buf,
                "<span class=\"sw\" style=\"background:%s;opacity:1;border:2px %s %s\"></span>",
                s.fillAlpha > 0 ? (Hex(s.fill) + (s.fillAlpha < 1 ? "99" : "")).c_str() : "transparent",
                s.dash > 0 ? "dashed" : "solid", s.strokeAlpha > 0 ? Hex(s.stroke).c_str() : "transparent");
  return buf;
}

// The ids and class names here are shared with the markup that AddAt and Finish write and with the
// script. The view's left margin of 290 pixels clears the fixed 280 pixel side panel, and the
// body.bare rules remove both so the picture starts at 0,0.
constexpr const char* kCss = R"(
body{margin:0;font:14px/1.4 system-ui,'Noto Sans CJK JP',sans-serif;color:#222;background:#f4f4f4}
a{color:#0072b2}
table{border-collapse:collapse;background:#fff;margin:12px}
th,td{border:1px solid #ccc;padding:4px 8px;text-align:right;vertical-align:middle}
th{background:#eee}
td.name,th.name{text-align:left}
td.bad{color:#d55e00;font-weight:bold}
img.thumb{display:block;border:1px solid #aaa;background:#fff}
h1{font-size:18px;margin:12px}
p.summary{margin:0 12px}
#side{position:fixed;left:0;top:0;bottom:0;width:280px;overflow:auto;background:#fff;border-right:1px solid #ccc;padding:8px;box-sizing:border-box}
#side h1{margin:4px 0;font-size:16px;word-break:break-all}
#side label{display:block;margin:2px 0;cursor:pointer}
.sw{display:inline-block;width:22px;height:10px;vertical-align:middle;margin:0 6px;box-sizing:border-box}
#info{margin-top:10px;padding:6px;border:1px solid #ccc;background:#fafafa;min-height:80px;white-space:pre-wrap;font-size:13px}
#info .attrs{color:#555;font-size:12px}
#view{margin-left:290px;padding:8px}
#view svg{background:#fff;box-shadow:0 0 4px #999;max-width:none}
body.bare #side{display:none}
body.bare #view{margin:0;padding:0}
body.bare #view svg{box-shadow:none}
nav.pages a{margin-right:8px}
)";

// Layers switch by checkbox; the fragment can preset them and the scale:
//   page.html#hide=zones,order&scale=0.25&bare&para=3
// (bare: the picture alone at 0,0; para: paragraph 3 shown as if pointed at)
constexpr const char* kJs = R"(
(function(){
  var svg=document.querySelector('#view svg');
  var vb=svg.viewBox.baseVal;
  var params={};
  location.hash.replace(/^#/,'').split('&').forEach(function(kv){
    if(!kv)return; var i=kv.indexOf('=');
    params[decodeURIComponent(i<0?kv:kv.slice(0,i))]=i<0?'':decodeURIComponent(kv.slice(i+1));
  });
  if('bare' in params)document.body.classList.add('bare');
  function fit(){
    var s=parseFloat(params.scale);
    if(!(s>0)){var w=document.getElementById('view').clientWidth-16; s=Math.min(1,Math.max(0.05,w/vb.width));}
    svg.setAttribute('width',Math.round(vb.width*s)); svg.setAttribute('height',Math.round(vb.height*s));
  }
  fit(); window.addEventListener('resize',fit);
  var hidden=(params.hide||'').split(',');
  document.querySelectorAll('#layers input').forEach(function(box){
    var g=document.getElementById('layer-'+box.dataset.layer);
    function apply(){ if(g)g.style.display=box.checked?'':'none'; }
    if(hidden.indexOf(box.dataset.layer)>=0)box.checked=false;
    box.addEventListener('change',apply); apply();
  });
  var info=document.getElementById('info'), last=null;
  function show(p){
    if(last)last.classList.remove('hover'); last=p; p.classList.add('hover');
    var d=p.dataset, t=p.querySelector('title');
    var text=t?t.textContent.replace(/^[^\n]*\n/,''):'';
    info.textContent='';
    var h=document.createElement('b'); h.textContent='paragraph '+d.order; info.appendChild(h);
    var a=document.createElement('div'); a.className='attrs';
    a.textContent=d.writing+', '+d.continuity+', aligned '+d.alignment+'\nstart gap '+d.startGap+
      ', end gap '+d.endGap+', first indent '+d.indent+'\n'+d.lines+' lines, '+d.chars+
      ' characters, box '+d.box;
    info.appendChild(a); info.appendChild(document.createTextNode('\n'+text));
  }
  svg.querySelectorAll('.paragraph').forEach(function(p){
    p.addEventListener('mouseenter',function(){show(p);});
    if(params.para&&p.dataset.order===params.para)show(p);
  });
})();
)";

// Escapes the title itself, so callers pass plain text. It closes the head but leaves opening the
// body to the caller.
std::string Head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" + EscapeXml(title) +
         "</title>\n<style>" + kCss + "</style></head>\n";
}

// Zones are the sum of headers, footers and titles, the same sum the index prints. One header, one
// footer and two titles read as "4 zones (1 header, 1 footer, 2 title)".
std::string Counts(const ReportWriter::Entry& e) {
  return std::to_string(e.headers + e.footers + e.titles) + " zones (" + std::to_string(e.headers) + " header, " +
         std::to_string(e.footers) + " footer, " + std::to_string(e.titles) + " title), " +
         std::to_string(e.articles) + " articles, " + std::to_string(e.columns) + " columns, " +
         std::to_string(e.paragraphs) + " paragraphs, " + std::to_string(e.chars) + " characters";
}

// Keeps the items of some layers; the image layer becomes the report's
// own picture of the page.
Scene Select(const Scene& full, bool base) {
  // Copying the whole scene first keeps its size, unit and resolution, so both halves share one
  // coordinate system and can be laid over each other.
  Scene s = full;
  s.items.clear();
  for (const Item& it : full.items) {
    // Each item falls in exactly one half. The white background is in the image layer too, so the
    // half without the base has no ground until the caller adds one.
    const bool isBase = it.layer == Layer::kImage || it.layer == Layer::kText;
    if (isBase == base) s.items.push_back(it);
  }
  return s;
}

// Paints into memory before touching the disk, so a failed paint leaves no partly written file.
// The path is put in front of a paint error here, while a write error is passed on as it comes.
bool WritePng(const Scene& scene, double scale, const std::string& path, std::string& error) {
  std::string bytes;
  if (!render::PaintPng(scene, scale, bytes, error)) {
    error = path + ": " + error;
    return false;
  }
  return render::WriteFileAtomic(path, bytes, error);
}

}  // namespace

// Starts an empty report, also when the same writer had one before. It has to return before pages
// are added from other threads, because AddAt reads the folder name without taking the lock.
bool ReportWriter::Open(const std::string& dir, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // An existing folder is accepted. The second test catches a path that is not a folder even when
  // creating it reported no error.
  if (ec || !std::filesystem::is_directory(dir)) {
    error = dir + ": cannot make the report folder" + (ec ? " (" + ec.message() + ")" : "");
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  dir_ = dir;
  entries_.clear();
  filled_.clear();
  next_ = 0;
  return true;
}

// Claims the next free place and lets AddAt do the work. If AddAt fails, the place stays claimed,
// and once a later page is stored Finish lists the gap as not added.
bool ReportWriter::Add(const ReportPage& page, std::string& error) {
  size_t index;
  {
    // The lock covers just the counter. Holding it across AddAt would make pages wait for each
    // other's painting, and would deadlock, since Store takes the same mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    index = next_++;
  }
  return AddAt(index, page, error);
}

// Takes finished entries in whatever order they arrive. Storing at place 4 first makes five
// entries, of which places 0 to 3 stay marked unfilled. A second entry for the same place replaces
// the first.
void ReportWriter::Store(size_t at, Entry e) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (entries_.size() <= at) {
    entries_.resize(at + 1);
    filled_.resize(at + 1, false);
  }
  entries_[at] = std::move(e);
  filled_[at] = true;
  // Moves the counter past this place, so an Add after AddAt(4) gets 5 and does not overwrite it.
  // The counter never moves back here.
  next_ = std::max(next_, at + 1);
}

// Returns false when the report is not open or a file can't be painted or written. A page with no
// document or no size is still stored, with its error text, and returns true so that a batch goes
// on.
bool ReportWriter::AddAt(size_t at, const ReportPage& page, std::string& error) {
  if (dir_.empty()) {
    error = "the report is not open";
    return false;
  }
  // Places count from 0 but file names and links from 1, so place 0 becomes p001. The padding is a
  // minimum: number 1000 gives p1000.
  const size_t index = at + 1;
  char stem[32];
  std::snprintf(stem, sizeof stem, "p%03zu", index);
  const std::filesystem::path dir(dir_);

  Entry e;
  e.source = page.source;
  // The given name comes first, then the file name part of the source, then the stem, so the entry
  // has something to show even when the caller gave neither.
  e.name = !page.name.empty() ? page.name
                              : (!page.source.empty() ? std::filesystem::path(page.source).filename().string()
                                                      : std::string(stem));
  e.error = page.error;
  const Document* doc = page.document;
  // With file and thumb left empty, the index shows such a page as plain text without a link. An
  // error given by the caller is kept over the general one.
  if (!doc) {
    if (e.error.empty()) e.error = "no document";
    Store(at, std::move(e));
    return true;
  }
  e.result = doc->result;
  e.headers = static_cast<int32_t>(doc->All(NodeKind::kHeader).size());
  e.footers = static_cast<int32_t>(doc->All(NodeKind::kFooter).size());
  e.titles = static_cast<int32_t>(doc->All(NodeKind::kTitle).size());
  e.articles = static_cast<int32_t>(doc->All(NodeKind::kArticle).size());
  e.columns = static_cast<int32_t>(doc->All(NodeKind::kColumn).size());
  e.paragraphs = static_cast<int32_t>(doc->Paragraphs().size());
  e.chars = static_cast<int32_t>(doc->All(NodeKind::kChar).size());
  e.skewDegrees = doc->page.skewDegrees;
  // A failed analysis does not end the work: whatever the document holds is still drawn below,
  // with this message beside it.
  if (doc->result != kDocOk && e.error.empty()) e.error = "the analysis failed";

  RenderOptions ro;
  ro.image = page.image;
  ro.legend = false;
  const Scene full = render::BuildScene(*doc, ro);
  // Has to come before the scales below, which divide by the page size. The counts are already in
  // the entry, so the index can still show them.
  if (full.pageWidth <= 0 || full.pageHeight <= 0) {
    if (e.error.empty()) e.error = "the page has no size";
    Store(at, std::move(e));
    return true;
  }
  // Shrinks but never enlarges: a page of 3200 by 2400 gets 0.5, and one of 800 by 600 stays at 1.
  const double viewScale = std::min(1.0, kViewPixels / std::max(full.pageWidth, full.pageHeight));
  // These names carry no folder, because they also serve as links between files that lie side by
  // side. The folder is put in front just for writing.
  const std::string pageFile = std::string(stem) + "-page.png";
  const std::string thumbFile = std::string(stem) + "-thumb.png";
  const std::string svgFile = std::string(stem) + ".svg";
  const std::string htmlFile = std::string(stem) + ".html";

  // The page image (or the white page with its characters) as a picture of
  // its own, under the overlay; the thumbnail has both.
  if (!WritePng(Select(full, true), viewScale, (dir / pageFile).string(), error)) return false;
  // Scaled by width alone, so the height follows the page's shape: a page 2400 wide gets 0.075.
  if (!WritePng(full, kThumbWidth / full.width, (dir / thumbFile).string(), error)) return false;

  Scene overlay = Select(full, false);
  // Stands for the PNG just written, so it is needed even when the page came without an image:
  // that PNG then shows the white page with its characters. It goes in front to keep the items in
  // layer order.
  const Item img = PageImage(full);
  overlay.items.insert(overlay.items.begin(), img);

  // The picture to keep: the overlay with its legend, over the same image.
  {
    // The scene has to be built again, since the legend widens it and adds items of its own.
    RenderOptions lo = ro;
    lo.legend = true;
    const Scene withLegend = render::BuildScene(*doc, lo);
    Scene s = Select(withLegend, false);
    // Select dropped the scene's own white background, and the page picture covers the page alone.
    // Without this rectangle the legend strip at the right would have nothing behind it.
    Item bg;
    bg.type = Item::Type::kRect;
    bg.layer = Layer::kImage;
    bg.style.fill = render::palette::kWhite;
    bg.style.fillAlpha = 1;
    bg.x1 = s.width;
    bg.y1 = s.height;
    s.items.insert(s.items.begin(), {bg, img});
    render::SvgOptions so;
    so.imageHref = pageFile;
    if (!render::WriteFileAtomic((dir / svgFile).string(), render::WriteSvg(s, so), error)) return false;
  }

  // This SVG goes inside the HTML body, where an XML declaration is not allowed. Its initial size
  // is that of the page PNG; the script then refits it to the window.
  render::SvgOptions so;
  so.imageHref = pageFile;
  so.declaration = false;
  so.scale = viewScale;
  so.pointerEvents = true;
  const std::string svg = render::WriteSvg(overlay, so);

  std::string h = Head(e.name + " - pagestruct report");
  h += "<body>\n<div id=\"side\">\n<nav class=\"pages\"><a href=\"index.html\">index</a>";
  // The first page has no previous one. The neighbours' names follow from the number alone, so
  // pages can be written in any order, before the files they link to exist.
  if (index > 1) {
    char prev[32];
    std::snprintf(prev, sizeof prev, "p%03zu.html", index - 1);
    h += std::string("<a href=\"") + prev + "\">&#8592; previous</a>";
  }
  // Finish takes the link off the last page.
  char next[32];
  std::snprintf(next, sizeof next, "p%03zu.html", index + 1);
  h += std::string(kNextOpen) + "<a href=\"" + next + "\">next &#8594;</a>" + kNextClose + "</nav>\n<h1>" + EscapeXml(e.name) + "</h1>\n<div>" + EscapeXml(e.source) + "</div>\n<div>";
  char line[160];
  std::snprintf(line, sizeof line, "result %d (%s), %d &#215; %d px at %d dpi, skew %.2f&#176;", doc->result,
                ResultName(doc->result), doc->page.width, doc->page.height, doc->page.resolution,
                doc->page.skewDegrees);
  h += std::string(line) + "</div>\n<div>" + EscapeXml(Counts(e)) + "</div>\n";
  if (!e.error.empty()) h += "<div class=\"bad\">" + EscapeXml(e.error) + "</div>\n";
  h += "<div><a href=\"" + svgFile + "\">the picture (SVG)</a></div>\n";
  h += "<fieldset id=\"layers\"><legend>layers</legend>\n";
  // Only layers that drew something get a box.
  bool present[static_cast<int>(Layer::kCount)] = {};
  // The page picture put in front above counts as well, so the image layer gets a box on every
  // page.
  for (const Item& it : overlay.items) present[static_cast<int>(it.layer)] = true;
  for (int l = 0; l < static_cast<int>(Layer::kCount); ++l) {
    const Layer layer = static_cast<Layer>(l);
    if (!present[l] || layer == Layer::kLegend) continue;
    std::string sw;
    // This layer holds three kinds of zone, while LayerStyle gives just the header's style. The
    // colours and alphas repeat HeaderStyle, FooterStyle and TitleStyle in scene.cpp and must
    // change together with them.
    if (layer == Layer::kZones) {
      sw = Swatch(render::Style{{}, 0, 0, 0, render::palette::kSkyBlue, 0.4}) +
           Swatch(render::Style{{}, 0, 0, 0, render::palette::kBluishGreen, 0.35}) +
           Swatch(render::Style{{}, 0, 0, 0, render::palette::kOrange, 0.4});
    } else if (layer == Layer::kImage) {
      sw = Swatch(render::Style{render::palette::kGrey, 1, 1, 0, render::palette::kWhite, 1});
    } else {
      sw = Swatch(render::LayerStyle(layer));
    }
    // The script joins "layer-" and this id to find the group to hide, and the same ids are what
    // the hide list in the fragment names.
    h += std::string("<label><input type=\"checkbox\" checked data-layer=\"") + render::LayerId(layer) + "\">" +
         sw + render::LayerLabel(layer) + "</label>\n";
  }
  h += "</fieldset>\n<div id=\"info\">Point at a paragraph for its text and attributes.</div>\n</div>\n";
  // The script runs as soon as it is read and looks up the SVG, the checkboxes and the info box at
  // once, so it has to come after all of them.
  h += "<div id=\"view\">\n" + svg + "</div>\n<script>" + kJs + "</script>\n</body></html>\n";

  // Written after the pictures it shows, and the entry is stored after that, so the index links a
  // page when all its files are in place.
  if (!render::WriteFileAtomic((dir / htmlFile).string(), h, error)) return false;
  e.file = htmlFile;
  e.thumb = thumbFile;
  Store(at, std::move(e));
  return true;
}

// Call it once all pages have been added. It trims the last page view, marks the gaps and then
// writes the index, holding the lock throughout so the entries can't change meanwhile.
bool ReportWriter::Finish(std::string& error) {
  if (dir_.empty()) {
    error = "the report is not open";
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The last page view has no next one.
  if (!entries_.empty() && !entries_.back().file.empty()) {
    const std::string path = (std::filesystem::path(dir_) / entries_.back().file).string();
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string html = ss.str();
    const size_t a = html.find(kNextOpen), b = html.find(kNextClose);
    if (a != std::string::npos && b != std::string::npos && b > a) {
      // Cuts from the start of the opening mark through the end of the closing one: with marks at
      // 100 and 150 that is 57 characters. On a second Finish the opening mark is no longer found
      // and the page stays as it is.
      html.erase(a, b + std::strlen(kNextClose) - a);
      if (!render::WriteFileAtomic(path, html, error)) return false;
    }
  }
  // Places never filled (a caller's gap) are listed as such.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (!filled_[i]) entries_[i].error = "not added";
  // Runs after the gaps are marked, and takes in every entry. Any result other than kDocOk counts
  // as failed.
  int32_t failed = 0, chars = 0, paragraphs = 0;
  for (const Entry& e : entries_) {
    failed += e.result != kDocOk;
    chars += e.chars;
    paragraphs += e.paragraphs;
  }
  std::string h = Head("pagestruct report");
  h += "<body>\n<h1>pagestruct report</h1>\n<p class=\"summary\">" + std::to_string(entries_.size()) + " pages, " +
       std::to_string(failed) + " failed, " + std::to_string(paragraphs) + " paragraphs, " + std::to_string(chars) +
       " characters. Library " + Version() + ".</p>\n";
  h += "<table id=\"pages\">\n<tr><th>#</th><th>page</th><th class=\"name\">name</th><th>result</th><th>zones</th>"
       "<th>header</th><th>footer</th><th>title</th><th>articles</th><th>columns</th><th>paragraphs</th>"
       "<th>characters</th><th>skew</th></tr>\n";
  // The row number is the place plus one, the same number as in the page's file name, and gaps
  // keep their row so the two stay in step.
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    h += "<tr><td>" + std::to_string(i + 1) + "</td><td>";
    if (!e.thumb.empty())
      h += "<a href=\"" + e.file + "\"><img class=\"thumb\" src=\"" + e.thumb + "\" width=\"" +
           std::to_string(static_cast<int>(kThumbWidth)) + "\" alt=\"page " + std::to_string(i + 1) + "\"></a>";
    h += "</td><td class=\"name\">";
    h += e.file.empty() ? EscapeXml(e.name) : "<a href=\"" + e.file + "\">" + EscapeXml(e.name) + "</a>";
    if (!e.source.empty() && e.source != e.name) h += "<br><small>" + EscapeXml(e.source) + "</small>";
    if (!e.error.empty()) h += "<br><small class=\"bad\">" + EscapeXml(e.error) + "</small>";
    h += "</td>";
    // A negative result stands for a page that has no analysis to show. The nine columns from
    // zones to skew are joined into one empty cell, so a column added to the head changes this
    // span too.
    if (e.result < 0) {
      h += "<td class=\"bad\">unread</td><td colspan=\"9\"></td></tr>\n";
      continue;
    }
    char skew[32];
    std::snprintf(skew, sizeof skew, "%.2f&#176;", e.skewDegrees);
    h += std::string("<td class=\"") + (e.result == kDocOk ? "ok" : "bad") + "\">" + std::to_string(e.result) +
         " " + ResultName(e.result) + "</td><td>" + std::to_string(e.headers + e.footers + e.titles) + "</td><td>" +
         std::to_string(e.headers) + "</td><td>" + std::to_string(e.footers) + "</td><td>" +
         std::to_string(e.titles) + "</td><td>" + std::to_string(e.articles) + "</td><td>" +
         std::to_string(e.columns) + "</td><td>" + std::to_string(e.paragraphs) + "</td><td>" +
         std::to_string(e.chars) + "</td><td>" + skew + "</td></tr>\n";
  }
  h += "</table>\n</body></html>\n";
  return render::WriteFileAtomic((std::filesystem::path(dir_) / "index.html").string(), h, error);
}

// Adds the pages one after another and stops at the first failure. The index is then not written,
// though files of earlier pages stay in the folder.
bool WriteReport(const std::string& dir, const std::vector<ReportPage>& pages, std::string& error) {
  ReportWriter w;
  if (!w.Open(dir, error)) return false;
  for (const ReportPage& p : pages)
    if (!w.Add(p, error)) return false;
  return w.Finish(error);
}

}  // namespace pagestruct
