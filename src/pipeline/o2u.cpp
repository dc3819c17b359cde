#include "pipeline/o2u.h"

#include <cstdlib>
#include <cstring>

#include "stage2/xod2sld.h"
#include "stage3/sld2uda.h"

namespace ps {

void O2U::SetInput(const IodRecord* records, int32_t recordCount, int32_t resolution, int32_t pageWidth,
                   int32_t pageHeight) {
  input_.records = records;
  input_.recordCount = recordCount;
  input_.page = PageValues{resolution, pageWidth, pageHeight};
}

bool O2U::RunStages(uint16_t mode, PipelineObserver* observer) {
  // Scoped trees give the reverse-order release on every path.
  XOD xod;
  double slope = 0.0;
  pipelineError_ = CIod2Xod(input_.records, input_.recordCount, input_.page, xod, slope);
  if (pipelineError_ != kDocOk) return false;
  if (observer != nullptr) observer->AfterStage1(xod, slope);
  SLD sld;
  // Stage 2 empties the XOD into the SLD: the XOD's pages go back as they
  // empty, so that the two stores are never both full; and what is left
  // goes before the output is built.
  xod.nodes.ReleaseEmptiedPages();
  pipelineError_ = Xod2Sld(xod, sld, (mode & kModeKeepInputRegions) != 0);
  if (pipelineError_ != kDocOk) return false;
  xod.Clear();
  // Without an observer nobody reads the SLD after stage 3, so the view
  // builder gives its pages back as it writes the records.
  pipelineError_ = Sld2Uda(sld, uda_, mode, observer == nullptr);
  if (pipelineError_ != kDocOk) return false;
  if (observer != nullptr) observer->AfterStage3(sld);
  return true;
}

bool O2U::CopyOut(UdaNode** nodes, int32_t* count) {
  const int32_t n = uda_.Count();
  // The records' own storage, shrunk to them, goes to the caller: both
  // come from malloc and go to free, and no second copy is alive at once.
  if (n > 0) {
    UdaNode* own = uda_.Surrender();
    if (own == nullptr) {
      pipelineError_ = kDocFailed;
      return false;
    }
    *nodes = own;
    *count = n;
    return true;
  }
  void* buf = std::malloc(static_cast<size_t>(n) * sizeof(UdaNode));
  if (buf == nullptr && n != 0) {
    pipelineError_ = kDocFailed;
    return false;
  }
  if (n > 0) std::memcpy(buf, uda_.Data(), static_cast<size_t>(n) * sizeof(UdaNode));
  *nodes = static_cast<UdaNode*>(buf);
  *count = n;
  return true;
}

int32_t O2U::FreeNodes(UdaNode* nodes) {
  if (nodes == nullptr) return 1;
  std::free(nodes);
  return 0;
}

}  // namespace ps
