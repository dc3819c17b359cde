#include "stage1/ciod2xod.h"

namespace ps {

// Shell until the record build and the clean-up passes land: the page
// node alone, with the page values.
bool CIod2Xod::Convert(const IodInput& in, XOD& xod) {
  xod.Clear();
  if (xod.nodes.CreateRoot(MakeXnode(kXPage)) == kNoNode) {
    errorCode = kDocFailed;
    return false;
  }
  xod.resolution = in.resolution;
  xod.pageWidth = in.pageWidth;
  xod.pageHeight = in.pageHeight;
  return true;
}

}  // namespace ps
