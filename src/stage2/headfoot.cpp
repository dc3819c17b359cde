#include "stage2/headfoot.h"

namespace ps {

// Placeholder: succeeds and changes nothing.
bool SeparateHeadersFooters(XOD&, SLD&, bool) { return true; }

}  // namespace ps
