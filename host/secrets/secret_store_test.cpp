// Runs inside scripts/with-session: a private bus with an unlocked
// gnome-keyring as the Secret Service.
#include "host/secrets/secret_store.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <string>
#include <vector>

#include "host/secrets/key_rule.h"
#include "host/secrets/secret_commands.h"

namespace velna::host {
namespace {

// The service attribute of every item in these tests, shared by the stores and lookedUp.
constexpr const char* kService = "com.dunmarrow.velna";

// Turns an asynchronous call into a blocking one. The outcome is captured by reference, and the
// default main context is iterated until the callback fills it, since the store answers from that
// context's callbacks.
template <class Start>
SecretOutcome await(Start start) {
  std::optional<SecretOutcome> outcome;
  start([&outcome](SecretOutcome done) { outcome = std::move(done); });
  while (!outcome) g_main_context_iteration(nullptr, TRUE);
  return *outcome;
}

// What another tool sees under the same two attributes.
std::optional<std::string> lookedUp(const std::string& key) {
  // A different schema name with SECRET_SCHEMA_DONT_MATCH_NAME, so the lookup matches on the two
  // attributes alone.
  static const SecretSchema anySchema = [] {
    SecretSchema s{};
    s.name = "org.example.Any";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  gchar* value = secret_password_lookup_sync(&anySchema, nullptr, nullptr, "service", kService, "username",
                                             key.c_str(), nullptr);
  // A null result means no item, which is distinct from an empty value.
  if (value == nullptr) return std::nullopt;
  std::string result(value);
  secret_password_free(value);
  return result;
}

struct Step {
  enum { Get, Set, Remove } op;
  std::string key;
  std::string value;
  std::optional<std::string> expected;  // reads: the answer
};

TEST(SecretStore, StoresReplacesAndDeletesOneItemPerKey) {
  SecretStore store(kService);
  // A value with non-ASCII bytes and a newline, to show that text survives byte for byte.
  const std::string unicode = "t\xC3\xA9st \xE2\x9C\x93\nline";
  // A Get before any Set answers no value, and a Remove of a missing item succeeds. A second Set
  // replaces the first value, and an empty string is kept apart from absence. Removing one key
  // leaves the other.
  const std::vector<Step> steps = {
      {Step::Get, "session-token", "", std::nullopt},
      {Step::Remove, "session-token", "", std::nullopt},  // never set: still fine
      {Step::Set, "session-token", "first", std::nullopt},
      {Step::Get, "session-token", "", "first"},
      {Step::Set, "session-token", unicode, std::nullopt},
      {Step::Get, "session-token", "", unicode},
      {Step::Set, "pickle-key:u-1", "", std::nullopt},
      {Step::Get, "pickle-key:u-1", "", ""},
      {Step::Get, "session-token", "", unicode},
      {Step::Remove, "session-token", "", std::nullopt},
      {Step::Get, "session-token", "", std::nullopt},
      {Step::Get, "pickle-key:u-1", "", ""},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    const SecretOutcome outcome = await([&](SecretDone done) {
      if (step.op == Step::Get) store.get(step.key, std::move(done));
      if (step.op == Step::Set) store.set(step.key, step.value, std::move(done));
      if (step.op == Step::Remove) store.remove(step.key, std::move(done));
    });
    EXPECT_EQ(outcome.failure, std::nullopt) << "step " << i;
    EXPECT_EQ(outcome.value, step.expected) << "step " << i;
  }
  // The items are the plain (service, username) entries other tools see.
  EXPECT_EQ(lookedUp("pickle-key:u-1"), "");
  // The removed key is gone for other tools too, while the other key's empty value is still found.
  EXPECT_EQ(lookedUp("session-token"), std::nullopt);
}

// All six calls are queued before the loop turns. The answers show the serialization: writes and
// the remove answer "null", and each get sees the write queued just before it.
TEST(SecretStore, OperationsAnswerInTheOrderAsked) {
  SecretStore store(kService);
  std::vector<std::string> answers;
  auto record = [&answers](SecretOutcome outcome) {
    answers.push_back(outcome.failure ? "failed" : outcome.value.value_or("null"));
  };
  store.set("pending-link", "one", record);
  store.get("pending-link", record);
  store.set("pending-link", "two", record);
  store.get("pending-link", record);
  store.remove("pending-link", record);
  store.get("pending-link", record);
  while (answers.size() < 6) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(answers, (std::vector<std::string>{"null", "one", "null", "two", "null", "null"}));
}

// An item written by the command-line tool under the same attributes, with its own label, is read
// and deleted by the store.
TEST(SecretStore, FindsItemsWrittenByAnotherTool) {
  const gchar* argv[] = {"secret-tool", "store", "--label=written elsewhere", "service", kService,
                         "username",    "pending-sign-in-verifier", nullptr};
  GSubprocess* tool = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDIN_PIPE, nullptr);
  ASSERT_NE(tool, nullptr);
  // The secret travels on the tool's standard input, and the test stops unless the tool exits
  // successfully.
  ASSERT_TRUE(g_subprocess_communicate_utf8(tool, "from-the-tool", nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(g_subprocess_get_successful(tool));
  g_object_unref(tool);

  SecretStore store(kService);
  EXPECT_EQ(await([&](SecretDone done) { store.get("pending-sign-in-verifier", std::move(done)); }).value,
            "from-the-tool");
  EXPECT_EQ(await([&](SecretDone done) { store.remove("pending-sign-in-verifier", std::move(done)); }).failure,
            std::nullopt);
  EXPECT_EQ(lookedUp("pending-sign-in-verifier"), std::nullopt);
}

// Stores raw bytes under a schema without the don't-match-name flag. The store still finds the
// item by its attributes, and readItem's UTF-8 check turns it into a failure with no value.
TEST(SecretStore, BytesThatAreNotTextAreAFailureNotAValue) {
  SecretValue* bytes = secret_value_new("\xFF\xFE", 2, "application/octet-stream");
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.example.Bytes";
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  GHashTable* attributes = secret_attributes_build(&schema, "service", kService, "username", "binary", nullptr);
  ASSERT_TRUE(secret_service_store_sync(nullptr, &schema, attributes, SECRET_COLLECTION_DEFAULT, "binary", bytes,
                                        nullptr, nullptr));
  g_hash_table_unref(attributes);
  secret_value_unref(bytes);

  SecretStore store(kService);
  const auto outcome = await([&](SecretDone done) { store.get("binary", std::move(done)); });
  EXPECT_EQ(outcome.value, std::nullopt);
  EXPECT_EQ(outcome.failure, "The saved secret is not text.");
}

// An embedded NUL and a lone NUL are queued between a good write and a read. Each is refused in
// its turn, and the earlier secret stays for the store and for other tools.
TEST(SecretStore, AValueWithANulIsRefusedAndKeepsTheOldSecret) {
  SecretStore store(kService);
  // The explicit length keeps the NUL and the bytes after it.
  const std::string cut("cut\0short", 9);
  std::vector<SecretOutcome> outcomes;
  const SecretDone record = [&outcomes](SecretOutcome outcome) { outcomes.push_back(std::move(outcome)); };
  store.set("pending-link", "kept", record);
  store.set("pending-link", cut, record);
  store.set("pending-link", std::string(1, '\0'), record);
  store.get("pending-link", record);
  while (outcomes.size() < 4) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(outcomes[0].failure, std::nullopt);
  EXPECT_EQ(outcomes[1].failure, "A secret cannot hold a NUL character.");
  EXPECT_EQ(outcomes[2].failure, "A secret cannot hold a NUL character.");
  EXPECT_EQ(outcomes[3].value, "kept");
  EXPECT_EQ(lookedUp("pending-link"), "kept");
  EXPECT_EQ(await([&](SecretDone done) { store.remove("pending-link", std::move(done)); }).failure, std::nullopt);
}

// The page's side: secret commands over one store, answered in place.
class SecretCommands : public ::testing::Test {
 protected:
  SecretCommands() { installSecretCommands(dispatcher, store); }

  Answer call(const char* command, const nlohmann::json& args) {
    // The main context turns until the reply has been captured, since the store answers from its
    // callbacks.
    std::optional<Answer> answer;
    dispatcher.dispatch(command, args.dump(), false, {}, Reply(command, [&answer](Answer a) { answer = std::move(a); }));
    while (!answer) g_main_context_iteration(nullptr, TRUE);
    return *answer;
  }
  // A successful answer becomes a marker that matches no refusal sentence, so comparing it fails
  // visibly.
  static std::string failure(const Answer& answer) {
    const auto* f = std::get_if<Failure>(&answer);
    return f != nullptr ? f->text : std::string("(no failure)");
  }
  // The failure text of each of the three commands for `key`.
  std::vector<std::string> failures(const std::string& key) {
    return {failure(call("secret_get", {{"key", key}})), failure(call("secret_set", {{"key", key}, {"value", "v"}})),
            failure(call("secret_delete", {{"key", key}}))};
  }

  SecretStore store{kService};
  // The lambda given to the dispatcher calls each task it receives at once.
  Dispatcher dispatcher{[](std::function<void()> task) { task(); }};
};

// Bad keys are refused before the keychain is asked.
TEST_F(SecretCommands, RefusedKeysTouchNothing) {
  // 128 bytes is the longest key the rule allows, so this key reaches the store and round-trips.
  const std::string longest(128, 'k');
  EXPECT_EQ(std::get<nlohmann::json>(call("secret_set", {{"key", longest}, {"value", "v"}})), nullptr);
  EXPECT_EQ(std::get<nlohmann::json>(call("secret_get", {{"key", longest}})), "v");
  EXPECT_EQ(std::get<nlohmann::json>(call("secret_delete", {{"key", longest}})), nullptr);

  // Each key breaks the rule differently: one byte too long, empty, a space, a slash, and
  // non-ASCII bytes.
  for (const std::string& key : {std::string(129, 'k'), std::string(), std::string("a b"), std::string("a/b"),
                                std::string("caf\xC3\xA9")}) {
    const std::string refused(kKeyNotAllowed);
    EXPECT_EQ(failures(key), std::vector<std::string>(3, refused)) << key;
    EXPECT_EQ(lookedUp(key), std::nullopt) << key;
  }
}

// What the core keeps (written here as the core writes it) the page can
// neither read, replace nor delete; keys of its own still work.
TEST_F(SecretCommands, TheCoresEntriesAreNotOpenToThePage) {
  // Written straight through the store, so the items exist while the page's commands are refused.
  const std::vector<std::string> coreKeys = {"session-token", "pending-sign-in-verifier", "pending-link",
                                             "pickle-key:u-7f3a-00b1", "pickle-key:", "session-token:other-server"};
  for (const std::string& key : coreKeys) {
    EXPECT_EQ(await([&](SecretDone done) { store.set(key, "core:" + key, std::move(done)); }).failure, std::nullopt);
  }
  const std::string reserved(kKeyReserved);
  for (const std::string& key : coreKeys) EXPECT_EQ(failures(key), std::vector<std::string>(3, reserved)) << key;
  for (const std::string& key : coreKeys) {
    // The page's attempts changed nothing; each item is then removed directly.
    EXPECT_EQ(lookedUp(key), "core:" + key) << key;
    EXPECT_EQ(await([&](SecretDone done) { store.remove(key, std::move(done)); }).failure, std::nullopt);
  }

  // These keys share words or prefixes with the core's keys yet stay open to the page.
  for (const std::string key : {"page-note", "pickle", "token", "my-session-token", "link:pending"}) {
    EXPECT_EQ(std::get<nlohmann::json>(call("secret_set", {{"key", key}, {"value", "mine"}})), nullptr) << key;
    EXPECT_EQ(std::get<nlohmann::json>(call("secret_get", {{"key", key}})), "mine") << key;
    EXPECT_EQ(std::get<nlohmann::json>(call("secret_delete", {{"key", key}})), nullptr) << key;
  }
}

TEST_F(SecretCommands, AValueWithANulIsRefused) {
  // The key passes both checks, so the store's NUL check gives the answer and no item is created.
  EXPECT_EQ(failure(call("secret_set", {{"key", "page-note"}, {"value", std::string("a\0b", 3)}})),
            "A secret cannot hold a NUL character.");
  EXPECT_EQ(lookedUp("page-note"), std::nullopt);
}

}  // namespace
}  // namespace velna::host
