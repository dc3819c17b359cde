#include "stage3/sld2uda.h"

#include "pagestruct/pagestruct.h"
#include "stage3/column_walk.h"
#include "stage3/normalize.h"
#include "stage3/order.h"
#include "stage3/paraend.h"
#include "stage3/paragraphs.h"
#include "stage3/view.h"

namespace ps {

int32_t Sld2Uda(SLD& sld, UDA& uda, uint16_t mode, bool consume) {
  const bool keep = (mode & kModeKeepInputRegions) != 0;
  uda.Clear();
  if (!keep) NormalizeLineSpace(sld);
  NormalizeLineTails(sld);
  NormalizeLineHeads(sld);
  {
    // Marking the paragraph ends changes no column set: one list for
    // both, gone before the records are written.
    ColumnSetLister sets(sld.nodes);
    if (!sets.Collect() || !CutColumnSets(sld, sets.columnSets) || !BuildParagraphs(sld, sets.columnSets)) {
      return kDocFailed;
    }
  }
  AdjustReadingOrder(sld, keep);
  if (!(consume ? BuildViewConsuming(sld, uda, mode) : BuildView(sld, uda, mode))) return kDocFailed;
  return kDocOk;
}

}  // namespace ps
