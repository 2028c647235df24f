/*
 * Checks `decideNavigation` against a table of addresses and the outcome each should get.
 */
#include "host/app/navigation_policy.h"

#include <gtest/gtest.h>

namespace velna::host {
namespace {

TEST(NavigationPolicy, Table) {
  // The table covers several edge cases. An upper-case host still matches the asset host, and a
  // host that only starts with it goes outside. The javascript, file, ftp and velna schemes are
  // dropped, as are unparsable and empty text.
  const std::pair<const char*, Navigation> cases[] = {
      {"velna-app://localhost/index.html", Navigation::Allow},
      {"velna-app://localhost/chats/1", Navigation::Allow},
      {"about:blank", Navigation::Allow},
      {"blob:velna-app://localhost/5b7c", Navigation::Allow},
      {"data:text/html,hi", Navigation::Allow},
      {"http://velna-app.localhost/index.html", Navigation::Allow},
      {"https://velna-app.localhost/", Navigation::Allow},
      {"https://VELNA-APP.localhost/", Navigation::Allow},
      {"https://velna-app.localhost.evil.test/", Navigation::OpenExternally},
      {"https://app.velna.chat/join/abc", Navigation::OpenExternally},
      {"http://example.test/", Navigation::OpenExternally},
      {"mailto:someone@example.test", Navigation::OpenExternally},
      {"file:///etc/passwd", Navigation::Drop},
      {"javascript:alert(1)", Navigation::Drop},
      {"velna://chat/1", Navigation::Drop},
      {"ftp://example.test/", Navigation::Drop},
      {"not a uri", Navigation::Drop},
      {"", Navigation::Drop},
  };
  // The address is printed with a failure, so the failing row can be found.
  for (const auto& [uri, expected] : cases) EXPECT_EQ(decideNavigation(uri), expected) << uri;
}

}  // namespace
}  // namespace velna::host
