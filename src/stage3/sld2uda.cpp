#include "stage3/sld2uda.h"

#include "pagestruct/pagestruct.h"
#include "stage3/normalize.h"
#include "stage3/order.h"
#include "stage3/paraend.h"
#include "stage3/paragraphs.h"
#include "stage3/view.h"

namespace ps {

bool Sld2Uda::Convert(SLD& sld, UDA& uda) {
  const bool keep = (mode & kModeKeepInputRegions) != 0;
  uda.Clear();
  if (!keep) NormalizeLineSpace(sld);
  NormalizeLineTails(sld);
  NormalizeLineHeads(sld);
  if (!CutColumnSets(sld) || !BuildParagraphs(sld)) {
    errorCode = kDocFailed;
    return false;
  }
  AdjustReadingOrder(sld, keep);
  if (!BuildView(sld, uda, mode)) {
    errorCode = kDocFailed;
    return false;
  }
  return true;
}

}  // namespace ps
