// Wrapping integer arithmetic and stores at fixed widths.
//
// Input coordinates are arbitrary 32-bit values, so every sum, difference
// or product of input-derived values that the algorithms give in signed 32
// bits goes through these helpers: they wrap as two's complement instead
// of overflowing. Narrowing stores keep the low bits, as the record
// formats require.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ps {

constexpr int32_t WAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t WSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t WMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
constexpr int32_t WNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// Truncating division that never traps: INT32_MIN / -1 wraps to INT32_MIN
// (as the quotient's low 32 bits), a zero divisor is the caller's to avoid.
constexpr int32_t WDiv(int32_t a, int32_t b) {
  return (b == -1) ? WNeg(a) : a / b;
}

// |a| as an unsigned value, exact for INT32_MIN.
constexpr uint32_t UAbs(int32_t a) {
  return a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
}

// Low 16 / 8 bits of a value, as stored into a narrow field.
constexpr uint16_t Lo16(int64_t v) { return static_cast<uint16_t>(static_cast<uint64_t>(v)); }
constexpr uint8_t Lo8(int64_t v) { return static_cast<uint8_t>(static_cast<uint64_t>(v)); }
// A 16-bit value read back as signed (two's complement).
constexpr int16_t S16(int64_t v) { return static_cast<int16_t>(Lo16(v)); }
// Low 32 bits of a 64-bit value as signed.
constexpr int32_t Lo32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Arithmetic shift right of a signed value (floor division by 2^n).
constexpr int32_t Sar(int32_t v, int n) { return v >= 0 ? (v >> n) : static_cast<int32_t>(~(~static_cast<uint32_t>(v) >> n)); }

// Double to int32 the way the x86 conversion does: truncation towards
// zero, and -2^31 for NaN or any value outside the int32 range. The
// portable form; TruncToI32 below is the same function.
inline int32_t TruncToI32Portable(double d) {
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(d);
}
#if defined(__SSE2__)
// The conversion instruction itself, whose answer for NaN and out of range
// is -2^31: no range tests (stage 1 runs it twice a character).
inline int32_t TruncToI32(double d) { return _mm_cvttsd_si32(_mm_set_sd(d)); }
#else
inline int32_t TruncToI32(double d) { return TruncToI32Portable(d); }
#endif
inline int32_t TruncToI32(float f) { return TruncToI32(static_cast<double>(f)); }

}  // namespace ps
