/*
 * Scores the text blocks directly under the root and retypes those that pass as titles. One pass
 * over the root's children takes the sample-weighted mean character size, and a second scores each
 * block against it. The mean is complete before the first retype, so the result does not depend on
 * block order.
 */
#include "stage2/titles.h"

#include <limits>

#include "trees/arith.h"

namespace ps {

namespace {

constexpr double kSizeWeight = 33.7509;
constexpr double kLineWeight = 27.1886;
constexpr double kAspectWeight = 0.2338;
constexpr double kBias = 17.8205;

// x / 0 as IEEE division gives it, without dividing by zero: the divisor
// here is always +0 (an integer 0 converted).
template <typename F>
F DivideByZero(F x) {
  if (x == 0 || x != x) return std::numeric_limits<F>::quiet_NaN();
  return x > 0 ? std::numeric_limits<F>::infinity() : -std::numeric_limits<F>::infinity();
}

}  // namespace

float BlockAspect(int32_t along, int32_t across) {
  const float a = static_cast<float>(along);
  const float b = static_cast<float>(across);
  if (across == 0) return DivideByZero(a);
  return a / b;
}

// At the page mean size with aspect 10, one line scores about 26.72 and two lines about -0.47, so
// the second line alone costs the block its title.
double TitleScore(uint16_t charSize, uint16_t pageMean, uint16_t lineCount, float aspect) {
  const double cs = static_cast<double>(charSize) * kSizeWeight;
  const double sizeTerm = pageMean == 0 ? DivideByZero(cs) : cs / static_cast<double>(pageMean);
  // Left to right, as the formula reads.
  return sizeTerm - static_cast<double>(lineCount) * kLineWeight +
         static_cast<double>(aspect) * kAspectWeight + kBias;
}

void ClassifyTitles(SLD& sld) {
  SldTree& t = sld.nodes;
  if (!t.IsValid(0)) return;

  int32_t weighted = 0;
  int32_t samples = 0;
  for (NodeIndex c = t.FirstChild(0); t.IsValid(c); c = t.NextSibling(c)) {
    const SldNode& p = t.PayloadRef(c);
    if (!IsSldTextBlock(p.type)) continue;
    weighted = WAdd(weighted, WMul(p.block.charSize, p.block.sizeSamples));
    samples = WAdd(samples, p.block.sizeSamples);
  }
  if (samples == 0) return;
  // Size 10 with 30 samples and size 20 with 10 give 500 / 40, a mean of 12.
  const uint16_t mean = Lo16(WDiv(weighted, samples));

  for (NodeIndex c = t.FirstChild(0); t.IsValid(c); c = t.NextSibling(c)) {
    const SldNode p = t.GetPayload(c);
    float aspect;
    if (p.type == kSldHTextBlock) {
      aspect = BlockAspect(Width(p.rect), Height(p.rect));
    } else if (p.type == kSldVTextBlock) {
      aspect = BlockAspect(Height(p.rect), Width(p.rect));
    } else {
      continue;
    }
    // Each child counts as a line. A block with both extents 0 has a NaN score, which fails the
    // comparison, so it stays a text block.
    if (IsTitleScore(TitleScore(p.block.charSize, mean, t.ChildCount(c), aspect))) {
      t.PayloadRef(c).type = p.type == kSldHTextBlock ? kSldHTitle : kSldVTitle;
    }
  }
}

}  // namespace ps
