// The progress line's text.
#include "io/progress.h"

#include <gtest/gtest.h>

namespace natjoin::io {
namespace {

// The share is cut, not rounded: 999 of 1000 bytes shows as 99%, and 1 of 3 as 33%.
TEST(ProgressLine, SaysTheShareRowsBytesRateAndTimeLeft) {
  struct Case {
    // A firstBytes of 0 means no share can be given: the line then says how much is joined, or
    // that the tables are being read while joined is 0 too.
    std::uint64_t firstBytes, joined, rows, written;
    // A value of -1 leaves its part out of the line. Otherwise left is in seconds: 3725 is
    // 1:02:05.
    double rate, left;
    const char* line;
  } cases[] = {
      {0, 0, 0, 0, -1, -1, "natjoin: reading the tables, 0 rows, 0.0 MB written"},
      // A first table streamed from a pipe: its size is not known.
      {0, 52'000'000, 7, 1'000'000, -1, -1,
       "natjoin: 52.0 MB of the first table joined, 7 rows, 1.0 MB written"},
      {1000, 0, 1, 123456, -1, -1, "natjoin: 0% joined, 1 row, 0.1 MB written"},
      {1000, 999, 1234567, 45100000, 210.3e6, 4.4,
       "natjoin: 99% joined, 1,234,567 rows, 45.1 MB written, 210.3 MB/s, 0:04 left"},
      {1000, 1000, 999, 1000000000, 1.5e9, -1,
       "natjoin: 100% joined, 999 rows, 1.00 GB written, 1.50 GB/s"},
      {3, 1, 1000000000000, 7500000000000, 2e9, 3725,
       "natjoin: 33% joined, 1,000,000,000,000 rows, 7500.00 GB written, 2.00 GB/s, 1:02:05 left"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(detail::progressLine(c.firstBytes, c.joined, c.rows, c.written, c.rate, c.left),
              c.line);
}

}  // namespace
}  // namespace natjoin::io
