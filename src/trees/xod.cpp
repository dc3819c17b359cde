/*
 * Streams the XOD through the same page tree helpers as the SLD and maps node type codes to names
 * for display.
 */
#include "trees/xod.h"

#include <cstring>

#include "trees/le_io.h"

namespace ps {

void XOD::Write(std::ostream& os) const { WritePageTree(os, *this); }

void XOD::Read(std::istream& is) { ReadPageTree(is, *this); }

// The result is a string literal, so the caller must not free it.
const char* XnodeTypeName(uint16_t type) {
  switch (type) {
    case kXPage: return "Page";
    case kXHTextRegion: return "HTextRegion";
    case kXVTextRegion: return "VTextRegion";
    case kXPictureRegion: return "PictureRegion";
    case kXTableRegion: return "TableRegion";
    case kXHLine: return "HLine";
    case kXVLine: return "VLine";
    case kXChar: return "Char";
    case kXCell: return "Cell";
    default: return "?";
  }
}

}  // namespace ps
