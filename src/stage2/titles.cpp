#include "stage2/titles.h"

namespace ps {

// Placeholder: succeeds and changes nothing.
void ClassifyTitles(SLD&) { }

}  // namespace ps
