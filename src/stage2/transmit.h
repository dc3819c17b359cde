// Transmitter path: input regions, pictures and tables.
#pragma once

#include "trees/sld.h"
#include "trees/xod.h"

namespace ps {

// Keep-input-regions path: every input region carried over as it is, in
// input order.
bool TransmitRegions(XOD& xod, SLD& sld);

// Copies the picture regions as first children of the root.
bool CopyPictures(XOD& xod, SLD& sld);

// Copies the table regions with their cells and lines.
bool CopyTables(XOD& xod, SLD& sld);

}  // namespace ps
