#include "host/secrets/secret_store.h"

#include <libsecret/secret.h>
#include <string.h>

#include <memory>
#include <utility>

namespace velna::host {

namespace {

// Items written by one build must be found by the next: this schema and its
// attribute names never change. Matching ignores the schema name, so an item
// with the same two attributes written by another tool is the same entry.
const SecretSchema* itemSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.dunmarrow.velna.Secret";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

constexpr const char* kLocked = "The keychain is locked.";
constexpr const char* kNotText = "The saved secret is not text.";
constexpr const char* kHasNul = "A secret cannot hold a NUL character.";

// A secret's text, wiped when the last copy goes.
struct SecretText {
  explicit SecretText(std::string value) : text(std::move(value)) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { explicit_bzero(text.data(), text.size()); }
  std::string text;
};

// One operation in flight: what it looks for and whom to tell.
struct Pending {
  Pending(const std::string& service, const std::string& key, SecretDone finished) : finish(std::move(finished)) {
    attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("service"), g_strdup(service.c_str()));
    g_hash_table_insert(attributes, g_strdup("username"), g_strdup(key.c_str()));
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() { g_hash_table_unref(attributes); }

  GHashTable* attributes;
  SecretDone finish;
};

// Takes ownership of the context handed through GLib's callback.
std::unique_ptr<Pending> adopt(gpointer data) { return std::unique_ptr<Pending>(static_cast<Pending*>(data)); }

SecretOutcome failed(GError* error) {
  // D-Bus errors carry the remote error's name; the user needs the sentence.
  g_dbus_error_strip_remote_error(error);
  SecretOutcome outcome{.value = std::nullopt, .failure = std::string(error->message)};
  g_error_free(error);
  return outcome;
}

SecretOutcome readItem(SecretItem* item) {
  // An unlock prompt the user dismissed leaves the item locked; that is a
  // failure, never "no secret".
  if (secret_item_get_locked(item) != FALSE) return {.value = std::nullopt, .failure = kLocked};
  SecretValue* value = secret_item_get_secret(item);
  if (value == nullptr) return {.value = std::nullopt, .failure = kLocked};
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  SecretOutcome outcome;
  if (g_utf8_validate(data, static_cast<gssize>(length), nullptr) != FALSE) {
    outcome.value = std::string(data, length);
  } else {
    outcome.failure = kNotText;
  }
  secret_value_unref(value);  // wipes its copy
  return outcome;
}

void onSearched(GObject* source, GAsyncResult* result, gpointer data) {
  auto pending = adopt(data);
  GError* error = nullptr;
  GList* items = secret_service_search_finish(SECRET_SERVICE(source), result, &error);
  if (error != nullptr) {
    pending->finish(failed(error));
    return;
  }
  const SecretOutcome outcome = items == nullptr ? SecretOutcome{} : readItem(SECRET_ITEM(items->data));
  g_list_free_full(items, g_object_unref);
  pending->finish(outcome);
}

void onService(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_finish(result, &error);
  if (error != nullptr) {
    adopt(data)->finish(failed(error));
    return;
  }
  auto* pending = static_cast<Pending*>(data);
  secret_service_search(service, itemSchema(), pending->attributes,
                        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
                        onSearched, pending);
  g_object_unref(service);
}

void onStored(GObject*, GAsyncResult* result, gpointer data) {
  auto pending = adopt(data);
  GError* error = nullptr;
  if (secret_password_store_finish(result, &error) == FALSE && error != nullptr) {
    pending->finish(failed(error));
    return;
  }
  pending->finish({});
}

void onCleared(GObject*, GAsyncResult* result, gpointer data) {
  auto pending = adopt(data);
  GError* error = nullptr;
  // False without an error means there was no item, which is success.
  static_cast<void>(secret_password_clear_finish(result, &error));
  pending->finish(error != nullptr ? failed(error) : SecretOutcome{});
}

}  // namespace

SecretStore::SecretStore(std::string service) : service_(std::move(service)) {}

void SecretStore::get(const std::string& key, SecretDone done) {
  enqueue(
      [this, key](SecretDone finish) {
        // The read goes through a search so that a locked item can be told
        // from a missing one.
        secret_service_get(SECRET_SERVICE_OPEN_SESSION, nullptr, onService,
                           new Pending(service_, key, std::move(finish)));
      },
      std::move(done));
}

void SecretStore::set(const std::string& key, const std::string& value, SecretDone done) {
  // The keychain takes the secret as a C string and would keep only what
  // comes before the NUL. Refused in its turn, so answers keep their order.
  if (value.find('\0') != std::string::npos) {
    enqueue([](SecretDone finish) { finish({.value = std::nullopt, .failure = kHasNul}); }, std::move(done));
    return;
  }
  auto secret = std::make_shared<const SecretText>(value);
  enqueue(
      [this, key, secret](SecretDone finish) {
        auto* pending = new Pending(service_, key, std::move(finish));
        const std::string label = service_ + ": " + key;
        secret_password_storev(itemSchema(), pending->attributes, SECRET_COLLECTION_DEFAULT, label.c_str(),
                               secret->text.c_str(), nullptr, onStored, pending);
      },
      std::move(done));
}

void SecretStore::remove(const std::string& key, SecretDone done) {
  enqueue(
      [this, key](SecretDone finish) {
        auto* pending = new Pending(service_, key, std::move(finish));
        secret_password_clearv(itemSchema(), pending->attributes, nullptr, onCleared, pending);
      },
      std::move(done));
}

void SecretStore::enqueue(Start start, SecretDone done) {
  queue_.emplace_back(std::move(start), std::move(done));
  if (!busy_) startNext();
}

void SecretStore::startNext() {
  if (queue_.empty()) return;
  busy_ = true;
  auto [start, done] = std::move(queue_.front());
  queue_.pop_front();
  start([this, done = std::move(done)](SecretOutcome outcome) {
    done(std::move(outcome));
    busy_ = false;
    startNext();
  });
}

}  // namespace velna::host
