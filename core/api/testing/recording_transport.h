// A transport that keeps every request and answers from a function, for
// tests of what ApiClient sends and how it reads answers.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/api/transport.h"

namespace velna::core::testing {

inline TransportResponse answer(int status, std::string body = "{}") {
  TransportResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

class RecordingTransport final : public Transport {
 public:
  std::vector<TransportRequest> requests;
  // Raising from it stands for a transport failure.
  std::function<TransportResponse(const TransportRequest&)> respond = [](const TransportRequest&) {
    return answer(200);
  };

  Task<TransportResponse> fetch(TransportRequest request) override {
    requests.push_back(request);
    co_return respond(requests.back());
  }
};

}  // namespace velna::core::testing
