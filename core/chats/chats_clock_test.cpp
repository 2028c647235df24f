// Instants as the service writes them, read back to milliseconds.
#include "core/chats/chats_clock.h"

#include <gtest/gtest.h>

#include <optional>

namespace velna::core {
namespace {

TEST(IsoInstants, ReadInstantsWithAZoneAndRefuseTheRest) {
  constexpr std::int64_t noon = 1'780'315'200'000;  // 2026-06-01T12:00:00Z
  // Each text is paired with its instant, or with nothing when it must be refused. The refused
  // cases cover a missing zone, an impossible date, hour 24, offset hour 24, trailing space, an
  // empty fraction, a two-digit year and non-dates.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:00.5Z", 500},
      {"2026-06-01T12:00:00.000Z", noon},
      {"2026-06-01t12:00z", noon},
      {"2026-06-01T14:00:00+02:00", noon},
      {"2026-06-01T10:30:00-0130", noon},
      {"2026-06-01T12:00:00.123456789Z", noon + 123},
      {"2026-06-01", noon - 12 * 3'600'000},
      {"2026-06-01T12:00:00", std::nullopt},
      {"2026-02-30T00:00:00Z", std::nullopt},
      {"2026-06-01T24:00:00Z", std::nullopt},
      {"2026-06-01T12:00:00+24:00", std::nullopt},
      {"2026-06-01T12:00:00Z ", std::nullopt},
      {"2026-06-01T12:00:00.Z", std::nullopt},
      {"26-06-01T12:00:00Z", std::nullopt},
      {"", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const auto& [text, ms] : cases) EXPECT_EQ(isoInstantMs(text), ms) << text;
  // Round trips through isoTime, including one day and one millisecond before the epoch, which
  // exercises the flooring of negative times.
  for (const std::int64_t ms : {std::int64_t{0}, noon + 7, std::int64_t{-86'400'001}}) {
    EXPECT_EQ(isoInstantMs(isoTime(ms)), ms) << ms;
  }
}

}  // namespace
}  // namespace velna::core
