// The library's two exported entry points.
#include "pagestruct/pagestruct.h"
#include "pipeline/o2u.h"

extern "C" PAGESTRUCT_API int32_t UnderstandDocStruct(DocStructParams* params) {
  // An unusable block is refused before anything is read or allocated.
  if (params == nullptr) return kDocFailed;
  const uint16_t mode = params->mode;
  const IodRecord* records = params->records;
  const int32_t count = params->recordCount;
  if (count < 0 || (records == nullptr && count > 0)) return kDocFailed;

  // The library reports failure by result code only; nothing it calls is
  // expected to throw, and nothing may escape to a C caller if it did.
  try {
    ps::O2U pipeline;
    pipeline.SetInput(records, count, params->resolution, params->pageWidth, params->pageHeight);
    if (!pipeline.RunStages(mode)) return pipeline.PipelineError();
    UdaNode* nodes = nullptr;
    int32_t n = 0;
    if (!pipeline.CopyOut(&nodes, &n)) return pipeline.PipelineError();
    params->nodes = nodes;
    params->nodeCount = n;
    return kDocOk;
  } catch (...) {
    return kDocFailed;
  }
}

extern "C" PAGESTRUCT_API int32_t SafeFreeNodes(UdaNode* nodes) { return ps::O2U::FreeNodes(nodes); }
