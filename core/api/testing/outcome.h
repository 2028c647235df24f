// An operation's outcome as one line of text, so tables of cases can say
// what they expect in one column.
#pragma once

#include <string>

#include "core/api/api_client.h"

namespace velna::core::testing {

inline Task<std::string> outcomeOf(Task<Answer> call) {
  try {
    const Answer answer = co_await call;
    co_return answer ? "json " + answer->dump() : "nothing";
  } catch (const ApiError& error) {
    co_return "error " + std::to_string(error.status) + " | " + error.detail + " | " + error.code.value_or("null") +
        " | " + (error.upgrade ? "upgrade" : "no upgrade") + " | " + error.retryAt.value_or("null");
  } catch (const UnreadableResponse&) {
    co_return "unreadable";
  } catch (const TransportError& error) {
    co_return std::string("no answer: ") + error.what();
  }
}

}  // namespace velna::core::testing
