/*
 * Registers the three keychain commands through installKeyed. It reads the "key" argument, refuses
 * keys that break the rule or that the core owns, and otherwise runs the command's body against
 * the store. answerOf turns each body's outcome into the reply.
 */
#include "host/secrets/secret_commands.h"

#include <string>
#include <utility>

#include "core/platform/secret_keys.h"
#include "host/secrets/key_rule.h"

namespace velna::host {

namespace {

// Reads answer the value or null; writes answer null.
Answer answerOf(SecretOutcome outcome) {
  // A failure wins over any value. A read with no item, and every successful write or delete,
  // answers JSON null.
  if (outcome.failure) return Failure{std::move(*outcome.failure)};
  if (outcome.value) return nlohmann::json(std::move(*outcome.value));
  return nlohmann::json(nullptr);
}

using KeyedBody = std::function<void(const Call&, const std::string& key, SecretDone)>;

void installKeyed(Dispatcher& dispatcher, std::string_view name, KeyedBody body) {
  dispatcher.handle(name, [body = std::move(body)](Call call, Reply reply) {
    const auto key = call.args["key"].get<std::string>();
    if (!isAllowedSecretKey(key)) {
      reply(Failure{std::string(kKeyNotAllowed)});
      return;
    }
    // Checked after the rule, so a key that breaks both gets the not-allowed answer.
    if (core::secret_keys::ownedByCore(key)) {
      reply(Failure{std::string(kKeyReserved)});
      return;
    }
    // The reply is captured by value, so it outlives this handler until the store answers.
    body(call, key, [reply](SecretOutcome outcome) { reply(answerOf(std::move(outcome))); });
  });
}

}  // namespace

void installSecretCommands(Dispatcher& dispatcher, SecretStore& store) {
  installKeyed(dispatcher, "secret_get",
               [&store](const Call&, const std::string& key, SecretDone done) { store.get(key, std::move(done)); });
  installKeyed(dispatcher, "secret_set", [&store](const Call& call, const std::string& key, SecretDone done) {
    store.set(key, call.args["value"].get_ref<const std::string&>(), std::move(done));
  });
  installKeyed(dispatcher, "secret_delete",
               [&store](const Call&, const std::string& key, SecretDone done) { store.remove(key, std::move(done)); });
}

}  // namespace velna::host
