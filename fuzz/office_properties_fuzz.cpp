// Office document properties: whatever the XML, no crash, no read past it,
// and counts are within 0–100,000.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/preparation/office_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  for (const std::string_view name : {"Pages", "Slides"}) {
    if (const auto count = xmlElementCount(xml, name); count && (*count < 0 || *count > 100000)) std::abort();
  }
  if (const auto title = xmlElementText(xml, "dc:title"); title && title->size() > size * 4) std::abort();
  return 0;
}
