/*
 * Fills the SLD from the XOD in stages that hand work on through the two shared trees. The root
 * comes first, then headers and footers are separated, and the rest of the content is brought
 * over. Only then do the later steps run, and these take the SLD alone: titles, block rows, block
 * union, column sets and title groups. A false result from a step ends the run at once with
 * kDocFailed.
 */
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

int32_t Xod2Sld(XOD& xod, SLD& sld, bool keep) {
  sld.Clear();
  sld.resolution = xod.resolution;
  sld.pageWidth = xod.pageWidth;
  sld.pageHeight = xod.pageHeight;
  SldNode root = MakeSldNode(kSldRoot);
  // Node 0 is read without a test, so the XOD must already hold its page node there.
  const Xnode& page = xod.nodes.PayloadRef(0);
  root.root.pageData1 = page.page.pageData1;
  root.root.pageData2 = page.page.pageData2;
  root.root.pageData3 = page.page.pageData3;
  if (sld.nodes.CreateRoot(root) == kNoNode) return kDocFailed;

  if (!SeparateHeadersFooters(xod, sld, keep)) return kDocFailed;
  if (keep) {
    if (!TransmitRegions(xod, sld)) return kDocFailed;
  } else {
    if (!BuildLinesAndBlocks(xod, sld)) return kDocFailed;
    if (!CopyPictures(xod, sld)) return kDocFailed;
    if (!CopyTables(xod, sld)) return kDocFailed;
  }
  ClassifyTitles(sld);
  FindBlockRows(sld);
  if (keep) {
    if (!UnionBlocksInOrder(sld)) return kDocFailed;
    if (!BuildOrderedColumnSets(sld)) return kDocFailed;
  } else {
    if (!UnionBlocksIntoColumns(sld)) return kDocFailed;
    if (!BuildColumnSets(sld)) return kDocFailed;
  }
  if (!GroupTitles(sld)) return kDocFailed;
  return kDocOk;
}

}  // namespace ps
