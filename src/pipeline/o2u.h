// O2U: the pipeline object of one UnderstandDocStruct call.
//
// Keeps the caller's input fields and the output UDA, runs the three
// stages in order and stops at the first that fails. The XOD, the SLD and
// the stage objects live only within RunStages and are released on every
// path, in the reverse order of creation; the XOD's nodes already once
// stage 2 has succeeded.
#pragma once

#include <cstdint>

#include "stage1/ciod2xod.h"
#include "trees/uda.h"

namespace ps {

class SLD;

// Lets a caller above the library look at the intermediate results of one
// run without copying them: the document model reads the finished layout
// tree to recover what the output records cannot carry (articles,
// columns, rectangles). Callbacks run inside RunStages and must not keep
// references past their return.
class PipelineObserver {
 public:
  // After stage 1: the page slope that was measured and undone.
  virtual void AfterStage1(const XOD& xod, double slope) = 0;
  // After stage 3: the layout tree the records were written from.
  virtual void AfterStage3(const SLD& sld) = 0;

 protected:
  ~PipelineObserver() = default;
};

// The caller's input fields, as the pipeline keeps them.
struct IodInput {
  const IodRecord* records = nullptr;
  int32_t recordCount = 0;
  PageValues page;
};

class O2U {
 public:
  O2U() { uda_.Clear(); }

  void SetInput(const IodRecord* records, int32_t recordCount, int32_t resolution, int32_t pageWidth,
                int32_t pageHeight);

  // Stage 2 sees mode bit 0 alone, stage 3 the whole value; stage 1 needs
  // none of it. On false, PipelineError holds the failing stage's code.
  bool RunStages(uint16_t mode, PipelineObserver* observer = nullptr);

  const UDA& Uda() const { return uda_; }

  // Hands the records to the caller in count x 32 bytes from malloc (the
  // UDA's own storage, shrunk to them; the UDA is empty afterwards). On
  // allocation failure sets PipelineError to 2 and returns false.
  bool CopyOut(UdaNode** nodes, int32_t* count);

  // The body of SafeFreeNodes: 1 for null, 0 after free.
  static int32_t FreeNodes(UdaNode* nodes);

  int32_t PipelineError() const { return pipelineError_; }

 private:
  IodInput input_;
  UDA uda_;
  int32_t pipelineError_ = 0;
};

}  // namespace ps
