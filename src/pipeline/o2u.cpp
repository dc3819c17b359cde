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
  input_.resolution = resolution;
  input_.pageWidth = pageWidth;
  input_.pageHeight = pageHeight;
}

bool O2U::RunStages(uint16_t mode, PipelineObserver* observer) {
  // Scoped objects give the reverse-order release on every path.
  XOD xod;
  CIod2Xod stage1;
  stage1.mode = mode;
  if (!stage1.Convert(input_, xod)) {
    pipelineError_ = stage1.errorCode;
    return false;
  }
  if (observer != nullptr) observer->AfterStage1(xod, stage1.slope);
  SLD sld;
  Xod2Sld stage2;
  stage2.mode = static_cast<uint16_t>(mode & kModeKeepInputRegions);
  if (!stage2.Convert(xod, sld)) {
    pipelineError_ = stage2.errorCode;
    return false;
  }
  Sld2Uda stage3;
  stage3.mode = mode;
  if (!stage3.Convert(sld, uda_)) {
    pipelineError_ = stage3.errorCode;
    return false;
  }
  if (observer != nullptr) observer->AfterStage3(sld);
  return true;
}

bool O2U::CopyOut(UdaNode** nodes, int32_t* count) {
  const int32_t n = uda_.Count();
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
