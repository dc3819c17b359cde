/*
 * Runs the analysis stages one by one on a page and prints the trees between them as text. Both
 * entry points start with RunStage1, which fills an XOD. InspectXod walks that tree with
 * XodPrinter, while InspectSld carries it through stages 2 and 3 and dumps the layout tree after
 * each. A stage's failure code ends the run and goes back to the caller unchanged.
 */
#include "inspect.h"

#include <sstream>

#include "stage1/ciod2xod.h"
#include "stage2/xod2sld.h"
#include "stage3/sld2uda.h"
#include "trees/sld.h"
#include "trees/uda.h"
#include "trees/xod.h"

namespace pstool {

namespace {

std::string RectText(const ps::Rect& r) {
  std::ostringstream os;
  os << "[" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "]";
  return os.str();
}

// Prints a node's line as the walk enters it. depth_ rises in PreVisit and falls in PostVisit, so
// the walk has to pair the two calls; a node at depth 2 is indented by 4 spaces. The tree and the
// stream are held by reference and must outlive the printer.
class XodPrinter : public ps::JTreeClient {
 public:
  XodPrinter(const ps::XodTree& t, std::ostream& os) : t_(t), os_(os) {}
  ps::WalkResult PreVisit(ps::NodeIndex n) override {
    const ps::Xnode& x = t_.PayloadRef(n);
    os_ << std::string(static_cast<size_t>(depth_) * 2, ' ') << ps::XnodeTypeName(x.type) << " #" << n;
    switch (x.type) {
      case ps::kXPage:
        os_ << " pageData1=" << x.page.pageData1 << " pageData2=" << x.page.pageData2
            << " pageData3=" << x.page.pageData3;
        break;
      case ps::kXHTextRegion:
      case ps::kXVTextRegion:
      case ps::kXPictureRegion:
      case ps::kXTableRegion:
        os_ << " rect=" << RectText(x.rect) << " inputRect=" << RectText(x.region.inputRect)
            << " regionNumber=" << x.region.regionNumber;
        // std::hex stays set on a stream, so without std::dec the numbers of later nodes would
        // print in hex too.
        if (x.region.hfMark != 0) os_ << " hfMark=0x" << std::hex << int(x.region.hfMark) << std::dec;
        break;
      case ps::kXCell:
        os_ << " rect=" << RectText(x.rect) << " cellData=" << int(x.cell.cellData);
        break;
      case ps::kXHLine:
      case ps::kXVLine:
        os_ << " rect=" << RectText(x.rect) << " centre=" << x.line.centre << " charSize=" << x.line.charSize
            << " centreSamples=" << int(x.line.centreSamples) << " sizeSamples=" << int(x.line.sizeSamples);
        break;
      case ps::kXChar:
        os_ << " code=0x" << std::hex << x.chr.code << std::dec << " rect=" << RectText(x.rect);
        break;
      default:
        break;
    }
    os_ << "\n";
    ++depth_;
    return ps::kWalkContinue;
  }
  ps::WalkResult PostVisit(ps::NodeIndex) override {
    --depth_;
    return ps::kWalkContinue;
  }

 private:
  const ps::XodTree& t_;
  std::ostream& os_;
  int depth_ = 0;
};

// Stage 1 on the page; the slope it measured is not shown.
int32_t RunStage1(const PageInput& in, ps::XOD& xod) {
  double slope = 0.0;
  return ps::CIod2Xod(in.records.data(), static_cast<int32_t>(in.records.size()),
                      ps::PageValues{in.resolution, in.pageWidth, in.pageHeight}, xod, slope);
}

}  // namespace

int32_t InspectXod(const PageInput& in, std::string& text) {
  ps::XOD xod;
  if (const int32_t rc = RunStage1(in, xod); rc != kDocOk) return rc;
  std::ostringstream os;
  os << "resolution=" << xod.resolution << " pageWidth=" << xod.pageWidth << " pageHeight=" << xod.pageHeight
     << "\n";
  XodPrinter p(xod.nodes, os);
  xod.nodes.Walk(0, p);
  // Assigned only here, so a failed stage 1 leaves text as the caller passed it.
  text = os.str();
  return kDocOk;
}

int32_t InspectSld(const PageInput& in, std::string& text) {
  ps::XOD xod;
  if (const int32_t rc = RunStage1(in, xod); rc != kDocOk) return rc;
  ps::SLD sld;
  // Stage 2 takes this one mode bit as a bool; stage 3 gets the whole mode.
  if (const int32_t rc = ps::Xod2Sld(xod, sld, (in.mode & kModeKeepInputRegions) != 0); rc != kDocOk) return rc;
  text = "after stage 2:" + ps::DumpSld(sld);
  ps::UDA uda;
  // If stage 3 fails, text still holds the stage 2 dump, so the returned code and not text tells
  // success.
  if (const int32_t rc = ps::Sld2Uda(sld, uda, in.mode); rc != kDocOk) return rc;
  text += "after stage 3:" + ps::DumpSld(sld);
  return kDocOk;
}

}  // namespace pstool
