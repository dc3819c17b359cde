#include "stage3/paragraphs.h"

namespace ps {

// Placeholder: succeeds and changes nothing.
bool BuildParagraphs(SLD&) { return true; }

}  // namespace ps
