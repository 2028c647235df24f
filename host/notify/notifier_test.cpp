/*
 * Checks that notificationParameters keeps titles and bodies literal in every case. Only a body
 * the service reads as markup is escaped, invalid bytes are replaced, and the app name and timeout
 * stay fixed.
 */
#include "host/notify/notifier.h"

#include <gtest/gtest.h>

#include <string>

namespace velna::host {
namespace {

struct Shown {
  std::string app, summary, body;
  std::int32_t timeout;
};

Shown shown(GVariant* parameters) {
  g_variant_ref_sink(parameters);
  const gchar *app, *summary, *body;
  std::int32_t timeout = 0;
  // The borrowed &s strings are copied into Shown before the unref frees the sunk variant. The
  // nullptr targets skip the id, icon, actions and hints.
  g_variant_get(parameters, "(&su&s&s&s^a&sa{sv}i)", &app, nullptr, nullptr, &summary, &body, nullptr, nullptr,
                &timeout);
  Shown result{app, summary, body, timeout};
  g_variant_unref(parameters);
  return result;
}

TEST(Notifier, TextsArriveAsTextWhateverTheServiceReads) {
  const struct {
    std::string title, body;
    bool markup;
    std::string summary, shownBody;
  } cases[] = {
      {"Ana", "Incoming voice call", false, "Ana", "Incoming voice call"},
      {"Ana", "Incoming voice call", true, "Ana", "Incoming voice call"},
      {"<b>Bo</b>", "<a href='x'>hi</a> & bye", true, "<b>Bo</b>", "&lt;a href=&apos;x&apos;&gt;hi&lt;/a&gt; &amp; bye"},
      {"<b>Bo</b>", "<i>hi</i>", false, "<b>Bo</b>", "<i>hi</i>"},
      {"bad \xFF title", "bad \xC3 body", false, "bad \xEF\xBF\xBD title", "bad \xEF\xBF\xBD body"},
      {"", "", true, "", ""},
  };
  for (const auto& c : cases) {
    // clickable is left at its default, so no case offers an action.
    const auto result = shown(notificationParameters(c.title, c.body, c.markup));
    EXPECT_EQ(result.app, "Velna");
    EXPECT_EQ(result.summary, c.summary);
    EXPECT_EQ(result.body, c.shownBody);
    EXPECT_EQ(result.timeout, -1);
  }
}

}  // namespace
}  // namespace velna::host
