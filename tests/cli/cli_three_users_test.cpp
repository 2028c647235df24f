// Three people in one space through velna-cli and the stand-in service:
// Demo A makes the space with a welcome workflow on #general, Demo B and
// Demo C join by the invite link and are welcomed by name, and once Demo A
// removes Demo C from the channel, what is sent next is under a new group
// key that Demo C never had. A device that stays connected welcomes a
// newcomer on its own.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/api/api_client.h"
#include "core/api/relay_transport.h"
#include "core/json/json_fields.h"
#include "core/runtime/testing/run_on_loop.h"
#include "tests/cli/cli_harness.h"
#include "tools/cli/cli_account.h"

namespace velna::cli {
namespace {

using namespace velna::cli::testing;

// The one line of `output`, without its line break.
std::string onlyLine(const std::string& output) {
  const std::vector<std::string> lines = linesOf(output);
  return lines.size() == 1 ? lines[0] : "";
}

// The id of the channel `chats` lists under `title`.
std::string channelTitled(const std::string& chats, const std::string& title) {
  for (const std::string& line : linesOf(chats)) {
    if (line.find("\tchannel\t" + title + "\t") != std::string::npos) return line.substr(0, line.find('\t'));
  }
  return "";
}

// The Megolm session of each message in `chatId` whose decrypted text
// `user`'s client shows, as the service stores them: read with `user`'s own
// session, so nothing is decrypted here.
std::map<std::string, std::string> sessionsBySeq(const fs::path& folder, const std::string& chatId) {
  std::map<std::string, std::string> sessions;
  std::optional<CliAccount> account = readAccount(folder);
  if (!account) return sessions;
  core::testing::runOnLoop([&]() -> core::Task<void> {
    const std::string token = account->token;
    core::ApiClient api(account->server, [token] { return std::optional<std::string>(token); },
                        std::make_shared<core::RelayTransport>());
    core::Task<core::Answer> reading =
        api.request("GET", "/api/chats/" + chatId + "/messages", std::nullopt, core::Query{{"limit", core::Json(50)}});
    const core::Answer messages = co_await reading;
    for (const core::Json& message : messages.value_or(core::Json::array())) {
      const core::Json envelope = message.value("envelope", core::Json());
      sessions[std::to_string(message.value("seq", 0))] = core::textField(envelope, "session_id");
    }
  });
  return sessions;
}

// Demo A's space, its #general and an invite link, with a welcome workflow
// on #general written by Demo A's device.
struct WelcomingSpace {
  std::string spaceId;
  std::string general;
  std::string link;
};

class CliThreeUsersTest : public CliFixture {
 protected:
  WelcomingSpace welcomingSpace() {
    const Result space = run("a", {"create-space", "Three of us"});
    EXPECT_EQ(space.code, 0) << space.err;
    const std::string spaceId = onlyLine(space.out);
    const Result chats = run("a", {"chats"});
    const std::string general = channelTitled(chats.out, "general");
    EXPECT_FALSE(general.empty()) << chats.out << chats.err;
    const Result workflow = run("a", {"create-workflow", spaceId, general, "Hello", "Glad you are here."});
    EXPECT_EQ(workflow.code, 0) << workflow.err;
    const Result listed = run("a", {"workflows", spaceId});
    EXPECT_EQ(listed.out, onlyLine(workflow.out) + "\t#general\twelcome\tHello\tWhen someone joins #general\n") << listed.err;
    const Result invite = run("a", {"invite", spaceId});
    EXPECT_EQ(invite.code, 0) << invite.err;
    return {spaceId, general, onlyLine(invite.out)};
  }
};

TEST_F(CliThreeUsersTest, NewcomersAreWelcomedByNameAndSomeoneRemovedCannotReadWhatFollows) {
  ASSERT_FALSE(signInBoth().empty());
  signIn("c", "demo-c@velna.test");
  const WelcomingSpace made = welcomingSpace();
  ASSERT_FALSE(made.general.empty() || made.link.empty());
  const std::string& spaceId = made.spaceId;
  const std::string& general = made.general;
  const std::string& link = made.link;
  const Result joinedB = run("b", {"join", link});
  ASSERT_EQ(joinedB.code, 0) << joinedB.err;
  EXPECT_EQ(onlyLine(joinedB.out), spaceId);

  // Demo A's device writes the welcome: the service cannot.
  ASSERT_EQ(run("a", {"run-workflows"}).out, "done\n");
  const Result welcomedB = run("b", {"open", general});
  ASSERT_EQ(welcomedB.code, 0) << welcomedB.err;
  EXPECT_EQ(countText(welcomedB.out, "@Demo B Glad you are here."), 1u) << welcomedB.out;

  const Result joinedC = run("c", {"join", link});
  ASSERT_EQ(joinedC.code, 0) << joinedC.err;
  ASSERT_EQ(run("a", {"run-workflows"}).out, "done\n");
  // A process sends with the member list it stored last; listing the chats
  // stores one that has Demo C, so the send does not race its own catch-up.
  ASSERT_EQ(run("a", {"chats"}).code, 0);
  ASSERT_EQ(run("a", {"send", general, "after C joined"}).out, "sent\n");
  const Result readByC = run("c", {"open", general});
  ASSERT_EQ(readByC.code, 0) << readByC.err;
  EXPECT_EQ(countText(readByC.out, "@Demo C Glad you are here."), 1u) << readByC.out;
  EXPECT_EQ(countText(readByC.out, "after C joined"), 1u) << readByC.out;
  // Each welcome greeted only its own newcomer.
  EXPECT_EQ(run("b", {"open", general}).out.find("@Demo B @Demo C"), std::string::npos);

  const Result removed = run("a", {"remove-from-channel", spaceId, general, idOf("c")});
  ASSERT_EQ(removed.code, 0) << removed.err;
  ASSERT_EQ(run("a", {"send", general, "after C left"}).out, "sent\n");

  const Result readByB = run("b", {"open", general});
  ASSERT_EQ(readByB.code, 0) << readByB.err;
  EXPECT_EQ(countText(readByB.out, "after C left"), 1u) << readByB.out;
  const std::string joinedSeq = seqOfLineWith(readByB.out, "after C joined");
  const std::string leftSeq = seqOfLineWith(readByB.out, "after C left");
  const std::map<std::string, std::string> sessions = sessionsBySeq(dataOf("b"), general);
  ASSERT_TRUE(sessions.contains(joinedSeq) && sessions.contains(leftSeq)) << readByB.out;
  EXPECT_NE(sessions.at(joinedSeq), sessions.at(leftSeq)) << "the channel's key was not replaced";

  const Result lockedOut = run("c", {"open", general});
  EXPECT_EQ(lockedOut.out.find("after C left"), std::string::npos) << lockedOut.out;
}

// A client that stays connected hears that work is due and welcomes the
// newcomer itself, as the program does in the background.
TEST_F(CliThreeUsersTest, AConnectedDeviceWelcomesSomeoneWhoJustJoined) {
  ASSERT_FALSE(signInBoth().empty());
  const WelcomingSpace made = welcomingSpace();
  ASSERT_FALSE(made.general.empty() || made.link.empty());
  const auto following = start("a", {"follow", made.general});
  ASSERT_TRUE(following->waitUntilFollowing()) << following->err();
  ASSERT_EQ(run("b", {"join", made.link}).code, 0);
  EXPECT_TRUE(following->waitForText("@Demo B Glad you are here.")) << following->out() << following->err();
}

}  // namespace
}  // namespace velna::cli
