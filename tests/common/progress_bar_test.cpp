// The progress bar's line, and that it stays away from what is no terminal.
#include <gtest/gtest.h>

#include <cstdio>

#include "common/progress_bar.h"

namespace kernel {
namespace {

// Pins the text of a progress line, built from count, total, seconds and bar width, then what the
// bar object writes to a stream.
TEST(ProgressBar, ShowsCountRateAndTimeLeft) {
  EXPECT_EQ(progress_line(0, 100, 0, 10), "[          ] 0/100  0.0/s");
  EXPECT_EQ(progress_line(25, 100, 5, 10), "[##        ] 25/100  5.0/s  0:15 left");
  // 50 in 10 s is 5 per second, so the other 3950 take 790 s, or 13:10; 50 * 10 / 4000 rounds down
  // to no mark.
  EXPECT_EQ(progress_line(50, 4000, 10, 10), "[          ] 50/4000  5.0/s  13:10 left");
  EXPECT_EQ(progress_line(100, 100, 20, 10), "[##########] 100/100  5.0/s");
  // A total of 0 counts as finished: a full bar and no time left.
  EXPECT_EQ(progress_line(0, 0, 0, 4), "[####] 0/0  0.0/s");
}

TEST(ProgressBar, WritesNothingWhenHidden) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    progress_bar hidden(10, out, false);
    for (std::size_t i = 0; i <= 10; ++i) hidden.update(i);
  }
  // Measured after the bar's destruction, so its clean-up wrote nothing either.
  EXPECT_EQ(std::ftell(out), 0L);
  {
    progress_bar shown(10, out, true);
    shown.update(10);
  }
  std::rewind(out);
  char text[128] = {};
  const std::size_t got = std::fread(text, 1, sizeof text - 1, out);
  const std::string written(text, got);
  EXPECT_TRUE(written.starts_with("\r[##############################] 10/10  ")) << written;
  EXPECT_TRUE(written.ends_with("/s\033[K\r\033[K")) << "the count in full, then the line cleared: " << written;
  std::fclose(out);
}

}  // namespace
}  // namespace kernel
