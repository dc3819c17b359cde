// View builder: the layout tree to the output records.
#pragma once

#include <cstdint>

#include "trees/sld.h"
#include "trees/uda.h"

namespace ps {

// Releases the UDA's storage and appends the Page record and the records
// of every tree node in document order. False when a record cannot be
// appended.
bool BuildView(const SLD& sld, UDA& uda, uint16_t mode);

}  // namespace ps
