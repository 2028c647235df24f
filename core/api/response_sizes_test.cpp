/*
 * Checks contentLength and contentRangeTotal together over a table of header lists, where each row
 * names the expected length and total.
 */
#include "core/api/response_sizes.h"

#include <gtest/gtest.h>

namespace velna::core {
namespace {

TEST(ResponseSizes, OnlyPlainWholeNumbersCount) {
  struct Announced {
    Headers headers;
    std::optional<std::uint64_t> length;
    std::optional<std::uint64_t> total;
  } cases[] = {
      {{{"content-length", "4194368"}, {"content-range", "bytes 0-4194367/268436480"}}, 4194368, 268436480},
      {{{"content-range", "bytes */16"}}, std::nullopt, 16},
      {{}, std::nullopt, std::nullopt},
      {{{"content-length", ""}, {"content-range", "bytes 0-1/"}}, std::nullopt, std::nullopt},
      {{{"content-length", "-1"}, {"content-range", "bytes 0-1/*"}}, std::nullopt, std::nullopt},
      {{{"content-length", "12 "}, {"content-range", "bytes 0-1/2x"}}, std::nullopt, std::nullopt},
      {{{"content-length", "99999999999999999999"}, {"content-range", "0-1"}}, std::nullopt, std::nullopt},
      // The first of repeated fields is the one read.
      {{{"content-length", "7"}, {"content-length", "8"}}, 7, std::nullopt},
  };
  // Rows with an empty value, a minus sign, a trailing blank or letter, or twenty digits expect
  // nothing from both parsers. The row with two Content-Length fields expects 7, the first one.
  for (const Announced& c : cases) {
    EXPECT_EQ(contentLength(c.headers), c.length);
    EXPECT_EQ(contentRangeTotal(c.headers), c.total);
  }
}

}  // namespace
}  // namespace velna::core
