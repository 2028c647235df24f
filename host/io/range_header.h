// Reading a media element's Range header against a file of known size.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velna::host {

struct RangeAnswer {
  enum class Kind {
    Whole,          // no usable header: all of the file
    Range,          // a single range was asked for and can be served
    Unsatisfiable,  // answer 416
  };
  Kind kind = Kind::Whole;
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
};

// `header` is the raw header value, or nothing when the request had none.
// Only a single "bytes=" range counts ("a-b", "a-", "-n"); several ranges,
// other units, malformed numbers or bytes that are not visible ASCII make
// the header ignored. `size` is greater than 0.
RangeAnswer interpretRange(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace velna::host
