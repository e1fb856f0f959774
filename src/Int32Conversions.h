// Conversions to a 32-bit count without undefined behaviour, for the time
// reader and the queries' percentages.
#ifndef SONVEX_INT32CONVERSIONS_H
#define SONVEX_INT32CONVERSIONS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

using Int32Limits = std::numeric_limits<std::int32_t>;

// A double converted to int32: truncated toward zero, saturated at the ends
// of the range, NaN as 0.
inline std::int32_t TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0) return Int32Limits::max();
  if (value <= -2147483649.0) return Int32Limits::min();
  return static_cast<std::int32_t>(value);
}

inline std::int32_t SaturateToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(value, Int32Limits::min(), Int32Limits::max()));
}

#endif
