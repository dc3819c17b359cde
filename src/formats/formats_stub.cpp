// Placeholder until the writers land.
#include "pagestruct/formats.h"
