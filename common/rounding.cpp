#include "common/rounding.h"

#include <cmath>
#include <cstdint>

namespace kernel {

double rounded(double x) noexcept {
  // From 2^52 on every double is whole (and NaN and the infinities stay).
  constexpr double WHOLE_FROM = 4503599627370496.0;
  if (!(std::fabs(x) < WHOLE_FROM)) return x;
  const auto truncated = static_cast<double>(static_cast<std::int64_t>(x));
  // Exact: below 2^52 a double's fraction has the bits to hold it.
  const double fraction = x - truncated;
  double whole = truncated;
  if (fraction >= 0.5) whole += 1.0;
  if (fraction <= -0.5) whole -= 1.0;
  return std::copysign(whole, x);  // -0.4 rounds to -0
}

long rounded_long(double x) noexcept { return static_cast<long>(rounded(x)); }

}  // namespace kernel
