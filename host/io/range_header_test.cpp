/*
 * Runs interpretRange over a table of headers against a 50-byte file. The rows cover served,
 * clipped and suffix ranges, unsatisfiable ones, and headers that are ignored and answered as the
 * whole file, including the largest 64-bit end and one past it.
 */
#include "host/io/range_header.h"

#include <gtest/gtest.h>

#include <string>

namespace velna::host {
namespace {

using Kind = RangeAnswer::Kind;

TEST(RangeHeader, ReadsOneRangeAgainstTheFileSize) {
  // start and end are checked only when the kind is not Unsatisfiable, so the zeros in those rows
  // are never compared.
  struct Case {
    std::optional<std::string> header;
    std::uint64_t size;
    Kind kind;
    std::uint64_t start, end;
  } cases[] = {
      {std::nullopt, 50, Kind::Whole, 0, 49},
      {"bytes=0-0", 50, Kind::Range, 0, 0},
      {"bytes=10-1000", 50, Kind::Range, 10, 49},
      {"bytes=10-", 50, Kind::Range, 10, 49},
      {"bytes=-100", 50, Kind::Range, 0, 49},
      {"bytes=-50", 50, Kind::Range, 0, 49},
      {"bytes=-1", 50, Kind::Range, 49, 49},
      {"bytes=+5-+6", 50, Kind::Range, 5, 6},
      {"bytes= 5 -\t6 ", 50, Kind::Range, 5, 6},
      {"bytes=49-49", 50, Kind::Range, 49, 49},
      {"bytes=60-70", 50, Kind::Unsatisfiable, 0, 0},
      {"bytes=50-", 50, Kind::Unsatisfiable, 0, 0},
      {"bytes=7-6", 50, Kind::Unsatisfiable, 0, 0},
      {"bytes=-0", 50, Kind::Unsatisfiable, 0, 0},
      {"bytes=0-18446744073709551615", 50, Kind::Range, 0, 49},
      // Ignored: the whole file, as with no header.
      {"bytes=0-1,5-6", 50, Kind::Whole, 0, 49},
      {"bytes=0-18446744073709551616", 50, Kind::Whole, 0, 49},
      {"bytes=-", 50, Kind::Whole, 0, 49},
      {"bytes=5", 50, Kind::Whole, 0, 49},
      {"bytes=a-5", 50, Kind::Whole, 0, 49},
      {"bytes=5-b", 50, Kind::Whole, 0, 49},
      {"bytes=-+", 50, Kind::Whole, 0, 49},
      {"bytes=--5", 50, Kind::Whole, 0, 49},
      {"bytes=1 0-20", 50, Kind::Whole, 0, 49},
      {"Bytes=0-5", 50, Kind::Whole, 0, 49},
      {"items=0-5", 50, Kind::Whole, 0, 49},
      {" bytes=0-5", 50, Kind::Whole, 0, 49},
      {"bytes=0-5\x7f", 50, Kind::Whole, 0, 49},
      {"bytes=0-5\xc3\xa9", 50, Kind::Whole, 0, 49},
      {std::string("bytes=0-5\0", 10), 50, Kind::Whole, 0, 49},
  };
  for (const auto& c : cases) {
    // Each row's optional string becomes an optional view, matching a request with or without the
    // header. The row built with an explicit length of 10 keeps its trailing NUL.
    const auto header = c.header ? std::optional<std::string_view>(*c.header) : std::nullopt;
    const RangeAnswer answer = interpretRange(header, c.size);
    // Rows without a header are labelled "(none)" in failure output.
    const std::string label = c.header.value_or("(none)");
    EXPECT_EQ(answer.kind, c.kind) << label;
    if (c.kind != Kind::Unsatisfiable) {
      EXPECT_EQ(answer.start, c.start) << label;
      EXPECT_EQ(answer.end, c.end) << label;
    }
  }
}

}  // namespace
}  // namespace velna::host
