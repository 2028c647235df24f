// The page's secrets in the desktop's Secret Service (org.freedesktop.secrets):
// one item per key in the default collection, found by the attributes
// "service" and "username".
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace velna::host {

struct SecretOutcome {
  std::optional<std::string> value;    // reads: the stored text, absent when there is no item
  std::optional<std::string> failure;  // a sentence saying what went wrong
};
using SecretDone = std::function<void(SecretOutcome)>;

// Operations run one at a time, in the order asked, on the calling thread's
// main context without blocking it (an unlock prompt can take minutes); a
// read asked after a write sees the write. Keys are not checked here.
class SecretStore {
 public:
  explicit SecretStore(std::string service);
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  void get(const std::string& key, SecretDone done);
  // Creates the item, or replaces the secret of the existing one. A value
  // with a NUL character fails and changes nothing.
  void set(const std::string& key, const std::string& value, SecretDone done);
  // Succeeds also when there is no item.
  void remove(const std::string& key, SecretDone done);

 private:
  // Starts an operation; it calls its argument exactly once when it ends.
  using Start = std::function<void(SecretDone)>;
  void enqueue(Start start, SecretDone done);
  void startNext();

  const std::string service_;
  std::deque<std::pair<Start, SecretDone>> queue_;
  bool busy_ = false;
};

}  // namespace velna::host
