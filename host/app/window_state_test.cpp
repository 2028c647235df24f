/*
 * Tests of the window-state file format: that serialised geometry parses back unchanged, that
 * unknown keys are ignored, and that the parser refuses malformed, mistyped and out-of-range
 * input.
 */
#include "host/app/window_state.h"

#include <gtest/gtest.h>

namespace velna::host {
namespace {

// The third geometry sits on the edges integerField accepts: 32767, -32767 and a width of 1.
TEST(WindowState, RoundTrips) {
  const WindowGeometry geometries[] = {
      {0, 0, 1200, 800, false, true, false},
      {-1920, 40, 380, 560, true, false, true},
      {32767, -32767, 32767, 1, false, true, true},
  };
  for (const auto& geometry : geometries) EXPECT_EQ(parseWindowState(serializeWindowState(geometry)), geometry);
}

// "visible" and "other" are unknown keys, so they are dropped rather than rejecting the file.
TEST(WindowState, ReadsEveryFieldAndIgnoresVisibility) {
  const auto state = parseWindowState(
      R"({"x":10,"y":-20,"width":640,"height":700,"maximized":true,"decorated":false,"fullscreen":false,)"
      R"("visible":false,"other":[1]})");
  EXPECT_EQ(state, (WindowGeometry{10, -20, 640, 700, true, false, false}));
}

// Each input breaks one rule. 18446744073709551615 and 4294967696 catch a conversion made before
// the range check; 1e3 parses as a float and is refused although its value is whole; -32768 and
// 32768 are one step past the limits.
TEST(WindowState, RejectsWhatItCannotTrust) {
  const std::string valid = R"("x":1,"y":2,"width":800,"height":600,"maximized":false,"decorated":true,"fullscreen":false)";
  ASSERT_TRUE(parseWindowState("{" + valid + "}"));
  const std::string inputs[] = {
      "",
      "null",
      "[]",
      "\"{}\"",
      "{" + valid,                                   // truncated
      "{" + valid + "} trailing",
      "{" + valid.substr(0, valid.size() - 6) + "}",  // "fullscreen" without its value
      R"({"y":2,"width":800,"height":600,"maximized":false,"decorated":true,"fullscreen":false})",  // no x
      R"({"x":"1","y":2,"width":800,"height":600,"maximized":false,"decorated":true,"fullscreen":false})",
      R"({"x":1.5,"y":2,"width":800,"height":600,"maximized":false,"decorated":true,"fullscreen":false})",
      R"({"x":1,"y":2,"width":800,"height":600,"maximized":0,"decorated":true,"fullscreen":false})",
      R"({"x":1,"y":2,"width":800,"height":600,"maximized":false,"decorated":"yes","fullscreen":false})",
      R"({"x":1,"y":2,"width":800,"height":600,"maximized":false,"decorated":true,"fullscreen":null})",
      R"({"x":1,"y":2,"width":-800,"height":600,"maximized":false,"decorated":true,"fullscreen":false})",
      R"({"x":1,"y":2,"width":800,"height":0,"maximized":false,"decorated":true,"fullscreen":false})",
      R"({"x":1,"y":2,"width":32768,"height":600,"maximized":false,"decorated":true,"fullscreen":false})",
      R"({"x":-32768,"y":2,"width":800,"height":600,"maximized":false,"decorated":true,"fullscreen":false})",
      R"({"x":1,"y":18446744073709551615,"width":800,"height":600,"maximized":false,"decorated":true,"fullscreen":false})",
      R"({"x":1,"y":2,"width":4294967696,"height":600,"maximized":false,"decorated":true,"fullscreen":false})",
      R"({"x":1,"y":2,"width":1e3,"height":600,"maximized":false,"decorated":true,"fullscreen":false})",
  };
  // Streaming the input names the failing case in the test output.
  for (const auto& input : inputs) EXPECT_EQ(parseWindowState(input), std::nullopt) << input;
}

}  // namespace
}  // namespace velna::host
