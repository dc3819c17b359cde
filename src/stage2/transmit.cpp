#include "stage2/transmit.h"

namespace ps {

// Placeholder: succeeds and changes nothing.
bool TransmitRegions(XOD&, SLD&) { return true; }
bool CopyPictures(XOD&, SLD&) { return true; }
bool CopyTables(XOD&, SLD&) { return true; }

}  // namespace ps
