// Title classification.
#pragma once

#include "trees/sld.h"

namespace ps {

// Retypes large, short text blocks as titles.
void ClassifyTitles(SLD& sld);

}  // namespace ps
