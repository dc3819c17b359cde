#include "stage3/view.h"

#include <cstring>

namespace ps {

// Shell until the full view builder lands: the page record alone.
bool BuildView(const SLD& sld, UDA& uda, uint16_t /*mode*/) {
  uda.Clear();
  UdaNode page;
  std::memset(&page, 0, sizeof page);
  page.page.type = kNodePage;
  page.page.pageWidth = static_cast<uint16_t>(sld.pageWidth);
  page.page.pageHeight = static_cast<uint16_t>(sld.pageHeight);
  if (sld.nodes.IsValid(0)) {
    const SldNode& root = sld.nodes.PayloadRef(0);
    page.page.pageData1 = root.root.pageData1;
    page.page.pageData2 = root.root.pageData2;
    page.page.pageData3 = root.root.pageData3;
  }
  page.page.resolution = sld.resolution;
  return uda.Append(page) >= 0;
}

}  // namespace ps
