// Reading mailbox entries and checking the parties of a key message.
#include "core/crypto/device_message.h"

#include <gtest/gtest.h>

namespace velna::core {
namespace {

using Json = nlohmann::json;

// An array is not an entry. In an object, a numeric user id reads empty and a string type reads
// -1, while the body still reads.
TEST(IncomingDeviceMessage, ReadsMistypedFieldsAsEmpty) {
  EXPECT_FALSE(readIncoming(Json::array()));
  const auto odd = readIncoming(Json{{"sender_user_id", 1}, {"content", {{"type", "0"}, {"body", "b"}}}});
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->senderUser, "");
  EXPECT_EQ(odd->type, -1);
  EXPECT_EQ(odd->body, "b");
  const auto good = readIncoming(
      Json{{"sender_user_id", "u"}, {"sender_device_id", "d"}, {"content", {{"sender_key", "k"}, {"type", 1}}}});
  ASSERT_TRUE(good);
  EXPECT_EQ(good->senderKey, "k");
  EXPECT_EQ(good->type, 1);
}

// Each envelope field is first changed, then removed, and either way the match fails.
TEST(KeyMessage, MustNameExactlyItsParties) {
  const KeyMessageParties parties{"u", "d", "ed-d", "me", "ed-me"};
  const Json body = {{"type", "m.room_key"},   {"sender_user", "u"},     {"sender_device", "d"},
                     {"sender_ed25519", "ed-d"}, {"recipient_device", "me"}, {"recipient_ed25519", "ed-me"}};
  EXPECT_TRUE(readKeyMessage(body.dump(), parties));
  for (const char* field :
       {"sender_user", "sender_device", "sender_ed25519", "recipient_device", "recipient_ed25519"}) {
    Json changed = body;
    changed[field] = "other";
    EXPECT_FALSE(readKeyMessage(changed.dump(), parties)) << field;
    changed.erase(field);
    EXPECT_FALSE(readKeyMessage(changed.dump(), parties)) << field;
  }
  // Non-object, unparsable and over-deep texts also yield nothing.
  EXPECT_FALSE(readKeyMessage("[1]", parties));
  EXPECT_FALSE(readKeyMessage("{", parties));
  // 100 nested arrays exceed the depth limit of 16, so this text is refused before parsing.
  EXPECT_FALSE(readKeyMessage(std::string(100, '[') + std::string(100, ']'), parties));
}

}  // namespace
}  // namespace velna::core
