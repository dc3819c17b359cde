#include "stage2/xod2sld.h"

#include "pagestruct/pagestruct.h"
#include "stage2/articles.h"
#include "stage2/blocks.h"
#include "stage2/colsets.h"
#include "stage2/headfoot.h"
#include "stage2/rows.h"
#include "stage2/titles.h"
#include "stage2/transmit.h"
#include "stage2/union.h"

namespace ps {

bool Xod2Sld::Convert(XOD& xod, SLD& sld) {
  const bool keep = (mode & kModeKeepInputRegions) != 0;
  auto fail = [this] {
    errorCode = kDocFailed;
    return false;
  };

  sld.Clear();
  sld.resolution = xod.resolution;
  sld.pageWidth = xod.pageWidth;
  sld.pageHeight = xod.pageHeight;
  SldNode root = MakeSldNode(kSldRoot);
  const Xnode& page = xod.nodes.PayloadRef(0);
  root.root.pageData1 = page.page.pageData1;
  root.root.pageData2 = page.page.pageData2;
  root.root.pageData3 = page.page.pageData3;
  if (sld.nodes.CreateRoot(root) == kNoNode) return fail();

  if (!SeparateHeadersFooters(xod, sld, keep)) return fail();
  if (keep) {
    if (!TransmitRegions(xod, sld)) return fail();
  } else {
    if (!BuildLinesAndBlocks(xod, sld)) return fail();
    if (!CopyPictures(xod, sld)) return fail();
    if (!CopyTables(xod, sld)) return fail();
  }
  ClassifyTitles(sld);
  FindBlockRows(sld);
  if (keep) {
    if (!UnionBlocksInOrder(sld)) return fail();
    if (!BuildOrderedColumnSets(sld)) return fail();
  } else {
    if (!UnionBlocksIntoColumns(sld)) return fail();
    if (!BuildColumnSets(sld)) return fail();
  }
  if (!GroupTitles(sld)) return fail();
  return true;
}

}  // namespace ps
