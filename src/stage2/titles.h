// Title classification.
#pragma once

#include <cstdint>

#include "trees/sld.h"

namespace ps {

// Retypes large, short, wide text blocks directly under the root as
// titles (10 -> 4, 11 -> 5); nothing else of a node changes. The page mean
// character size is taken over every top-level text block (titles-to-be
// included). Blocks elsewhere (headers, footers, cells, columns) are
// neither counted nor scored. When no top-level block carries samples,
// nothing changes. Cannot fail.
void ClassifyTitles(SLD& sld);

// The linear title score of one block, in double precision: larger
// characters than the page mean and a long aspect raise it, every line
// lowers it. A page mean of 0 gives an infinite (charSize > 0) or
// undefined (charSize 0) first term, as the division would.
double TitleScore(uint16_t charSize, uint16_t pageMean, uint16_t lineCount, float aspect);

// Extent along the writing direction over the extent across it, in single
// precision; a zero denominator gives an infinite aspect, or an undefined
// one when both are 0.
float BlockAspect(int32_t along, int32_t across);

// A block is a title when its score, rounded to single precision, is
// above 0 (so a score that is positive only in double precision is not).
// Finite scores stay far inside the single-precision range (charSize is
// 16 bits, |aspect| at most FLT_MAX), so the narrowing is defined.
inline bool IsTitleScore(double score) { return static_cast<float>(score) > 0.0f; }

}  // namespace ps
