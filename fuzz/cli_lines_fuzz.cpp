// velna-cli's printed lines from any chat record and message row: never a
// crash, and never a raw line break or control character in the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/cli/row_text.h"

namespace {

void checkLine(const std::string& line) {
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7f) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto input = nlohmann::json::parse(text, nullptr, false);
  if (input.is_discarded()) return 0;
  const nlohmann::json chat = input.is_object() && input.contains("chat") ? input["chat"] : input;
  const nlohmann::json row = input.is_object() && input.contains("row") ? input["row"] : input;
  checkLine(velna::cli::chatLine(chat, "me"));
  checkLine(velna::cli::messageLine(chat, row));
  return 0;
}
