// Rounding to the nearest whole number, halves away from zero, as
// std::round and std::lround round, without the maths library: qtrell
// needs nothing else of it, and loading it cost every run's start-up.
#pragma once

namespace kernel {

// std::round(x), exactly: NaN, the infinities and the sign of zero as it.
[[nodiscard]] double rounded(double x) noexcept;

// std::lround(x), for an x whose rounding lies within long's range.
[[nodiscard]] long rounded_long(double x) noexcept;

}  // namespace kernel
