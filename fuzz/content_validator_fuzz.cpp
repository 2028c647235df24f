// Decrypted content from any device: it validates or is refused, and what the
// validator writes it reads back unchanged. The texts derived from valid
// content (previews, search text) are built too, since they parse bodies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/content/previews.h"
#include "core/content/validator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto content = readContent(text);
  if (!content) return 0;

  const auto written = toJson(*content);
  const auto again = readContent(written.dump());
  if (!again || toJson(*again) != written) std::abort();

  static const std::vector<MentionName> members = {{"u1", "Ann"}, {"u2", "Ann Lee"}};
  messagePreview({&*content, false, "", false, members});
  searchText({&*content, false, std::nullopt, TextFormat::Plain, members});
  return 0;
}
