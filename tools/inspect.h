// Tree dumps for `pagestruct inspect`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pagestruct/document.h"

namespace pstool {

// One page to analyse: the document model's, shared by every layer.
using PageInput = pagestruct::PageInput;

// The intermediate tree after stage 1, one node per line, indented by
// depth. Returns the stage's result code; text holds the dump on success.
int32_t InspectXod(const PageInput& in, std::string& text);

// The layout tree's tag dump after stage 2 and after stage 3.
int32_t InspectSld(const PageInput& in, std::string& text);

}  // namespace pstool
