// Titles and column sets.
#pragma once

#include "trees/sld.h"

namespace ps {

// Pairs titles with the column sets they head and wraps each column set
// with its titles into an article.
bool GroupTitles(SLD& sld);

}  // namespace ps
