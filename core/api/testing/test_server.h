// A small HTTP/1.1 server on 127.0.0.1 for answers the devserver never
// gives: cut-off bodies, HTML errors, cookies, answers that never come.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/transport.h"

namespace velna::core::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  Headers headers;  // names in lower case, in order
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

struct ServerAnswer {
  std::string bytes;  // written as they are; then the connection closes
  bool hold = false;  // after `bytes`, wait for the client to go away instead of closing
  std::chrono::milliseconds delay{0};
};

// A whole answer with Content-Length and "Connection: close".
ServerAnswer httpAnswer(int status, std::string_view body,
                        const Headers& headers = {{"Content-Type", "application/json"}});

class TestServer {
 public:
  using Handler = std::function<ServerAnswer(const ReceivedRequest&)>;

  explicit TestServer(Handler handler);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::string origin() const;  // http://127.0.0.1:port
  std::vector<ReceivedRequest> requests() const;
  // Waits until `count` held answers were abandoned by the client.
  void waitForAbandoned(std::size_t count) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
int freeLoopbackPort();

}  // namespace velna::core::testing
