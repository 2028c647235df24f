#include "host/share/share_command.h"

#include <gtest/gtest.h>

#include <string>

namespace velna::host {
namespace {

// The failure text of a share call, answered on the spot.
std::string shareAnswer(const std::string& payload) {
  Dispatcher dispatcher([](std::function<void()> task) { task(); });
  installShareCommand(dispatcher);
  std::string text = "(answered with a value)";
  dispatcher.dispatch("share", payload, false, {}, Reply("share", [&text](Answer answer) {
                        if (auto* failure = std::get_if<Failure>(&answer)) text = failure->text;
                      }));
  return text;
}

TEST(ShareCommand, WellFormedCallsAreUnsupportedAndBadOnesRefused) {
  const struct {
    std::string payload;
    std::string answer;
  } cases[] = {
      {R"({"text":"Join me"})", "unsupported"},
      {R"({"text":"Join me","url":"https://velna.chat/j/1","title":"Velna","anchor":{"x":1,"y":2,"width":3,"height":4}})",
       "unsupported"},
      {R"({"text":"Join me","url":null,"title":null,"anchor":null})", "unsupported"},
      {R"({})", "The command share needs the argument \"text\"."},
      {R"({"text":5})", "The argument \"text\" of the command share must be a string."},
      {R"({"text":"a","url":7})", "The argument \"url\" of the command share must be a string or null."},
      {R"({"text":"a","anchor":{"x":1,"y":2,"width":3}})",
       "The argument \"anchor\" of the command share must be null or an object with the numbers x, y, width and height."},
  };
  for (const auto& c : cases) EXPECT_EQ(shareAnswer(c.payload), c.answer) << c.payload;
}

}  // namespace
}  // namespace velna::host
