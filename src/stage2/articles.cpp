#include "stage2/articles.h"

namespace ps {

// Placeholder: succeeds and changes nothing.
bool GroupTitles(SLD&) { return true; }

}  // namespace ps
