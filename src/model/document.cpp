// The document model: runs the pipeline and builds the tree.
#include "pagestruct/document.h"

#include <cstring>

#include "pipeline/o2u.h"

namespace pagestruct {

const char* Version() { return PAGESTRUCT_VERSION_STRING; }

Document Analyze(const PageInput& page) {
  Document doc;
  doc.page.width = page.pageWidth;
  doc.page.height = page.pageHeight;
  doc.page.resolution = page.resolution;
  doc.page.mode = page.mode;
  ps::O2U pipeline;
  pipeline.SetInput(page.records.data(), static_cast<int32_t>(page.records.size()), page.resolution,
                    page.pageWidth, page.pageHeight);
  if (!pipeline.RunStages(page.mode)) {
    doc.result = pipeline.PipelineError();
    return doc;
  }
  const ps::UDA& uda = pipeline.Uda();
  doc.records.assign(uda.Data(), uda.Data() + uda.Count());
  return doc;
}

}  // namespace pagestruct
