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

ps::IodInput ToInput(const PageInput& in) {
  ps::IodInput i;
  i.records = in.records.data();
  i.recordCount = static_cast<int32_t>(in.records.size());
  i.resolution = in.resolution;
  i.pageWidth = in.pageWidth;
  i.pageHeight = in.pageHeight;
  return i;
}

}  // namespace

int32_t InspectXod(const PageInput& in, std::string& text) {
  ps::XOD xod;
  ps::CIod2Xod stage1;
  stage1.mode = in.mode;
  if (!stage1.Convert(ToInput(in), xod)) return stage1.errorCode;
  std::ostringstream os;
  os << "resolution=" << xod.resolution << " pageWidth=" << xod.pageWidth << " pageHeight=" << xod.pageHeight
     << "\n";
  XodPrinter p(xod.nodes, os);
  xod.nodes.Walk(0, p);
  text = os.str();
  return kDocOk;
}

int32_t InspectSld(const PageInput& in, std::string& text) {
  ps::XOD xod;
  ps::CIod2Xod stage1;
  stage1.mode = in.mode;
  if (!stage1.Convert(ToInput(in), xod)) return stage1.errorCode;
  ps::SLD sld;
  ps::Xod2Sld stage2;
  stage2.mode = static_cast<uint16_t>(in.mode & kModeKeepInputRegions);
  if (!stage2.Convert(xod, sld)) return stage2.errorCode;
  text = "after stage 2:" + ps::DumpSld(sld);
  ps::UDA uda;
  ps::Sld2Uda stage3;
  stage3.mode = in.mode;
  if (!stage3.Convert(sld, uda)) return stage3.errorCode;
  text += "after stage 3:" + ps::DumpSld(sld);
  return kDocOk;
}

}  // namespace pstool
