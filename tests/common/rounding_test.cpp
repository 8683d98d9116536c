// Rounding without the maths library gives what std::round and std::lround
// give, at the edges where hand-made rounding usually goes wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/rounding.h"

namespace {

// Equal as doubles are the same value: NaN to NaN, and zeros by their sign.
void expect_same(double got, double expected, double x) {
  // NaN is unequal even to itself, so the comparison below would fail for two NaNs; this case has
  // to come first and return.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(got)) << x;
    return;
  }
  EXPECT_EQ(got, expected) << x;
  // 0.0 == -0.0 holds, so equality alone would miss a lost sign: std::round(-0.4) is -0.0.
  EXPECT_EQ(std::signbit(got), std::signbit(expected)) << x;
}

TEST(Rounding, AgreesWithTheMathsLibraryAtTheEdges) {
  // Adding 0.5 to this value gives exactly 1.0 in double arithmetic, so floor(x + 0.5) would
  // return 1 where std::round returns 0.
  constexpr double HALF_BELOW = 0.49999999999999994;  // the largest double below 0.5
  // From 2^52 on a double has no fraction. Just below, the spacing is 0.5, so TWO_52 - 0.5 is the
  // last tie, and it rounds up to TWO_52.
  constexpr double TWO_52 = 4503599627370496.0;
  const double cases[] = {0.0,
                          -0.0,
                          0.5,
                          -0.5,
                          1.5,
                          -1.5,
                          2.5,
                          -2.5,
                          HALF_BELOW,
                          -HALF_BELOW,
                          0.5000000000000001,
                          -0.4,
                          1.0 - std::numeric_limits<double>::epsilon() / 2,
                          TWO_52 - 0.5,
                          -(TWO_52 - 0.5),
                          TWO_52 - 1.5,
                          TWO_52,
                          TWO_52 + 1,
                          2 * TWO_52 + 2,
                          1e300,
                          -1e300,
                          std::numeric_limits<double>::denorm_min(),
                          -std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::min(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),
                          123456.5,
                          -123456.49999999999};
  for (const double x : cases) expect_same(kernel::rounded(x), std::round(x), x);
}

TEST(Rounding, AgreesWithTheMathsLibraryOnEighths) {
  // Eighths are exact in binary, so the ties are true ties: 20 / 8.0 is 2.5 and gives 3, -20 / 8.0
  // gives -3. The range covers -500 to 500.
  for (int eighths = -4000; eighths <= 4000; ++eighths) {
    const double x = eighths / 8.0;
    expect_same(kernel::rounded(x), std::round(x), x);
    EXPECT_EQ(kernel::rounded_long(x), std::lround(x)) << x;
  }
}

TEST(Rounding, LongsAgreeWithinTheirRange) {
  // Where long has 64 bits, 9.2e18 lies just below its limit of about 9.22e18; beyond that
  // std::lround has no specified result to compare with.
  for (const double x : {0.5, -0.5, 2.5, -2.5, 0.49999999999999994, 1e15 + 0.5, -1e15 - 0.5, 9.2e18, -9.2e18}) {
    EXPECT_EQ(kernel::rounded_long(x), std::lround(x)) << x;
  }
}

}  // namespace
