#include "stage3/normalize.h"

namespace ps {

// Placeholder: succeeds and changes nothing.
void NormalizeLineSpace(SLD&) { }
void NormalizeLineTails(SLD&) { }
void NormalizeLineHeads(SLD&) { }

}  // namespace ps
